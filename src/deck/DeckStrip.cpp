/*
 * Builds one channel strip for the engine track at trackIndex. Its controls write straight into
 * that track's level, pan, muted and armed fields. refresh and tick read those fields back with
 * dontSendNotification, so the reads don't fire the controls' handlers. tick also drives the
 * meter, the chip showing the chain's slot count, and the input-problem mark and tooltip on the
 * input key. Arming goes through toggleArm, which refuses while recording and refuses a track
 * whose input reports a problem. The handlers, refresh, tick and toggleArm check trackExists
 * before touching the track.
 */
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"

DeckComponent::Strip::Strip (DeckComponent* o, int index)
    : owner (o), trackIndex (index),
      inputKey ("IN " + juce::String (index + 1), DeckPalette::accent, deckLabelFont (11.0f), 6.0f, false),
      vstChip ("VST", DeckPalette::accentDark, false),
      panKnob ("PAN C"),
      armChip ("ARM", DeckPalette::accent, true),
      muteChip ("MUTE", DeckPalette::muted, true),
      eraseChip ("ERASE", DeckPalette::accent, false)
{
    // Pan runs from -1 to 1 with no step, and a double-click returns it to 0.
    panKnob.slider.setRange (-1.0, 1.0, 0.0);
    // Set without notification, so building the strip writes nothing to the engine.
    panKnob.slider.setValue (0.0, juce::dontSendNotification);
    panKnob.slider.setDoubleClickReturnValue (true, 0.0);

    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    inputKey.setTooltip ("Track " + juce::String (index + 1) + dash + "click to choose its input channel or label it");
    vstChip.setTooltip ("VST BOX" + dash + "plugins on this track; everything you hear prints to the FX take");
    fader.setTooltip ("Level" + dash + "0 dB at the orange line");
    panKnob.slider.setTooltip ("Pan" + dash + "double-click to centre");
    armChip.setTooltip ("Arm" + dash + "records this track's input on REC");
    muteChip.setTooltip ("Mute playback of this track");
    eraseChip.setTooltip ("Erase this track (asks first)");

    inputKey.setWantsKeyboardFocus (false);
    inputKey.setMouseClickGrabsKeyboardFocus (false);

    for (auto* c : std::initializer_list<juce::Component*> { &inputKey, &meter, &vstChip, &fader, &panKnob,
                                                             &armChip, &muteChip, &eraseChip })
        addAndMakeVisible (c);

    inputKey.onClick = [this] { owner->impl->showInputMenu (trackIndex, &inputKey); };
    vstChip.onClick = [this] { owner->impl->toggleVstBox (trackIndex); };
    // The fader's value is stored as the track level with no conversion.
    fader.onValueChange = [this]
    {
        if (trackExists())
            owner->engine.tracks[(size_t) trackIndex]->level = (float) fader.getValue();
    };
    // The pan label is updated even when the track does not exist.
    panKnob.slider.onValueChange = [this]
    {
        const auto value = (float) panKnob.slider.getValue();
        if (trackExists())
            owner->engine.tracks[(size_t) trackIndex]->pan = value;
        panKnob.setText (formatPan (value));
    };
    armChip.onClick = [this] { toggleArm(); };
    muteChip.onClick = [this]
    {
        if (trackExists())
            owner->engine.tracks[(size_t) trackIndex]->muted = muteChip.getToggleState();
    };
    eraseChip.onClick = [this] { owner->impl->eraseTrack (trackIndex); };
}

DeckComponent::Strip::~Strip() = default;

bool DeckComponent::Strip::trackExists() const
{
    // Checks that the index lies within engine.tracks.
    return trackIndex >= 0 && trackIndex < (int) owner->engine.tracks.size();
}

juce::String DeckComponent::Strip::labelText() const
{
    // Precondition: trackExists(). A set name wins; otherwise the zero-based input is shown
    // one-based, so input 2 reads "IN 3".
    const auto& track = *owner->engine.tracks[(size_t) trackIndex];
    return track.name.isNotEmpty() ? track.name : "IN " + juce::String (track.input.load() + 1);
}

void DeckComponent::Strip::refresh()
{
    if (! trackExists())
        return;
    const auto& track = *owner->engine.tracks[(size_t) trackIndex];
    inputKey.setText (labelText());
    fader.setValue (track.level.load(), juce::dontSendNotification);
    panKnob.slider.setValue (track.pan.load(), juce::dontSendNotification);
    panKnob.setText (formatPan (track.pan.load()));
    armChip.setToggleState (track.armed.load(), juce::dontSendNotification);
    muteChip.setToggleState (track.muted.load(), juce::dontSendNotification);
    // -1 never equals a real slot count, so the next tick rewrites the chip.
    lastSlotCount = -1;
    showInputProblem();
}

