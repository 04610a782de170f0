/*
 * Draws the deck's reel panel: a square reel, two rows of transport keys below it and a status
 * lamp in the top-right corner. The constructor pairs each key with its tooltip, stops it from
 * taking keyboard focus and sends its click to the owning deck's impl, or straight to the engine
 * for STOP. setTransport reads a state number: 1 lights PLAY, 2 lights REC and turns the lamp red,
 * and any non-zero value turns the lamp on. It repaints only the pieces whose state changed, and
 * it steps the reel on every call. resized fills the panel from the bottom up, and paint draws the
 * face through panelCache.
 */
#include "deck/look/DeckDrawing.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"

namespace
{
    // Passed to every key except REC, which gets DeckPalette::accent instead.
    const juce::Colour black { 0xff000000 };

    // Keys are 68 px wide with a 10 px gap, so each one is 78 px on from the last.
    void layoutKeyRow (juce::Rectangle<int> row, std::initializer_list<TransportKey*> keys)
    {
        const int n = (int) keys.size();
        // The row is n * 78 - 10 wide and centred. For example, 4 keys make 302 px; in a row at x
        // 16 that is 400 wide, the first key starts at 16 + 200 - 151 = 65.
        int x = row.getX() + row.getWidth() / 2 - (n * 78 - 10) / 2;
        for (auto* key : keys)
        {
            // The height is clamped at zero because resized may have left the row with no height.
            key->setBounds (x, row.getY(), 68, juce::jmax (0, row.getHeight()));
            x += 78;
        }
    }
}

DeckComponent::ReelPanel::ReelPanel (DeckComponent* o)
    : owner (o),
      recKey (juce::String::fromUTF8 ("\xe2\x97\x8f"), "REC", DeckPalette::accent),
      rwKey (juce::String::fromUTF8 ("\xe2\x97\x80\xe2\x97\x80"), "RW", black),
      playKey (juce::String::fromUTF8 ("\xe2\x96\xb6"), "PLAY", black),
      stopKey (juce::String::fromUTF8 ("\xe2\x96\xa0"), "STOP", black),
      newKey ("+", "NEW", black),
      openKey (juce::String::fromUTF8 ("\xe2\x96\xa4"), "OPEN", black),
      shareKey (juce::String::fromUTF8 ("\xe2\x87\xaa"), "SHARE", black)
{
    // The lamp keeps this muted colour until setTransport first changes its on or red flag.
    transportLamp.colour = DeckPalette::muted;
    reel.backdrop = DeckPalette::paper;   // the reel sits on the panel's plain face
    addAndMakeVisible (reel);
    addAndMakeVisible (transportLamp);

    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    // Each key is paired with its tip here so that one loop can set them all up.
    const std::pair<TransportKey*, juce::String> keys[] = {
        { &recKey, "Record the ARMED tracks from the head" + dash + "tape style, it erases what is under the head  (R)" },
        { &rwKey, "Rewind to the top  (Return)" },
        { &playKey, "Play from the head  (Space)" },
        { &stopKey, "Stop and park the tape  (Space)" },
        { &newKey, "New tape" + dash + "clears every track" },
        { &openKey, "Open a saved project" },
        { &shareKey, "Bounce the mix through every VST BOX and reveal mix.wav" },
    };
    for (auto& [key, tip] : keys)
    {
        key->setName (key->label);
        key->setTooltip (tip);
        // Clicking a key leaves keyboard focus where it was, so the shortcuts named in the tips
        // are not taken by the key.
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*key);
    }

    recKey.onClick = [this] { owner->impl->record(); };
    rwKey.onClick = [this] { owner->impl->rewind(); };
    playKey.onClick = [this] { owner->impl->play(); };
    // STOP goes straight to the engine; every other key goes through owner->impl.
    stopKey.onClick = [this] { owner->engine.stop(); };
    newKey.onClick = [this] { owner->impl->newTape(); };
    openKey.onClick = [this] { owner->impl->showProjects(); };
    shareKey.onClick = [this] { owner->impl->bounce (true); };
}

DeckComponent::ReelPanel::~ReelPanel() = default;

void DeckComponent::ReelPanel::setTransport (int state)
{
    // The cached flags let the method repaint a key only when its lit state actually flips.
    if ((state == 1) != playLit)
    {
        playLit = state == 1;
        playKey.lit = playLit;
        playKey.repaint();
    }
    if ((state == 2) != recLit)
    {
        recLit = state == 2;
        recKey.lit = recLit;
        recKey.repaint();
    }
    // The lamp needs an update if either flag moves. Going from state 1 to 2 leaves lampOn true
    // but flips lampRed.
    if ((state != 0) != lampOn || (state == 2) != lampRed)
    {
        lampOn = state != 0;
        lampRed = state == 2;
        // State 0 sets the colour to green but switches the lamp off.
        transportLamp.colour = lampRed ? DeckPalette::red : DeckPalette::green;
        transportLamp.on = lampOn;
        transportLamp.repaint();
    }
    reel.setState (state != 0, state == 2);
    // The reel is advanced once per call, so it turns only as often as setTransport is called.
    reel.advance();
}

void DeckComponent::ReelPanel::resized()
{
    const int bw = juce::jmax (0, getWidth() - 32), bh = juce::jmax (0, getHeight() - 32);
    // 26 px wide at bw - 10, so its right edge sits at width - 16, on the 16 px margin.
    transportLamp.setBounds (bw - 10, 16, 26, 26);

    juce::Rectangle<int> inner (16, 16, bw, bh);
    // The rows are cut from the bottom: lower row 74, gap 8, upper row 74, gap 10. Each cut is
    // clamped to what is left, so a short panel gives zero-height pieces. A 400 px panel leaves
    // 368 - 166 = 202 px for the reel.
    const auto lowerRow = inner.removeFromBottom (juce::jmin (inner.getHeight(), 74));
    inner.removeFromBottom (juce::jmin (inner.getHeight(), 8));
    const auto upperRow = inner.removeFromBottom (juce::jmin (inner.getHeight(), 74));
    inner.removeFromBottom (juce::jmin (inner.getHeight(), 10));

    // The reel is a square as large as fits, centred. With width 300, bw is 268, side is min(202,
    // 268) = 202 and x is 16 + 33 = 49.
    const int side = juce::jmin (inner.getHeight(), bw);
    reel.setBounds (inner.getX() + (bw - side) / 2, inner.getY() + (inner.getHeight() - side) / 2, side, side);

    layoutKeyRow (upperRow, { &recKey, &rwKey, &playKey, &stopKey });
    layoutKeyRow (lowerRow, { &newKey, &openKey, &shareKey });
}

void DeckComponent::ReelPanel::paint (juce::Graphics& g)
{
    // The drawing lambda paints the paper-coloured panel; cream is also handed to panelCache.
    panelCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& pg)
                     { drawPanel (pg, getLocalBounds().toFloat(), DeckPalette::paper, 12.0f, true); },
                     DeckPalette::cream);
}
