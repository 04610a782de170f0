#include "deck/DeckDrawing.h"
#include "deck/DeckParts.h"

DeckComponent::Header::Header (DeckComponent* o)
    : owner (o),
      nameKey ("NEW RIRI", juce::Colour (0xffffa84d), monoFont (12.0f, true).withExtraKerningFactor (0.06f), 6.0f, true)
{
    recLamp.colour = DeckPalette::muted;
    inputMeter.compact = true;
    inputMeter.label = "IN";
    nameKey.setTooltip (juce::String::fromUTF8 ("Project name \xe2\x80\x94 click to rename. SAVE prints into ~/Music/VAZI DODU/<name>"));
    addAndMakeVisible (recLamp);
    addAndMakeVisible (nameKey);
    addAndMakeVisible (inputMeter);
}

DeckComponent::Header::~Header() = default;

void DeckComponent::Header::setInputText (const juce::String& text)
{
    if (text == inputText)
        return;
    inputText = text;
    repaint (inputArea);
}

void DeckComponent::Header::resized()
{
    const int innerW = juce::jmax (0, getWidth() - 32), innerH = juce::jmax (0, getHeight() - 20);

    int r = innerW;
    const int meterW = juce::jmin (r, 84);
    r -= meterW;
    inputMeter.setBounds (16 + r, 10, meterW, juce::jmin (innerH, 64));

    r -= juce::jmin (r, 14);
    const int columnW = juce::jmin (r, 150);
    r -= columnW;
    const int plateH = juce::jmin (innerH, 34);
    const int rest = innerH - plateH;
    const int keyGap = juce::jmin (rest, 6);
    nameKey.setBounds (16 + r, 10 + plateH + keyGap, columnW, juce::jmax (0, juce::jmin (rest - keyGap, 34)));

    // SESSION layout: the counter and the input line centred on the header.
    const int c = innerW / 2;
    timeArea = { c - 79, 10, 190, 40 };
    inputArea = { c - 164, timeArea.getBottom() + 2, 360, 14 };
    ririArea = { c - 47, inputArea.getBottom() + 4, 140, 18 };
    recLamp.setBounds (timeArea.getRight() + 8, timeArea.getY() - 7 + timeArea.getHeight() / 2, 14, 14);
}

void DeckComponent::Header::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true);

    g.setColour (juce::Colours::white);
    g.setFont (monoFont (32.0f, true));
    g.drawText (timeText, timeArea, juce::Justification::centred, false);

    if (inputText.isNotEmpty())
    {
        g.setColour (DeckPalette::labelGrey);
        g.setFont (uiFont (10.0f));
        g.drawText (inputText, inputArea, juce::Justification::centred, true);
    }

    auto row = ririArea;
    drawCaption (g, "RIRI", row.removeFromLeft (juce::jmin (row.getWidth(), 38)), DeckPalette::labelGrey, 10.0f,
                 juce::Justification::centredLeft);
    for (size_t i = 0; i < trackStates.size(); ++i)
    {
        const auto cell = row.removeFromLeft (juce::jmin (row.getWidth(), 18));
        row.removeFromLeft (juce::jmin (row.getWidth(), 4));
        if (cell.getWidth() <= 0)
            continue;
        const int state = trackStates[i];
        g.setColour (state == 2 ? DeckPalette::accent : juce::Colours::white.withAlpha (state == 1 ? 0.85f : 0.12f));
        g.fillRoundedRectangle (cell.toFloat(), 3.0f);
        g.setColour (state == 2 ? juce::Colours::white : state == 1 ? juce::Colours::black : DeckPalette::labelGrey);
        g.setFont (uiFont (9.0f, juce::Font::bold));
        g.drawText (juce::String ((int) i + 1), cell, juce::Justification::centred, false);
    }
}