void DeckComponent::Strip::tick (bool recording, bool monitoring)
{
    if (! trackExists())
        return;
    const auto& track = *owner->engine.tracks[(size_t) trackIndex];

    const bool armed = track.armed.load();
    // The meter gets the level the track reports for the current recording and monitoring flags,
    // and the needle moves one step per tick.
    meter.setLevel (track.shownLevel (recording, monitoring));
    meter.stepNeedle();

    // Setting the chips only on a difference picks up arm and mute changes made to the engine
    // track from outside this strip.
    if (armChip.getToggleState() != armed)
        armChip.setToggleState (armed, juce::dontSendNotification);
    if (muteChip.getToggleState() != track.muted.load())
        muteChip.setToggleState (track.muted.load(), juce::dontSendNotification);

    // A track without a chain counts as 0 slots.
    const int slots = track.chain != nullptr ? track.chain->slotCount.load() : 0;
    if (slots != lastSlotCount)
    {
        lastSlotCount = slots;
        vstChip.setToggleState (slots > 0, juce::dontSendNotification);
        // 0 slots gives an unlit "VST"; 3 slots gives a lit chip ending in "3".
        vstChip.setButtonText (slots <= 0 ? juce::String ("VST") : juce::String::fromUTF8 ("VST \xc2\xb7 ") + juce::String (slots));
    }

    // Rebuilt every tick, so renames and input changes show without a refresh.
    inputKey.setText (labelText());
    showInputProblem();
}

void DeckComponent::Strip::showInputProblem()
{
    const auto problem = owner->impl->inputProblem (trackIndex);
    const bool armed = owner->engine.tracks[(size_t) trackIndex]->armed.load();
    // No problem means no mark; a problem on an armed track rings the key, and on an unarmed one
    // dims it.
    inputKey.setMark (problem.isEmpty() ? DarkKey::Mark::none : armed ? DarkKey::Mark::ringed : DarkKey::Mark::dimmed);
    // The tooltip is rebuilt only when the problem text changes.
    if (problem == shownProblem)
        return;
    shownProblem = problem;
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    inputKey.setTooltip ("Track " + juce::String (trackIndex + 1) + dash
                         + (problem.isNotEmpty() ? problem + ": click to choose another input or label it"
                                                 : juce::String ("click to choose its input channel or label it")));
}

void DeckComponent::Strip::toggleArm()
{
    if (! trackExists())
        return;
    auto& track = *owner->engine.tracks[(size_t) trackIndex];
    // ARM changes are accepted only while the transport is not recording.
    if (owner->engine.transport.load() != TapeEngine::recording)
    {
        // A track whose input the device lacks would record silence: it is not armed, and the
        // line says why.
        if (armChip.getToggleState() && ! track.armed.load())
        {
            // Only an attempt to arm is checked here (chip now on, track still off); disarming
            // always goes through.
            if (const auto problem = owner->impl->inputProblem (trackIndex); problem.isNotEmpty())
            {
                // The chip is turned back off, so it matches the still-unarmed track.
                armChip.setToggleState (false, juce::dontSendNotification);
                showInputProblem();
                owner->saveBar->showMessage ("Track " + juce::String (trackIndex + 1) + " can't arm: " + problem
                                                 + juce::String::fromUTF8 (" \xe2\x80\x94 ") + "choose another input on the track's input key.",
                                             true, false);
                return;
            }
        }
        // The engine takes the chip's new state.
        track.armed = armChip.getToggleState();
        return;
    }
    // While recording, the chip is forced back to the engine's state, and a non-sticky error
    // explains why.
    armChip.setToggleState (track.armed.load(), juce::dontSendNotification);
    owner->saveBar->showMessage ("Stop before changing ARM", true, false);
}

void DeckComponent::Strip::resized()
{
    const int bw = juce::jmax (0, getWidth() - 16);
    juce::Rectangle<int> area (8, 8, bw, juce::jmax (0, getHeight() - 16));
    // Both cut helpers clamp to the height that is left, so a short strip gives zero-height pieces
    // instead of negative ones.
    auto cutTop = [&area] (int h) { return area.removeFromTop (juce::jmin (area.getHeight(), h)); };
    auto cutBottom = [&area] (int h) { return area.removeFromBottom (juce::jmin (area.getHeight(), h)); };

    // From the top: key 26, gap 6, meter 66, gap 6, VST 24, gap 8, which is 136 px in all.
    inputKey.setBounds (cutTop (26));
    cutTop (6);
    meter.setBounds (cutTop (66));
    cutTop (6);
    vstChip.setBounds (cutTop (24));
    cutTop (8);

    // From the bottom: ERASE 24, gap 4, MUTE 24, gap 4, ARM 24, gap 8, then a 50 px pan band.
    eraseChip.setBounds (cutBottom (24));
    cutBottom (4);
    muteChip.setBounds (cutBottom (24));
    cutBottom (4);
    armChip.setBounds (cutBottom (24));
    cutBottom (8);

    const auto band = cutBottom (50);
    const int knobW = juce::jmin (bw, 60);
    const int knobH = juce::jmin (50, band.getHeight());
    // The knob is up to 60 wide, centred across bw and within the band's height.
    panKnob.setBounds (8 + (bw - knobW) / 2, band.getY() + (band.getHeight() - knobH) / 2, knobW, knobH);

    const int faderW = juce::jmin (bw, 80);
    // The fader gets the rest less 6 px. A 500 px strip leaves 484 - 136 - 88 - 50 = 210, so the
    // fader is 204 high.
    fader.setBounds (8 + (bw - faderW) / 2, area.getY(), faderW, juce::jmax (0, area.getHeight() - 6));
}

void DeckComponent::Strip::paint (juce::Graphics& g)
{
    panelCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& pg)
                     { drawPanel (pg, getLocalBounds().toFloat(), DeckPalette::well, 10.0f, false); },
                     DeckPalette::body);
}
