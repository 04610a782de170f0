#pragma once
// The parts of the deck: header, reel panel, track strips, master column, save bar, tracking
// view. Each lays itself out and paints in design pixels; the deck's canvas scales them all.
#include "deck/look/Chip.h"
#include "deck/DarkKey.h"
#include "deck/DeckComponent.h"
#include "deck/Fader.h"
#include "deck/Knob.h"
#include "deck/Lamp.h"
#include "deck/PaintCache.h"
#include "deck/ReelView.h"
#include "deck/TransportKey.h"
#include "deck/VUMeter.h"
#include "deck/WordmarkBadge.h"
#include "update/UpdatePill.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The dark bar across the top: the logo plate, the SESSION / ARRANGE switch, the tape time
// counter with the recording lamp, the input line, the row of per-track states, the name plate
// with the tape-name key under it, the update pill and the input meter. The deck's timer writes the public fields
// and repaints only what changed. A click acts only when it is pressed and released in one area.
class DeckComponent::Header : public juce::Component
{
public:
    explicit Header (DeckComponent* owner);
    ~Header() override;

    // Stores a different input text and repaints the input area only.
    void setInputText (const juce::String&);

    void repaintTime() { repaint (timeArea); }
    void repaintStates() { repaint (ririArea); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    Lamp recLamp;
    WordmarkBadge namePlate;
    DarkKey nameKey;
    VUMeter inputMeter;
    otupdate::UpdatePill updatePill;
    juce::String timeText { "00:00.0" };
    juce::String inputText;
    std::vector<int> trackStates;   // per track: 0 nothing recorded, 1 a take, 2 armed
    bool recording = false;
    bool arrange = false;
    juce::Rectangle<int> timeArea, inputArea, ririArea, logoArea, switchArea;

private:
    void paintBackground (juce::Graphics&);
    PaintCache backgroundCache;   // the panel, its shadow and the logo plate
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};

// The look of the header's update pill and of its details card.
otupdate::UpdatePill::Style makeUpdatePillStyle();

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
    PaintCache panelCache;   // the panel and its shadow, repainted under the turning reel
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
    // The input key is dimmed while the device lacks the track's input (or has it off), and
    // ringed while the track is armed so, its tip saying why; shownProblem is what it says now.
    void showInputProblem();
    juce::String shownProblem;
    PaintCache panelCache;   // the strip's panel, repainted under its meter
    bool trackExists() const;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Strip)
};

// The master column at the right of the mixer: the MASTER and MONITOR knobs, DIRECT and PDC,
// the print quality chips, the tape length key and the tape-wide keys (BUFFER, BOUNCE, IMPORT,
// SPLIT, SETUP, ABOUT, MASTER VST). Knobs and DIRECT write straight into the engine, the
// quality chips into the project; the other keys call the deck's handlers.
class DeckComponent::MasterColumn : public juce::Component
{
public:
    explicit MasterColumn (DeckComponent* owner);
    ~MasterColumn() override;

    // Reloads every control from the engine and the project without running their actions.
    void refresh();
    // Every deck tick: DIRECT, PDC, the MASTER VST chip and the latency tooltips follow the engine.
    void tick();
    // The BUFFER chip follows the device's buffer size (stored in the settings on a change).
    void refreshBufferChip();
    // The tape length key: 3, 6, 10, 20 minutes, unlimited, and round again.
    void cycleTapeLength();
    void refreshLatencyTips();

    void paint (juce::Graphics&) override;
    void resized() override;

    DeckComponent* owner;
    Knob masterKnob, monitorKnob;
    Chip directChip, pdcChip;
    Chip quality32Chip, quality24Chip, quality16Chip;
    DarkKey tapeKey;
    Chip bufferChip, bounceChip, importChip, splitChip, setupChip, aboutChip, masterVstChip;
    int lastMasterSlots = -1;
    int lastLatencyKey = -1;
    juce::Rectangle<int> qualityCaptionArea, lengthCaptionArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterColumn)
};

// "RIRI " + minutes + " MIN", or "RIRI ∞" for the unlimited tape (minutes below 1).
juce::String tapeLengthText (int minutes);

// The ARRANGE view in the mixer's place: one lane per track with the take drawn as min/max
// peaks (RAW: the tape in memory; FX: the FX prints last saved), a time ruler, a name cell per
// lane and the playhead. Ctrl + wheel zooms about the pointer, the wheel scrolls.
class DeckComponent::TrackingView : public juce::Component,
                                    public juce::Timer
{
public:
    TrackingView (DeckComponent* owner, TapeEngine* engine);
    ~TrackingView() override;

    struct LanePeaks
    {
        std::vector<float> minima, maxima;   // one per pixel column
        juce::int64 length = 0;              // samples of the source; 0 = nothing to draw
    };

    // Back to the whole content, FX prints read again, peaks rebuilt.
    void reload();
    int laneCount() const;
    double contentSeconds() const;
    void loadFxPrints();
    void rebuildPeaks (int width);
    void paintRuler (juce::Graphics&, juce::Rectangle<int>);
    void paintLane (juce::Graphics&, int lane, juce::Rectangle<int>);
    void paintLaneHeader (juce::Graphics&, int lane, juce::Rectangle<int>);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Follows the tape while it moves and once more after a wake (the deck's), then rests.
    void timerCallback() override;
    void visibilityChanged() override;
    void wake();

    DeckComponent* owner;
    TapeEngine* engine;
    std::vector<LanePeaks> peaks;
    LanePeaks emptyPeaks;
    bool peaksDirty = true;
    int contentX = 0, contentWidth = 1, lanesTop = 0, laneHeight = 0, nameX0 = 0, nameX1 = 0;
    double pixelsPerSecond = 0.0;
    double scrollSeconds = 0.0;
    bool autoFit = true;
    bool showFx = false;
    std::vector<juce::AudioBuffer<float>> fxBuffers;
    std::vector<juce::int64> fxLengths;
    bool fxLoaded = false;
    bool anyFxPrint = false;
    juce::Rectangle<int> switchArea;
    juce::int64 lastLongestTake = -1;

private:
    PaintCache panelCache;   // the panel and its shadow, under the lanes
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
    // Milliseconds until the message shown goes; -1 when none is to go.
    int msUntilExpiry() const;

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
    PaintCache panelCache;   // the panel and its shadow
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveBar)
};
