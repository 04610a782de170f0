/*
 * Builds the save bar: two toggles that mirror the project's bounceOnSave and autoSplit flags, a
 * SAVE key, and a text area beside SAVE. Clicking a toggle writes straight into the project, and
 * refresh copies the flags back without notification, then rebuilds the summary. The text area
 * shows the project summary unless a message is set. showMessage stores an expiry on the
 * millisecond counter, or 0 for a sticky message. msUntilExpiry reports the time left, and
 * expireMessage clears the message once the counter passes the expiry.
 */
#include "app/services/Settings.h"
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "project/TapeProject.h"

DeckComponent::SaveBar::SaveBar (DeckComponent* o)
    : owner (o), saveChip ("SAVE", DeckPalette::accent, false)
{
    // SAVE starts lit and its handler relights it on each click.
    saveChip.setToggleState (true, juce::dontSendNotification);

    bounceToggle.setTooltip ("Also print mix.wav (the stereo mix through every VST BOX) on SAVE");
    splitToggle.setTooltip (juce::String::fromUTF8 ("Also split the mix into DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR stems on SAVE"));
    saveChip.setTooltip (juce::String::fromUTF8 ("SAVE \xe2\x80\x94 prints every track twice, raw and FX, plus project.json  (Cmd+S)"));

    // None of the three buttons takes keyboard focus on click.
    for (auto* b : std::initializer_list<juce::Button*> { &bounceToggle, &splitToggle, &saveChip })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    // Each toggle writes its state straight into the project; refresh sets them back with
    // dontSendNotification, so those updates don't reach these handlers.
    bounceToggle.onClick = [this] { owner->project.bounceOnSave = bounceToggle.getToggleState(); };
    splitToggle.onClick = [this] { owner->project.autoSplit = splitToggle.getToggleState(); };
    // SAVE stays lit: it is a key, not a switch.
    saveChip.onClick = [this]
    {
        saveChip.setToggleState (true, juce::dontSendNotification);
        owner->impl->save();
    };
}

DeckComponent::SaveBar::~SaveBar() = default;

void DeckComponent::SaveBar::showMessage (const juce::String& text, bool isError, bool sticky)
{
    message = text;
    messageIsError = isError;
    // An expiry of 0 marks a sticky message; any other value is the counter time at which it goes.
    messageExpiry = sticky ? 0 : juce::Time::getMillisecondCounter() + messageMs;
    repaint (textArea);
    // If impl is null, the message is still stored, but no wake is asked for.
    if (owner->impl != nullptr)
        owner->impl->wake();   // the deck's refresh takes the message away when its time is up
}

int DeckComponent::SaveBar::msUntilExpiry() const
{
    // -1 means nothing is waiting to expire: either there is no message or it is sticky.
    if (message.isEmpty() || messageExpiry == 0)
        return -1;
    // The unsigned difference is read as signed, so an expiry already passed comes out negative
    // and is clamped to 0. With expiry 5000, now 4000 gives 1000, and now 5200 gives 0.
    return juce::jmax (0, (int) (juce::int32) (messageExpiry - juce::Time::getMillisecondCounter()));
}

void DeckComponent::SaveBar::clearMessage()
{
    // Returning early avoids a repaint when nothing is shown.
    if (message.isEmpty())
        return;
    message.clear();
    repaint (textArea);
}

void DeckComponent::SaveBar::expireMessage()
{
    // Signed difference, so the counter wrapping after 49 days does not keep a message forever.
    if (message.isNotEmpty() && messageExpiry != 0
        && (juce::int32) (juce::Time::getMillisecondCounter() - messageExpiry) > 0)
        clearMessage();
}

void DeckComponent::SaveBar::refresh()
{
    bounceToggle.setToggleState (owner->project.bounceOnSave, juce::dontSendNotification);
    splitToggle.setToggleState (owner->project.autoSplit, juce::dontSendNotification);
    updateSummary();
}

void DeckComponent::SaveBar::updateSummary()
{
    const auto folder = shortenHomePath (owner->settings.getProjectsFolder().getFullPathName());
    const auto dot = juce::String::fromUTF8 ("   \xc2\xb7   ");
    const auto text = "PROJECT  " + owner->project.name.toUpperCase() + dot + "WAV per track" + dot + "files in " + folder;
    // The summary is rebuilt on each call but stored and repainted only when its text differs.
    if (text == summary)
        return;
    summary = text;
    // The summary is painted only while no message is set, so a repaint is needed only then.
    if (message.isEmpty())
        repaint (textArea);
}

void DeckComponent::SaveBar::resized()
{
    // a is the content height inside 12 px top and bottom margins.
    const int a = juce::jmax (0, getHeight() - 24);
    juce::Rectangle<int> area (16, 12, juce::jmax (0, getWidth() - 32), a);

    // From the left: caption 64, bounce 112, gap 6, split 98, gap 12, each clamped to the width
    // that is left.
    captionArea = area.removeFromLeft (juce::jmin (area.getWidth(), 64));
    bounceToggle.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 112)));
    area.removeFromLeft (juce::jmin (area.getWidth(), 6));
    splitToggle.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 98)));
    area.removeFromLeft (juce::jmin (area.getWidth(), 12));

    const int left = area.getWidth();
    // SAVE is 120 wide and sits on the right edge when there is room. Otherwise it is centred on
    // what is left and spills out on both sides; with 80 px left it starts 20 px before area's x.
    const int saveX = left >= 120 ? area.getRight() - 120 : area.getX() + (left - 120) / 2;
    saveChip.setBounds (saveX, (a - 36) / 2 + 12, 120, 36);
    // The text area takes what is left of SAVE's 120 px and a 16 px gap, never less than zero.
    textArea = { area.getX(), 12, juce::jmax (0, left - 120 - 16), a };
}

void DeckComponent::SaveBar::paint (juce::Graphics& g)
{
    panelCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& pg)
                     { drawPanel (pg, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true); },
                     DeckPalette::cream);
    drawCaption (g, "ON SAVE", captionArea, DeckPalette::labelGrey, 10.0f, juce::Justification::centredLeft);

    if (message.isEmpty())
    {
        g.setColour (DeckPalette::labelGrey);
        g.setFont (uiFont (11.0f));
        g.drawText (summary, textArea, juce::Justification::centred, true);
    }
    else
    {
        // Error messages use the accent colour; all others use the fixed colour literal.
        g.setColour (messageIsError ? DeckPalette::accent : juce::Colour (0xffffc08a));
        g.setFont (uiFont (11.0f, juce::Font::bold));
        g.drawText (message, textArea, juce::Justification::centred, true);
    }
}
