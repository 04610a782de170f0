#pragma once
// The parts of the deck: header, reel panel, track strips, master column, save bar, tracking
// view. Each lays itself out and paints in design pixels; the deck's canvas scales them all.
#include "deck/Chip.h"
#include "deck/DarkKey.h"
#include "deck/DeckComponent.h"
#include "deck/Fader.h"
#include "deck/Knob.h"
#include "deck/Lamp.h"
#include "deck/ReelView.h"
#include "deck/TransportKey.h"
#include "deck/VUMeter.h"

#include <vector>

// The dark bar across the top: the tape time counter with the recording lamp, the input line,
// the row of per-track states, the tape-name key and the input meter. The deck's timer writes
// the public fields and repaints only what changed.
class DeckComponent::Header : public juce::Component
{
public:
    explicit Header (DeckComponent* owner);
    ~Header() override;

    // Stores a different input text and repaints the input area only.
    void setInputText (const juce::String&);

    void repaintTime() { repaint (timeArea); }
    void repaintStates() { repaint (ririArea); }

    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    Lamp recLamp;
    DarkKey nameKey;
    VUMeter inputMeter;
    juce::String timeText { "00:00.0" };
    juce::String inputText;
    std::vector<int> trackStates;   // per track: 0 nothing recorded, 1 a take, 2 armed
    bool recording = false;
    bool arrange = false;
    juce::Rectangle<int> timeArea, inputArea, ririArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};

// The light panel at the left of the middle row: the turning reel, the transport lamp and the
// seven transport keys.
class DeckComponent::ReelPanel : public juce::Component
{
public:
    explicit ReelPanel (DeckComponent* owner);
    ~ReelPanel() override;

    // The engine's transport (0 stopped, 1 playing, 2 recording), every deck tick.
    void setTransport (int state);

    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    ReelView reel;
    Lamp transportLamp;
    TransportKey recKey, rwKey, playKey, stopKey, newKey, openKey, shareKey;
    bool playLit = false, recLit = false, lampOn = false, lampRed = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelPanel)
};

// One channel strip of the mixer, for the engine track trackIndex. Controls write straight
// into the track's fields; refresh and tick bring them back in line with the track.
class DeckComponent::Strip : public juce::Component
{
public:
    Strip (DeckComponent* owner, int trackIndex);
    ~Strip() override;

    // Reloads every control from the track without running the controls' actions.
    void refresh();
    // Every deck tick: meter, ARM/MUTE states, VST chip and input key follow the track.
    void tick (bool recording, bool monitoring);
    void toggleArm();

    // The track's name, else "IN " + its input + 1.
    juce::String labelText() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    int trackIndex;
    DarkKey inputKey;
    VUMeter meter;
    Chip vstChip;
    Fader fader;
    Knob panKnob;
    Chip armChip, muteChip, eraseChip;
    int lastSlotCount = -1;

private:
    bool trackExists() const;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Strip)
};

// The master column at the right of the mixer (its controls come with the master section).
class DeckComponent::MasterColumn : public juce::Component
{
public:
    explicit MasterColumn (DeckComponent* owner);
    ~MasterColumn() override;

    void refresh() {}
    void tick() {}

    void paint (juce::Graphics&) override;

    DeckComponent* owner;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterColumn)
};

// The timeline view that takes the mixer's place in ARRANGE mode (its content comes later).
class DeckComponent::TrackingView : public juce::Component
{
public:
    explicit TrackingView (DeckComponent* owner);
    ~TrackingView() override;

    void reload() {}

    void paint (juce::Graphics&) override;

    DeckComponent* owner;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackingView)
};

// The dark bar along the bottom: the ON SAVE switches, the SAVE key and the deck's one line of
// text (the project summary, or the current status message).
class DeckComponent::SaveBar : public juce::Component
{
public:
    explicit SaveBar (DeckComponent* owner);
    ~SaveBar() override;

    // A status message; it goes 4500 ms later unless sticky.
    void showMessage (const juce::String& text, bool isError, bool sticky);
    void clearMessage();
    // The switches follow the project; then updateSummary.
    void refresh();
    void updateSummary();
    // Clears the message once its time has passed (called by the deck's timer).
    void expireMessage();

    // The text the line shows now.
    const juce::String& shownText() const { return message.isNotEmpty() ? message : summary; }

    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    juce::ToggleButton bounceToggle { "BOUNCE" }, splitToggle { "SPLIT" };
    Chip saveChip;
    juce::String summary;
    juce::String message;
    bool messageIsError = false;
    juce::uint32 messageExpiry = 0;
    juce::Rectangle<int> captionArea, textArea;

    static constexpr juce::uint32 messageMs = 4500;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveBar)
};
