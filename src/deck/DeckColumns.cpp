// The master column: master and monitor levels, DIRECT, PDC, print quality, tape length and
// the tape-wide keys.
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
    // Tape lengths in minutes, in the order a click on tapeKey steps through them. The last entry,
    // 0, stands for an unbounded tape: tapeLengthText shows it with `infinity`, and
    // cycleTapeLength wraps from it back to 3.
    constexpr int tapeLengths[] = { 3, 6, 10, 20, 0 };
}

// Any positive count prints as minutes, so 10 gives "RIRI 10 MIN". Zero or a negative count gives
// "RIRI " followed by `infinity`.
juce::String tapeLengthText (int minutes)
{
    return minutes > 0 ? "RIRI " + juce::String (minutes) + " MIN" : "RIRI " + infinity;
}

// Builds every child, sets the starting toggle states without notifications, wires the click and
// value callbacks, and only then loads the knobs from the engine. Each of those steps runs before
// any callback could write back to the engine.
DeckComponent::MasterColumn::MasterColumn (DeckComponent* o)
    : owner (o),
      masterKnob ("MASTER"),
      monitorKnob ("MONITOR"),
      directChip ("DIRECT", DeckPalette::accent, true),
      pdcChip ("PDC", DeckPalette::accent, true),
      quality32Chip ("32F", DeckPalette::accent, true),
      quality24Chip ("24", DeckPalette::accent, true),
      quality16Chip ("16", DeckPalette::accent, true),
      tapeKey ("RIRI 10 MIN", DeckPalette::accent, deckLabelFont (10.0f), 6.0f, false),
      bufferChip ("BUFFER", DeckPalette::accent, false),
      bounceChip ("BOUNCE", DeckPalette::accentDark, false),
      importChip ("IMPORT", DeckPalette::accent, false),
      splitChip ("SPLIT", DeckPalette::accent, false),
      setupChip ("SETUP", DeckPalette::accent, false),
      aboutChip ("ABOUT", DeckPalette::muted, false),
      masterVstChip ("MASTER VST", DeckPalette::accentDark, false)
{
    // PDC and BUFFER start lit. refresh and tick later match PDC to engine.pdcEnabled, and
    // refreshBufferChip turns BUFFER off when there is no device.
    pdcChip.setToggleState (true, juce::dontSendNotification);
    bufferChip.setToggleState (true, juce::dontSendNotification);
    bounceChip.setToggleState (true, juce::dontSendNotification);   // always drawn lit
    // The three quality chips share one radio group, so lighting one clears the other two. Each
    // onClick handler acts only when its own chip is the one that ends up lit.
    for (auto* chip : { &quality32Chip, &quality24Chip, &quality16Chip })
        chip->setRadioGroupId (1001, juce::dontSendNotification);
    // tapeKey never takes the keyboard focus, not even on a click, so key presses keep going to
    // the deck.
    tapeKey.setWantsKeyboardFocus (false);
    tapeKey.setMouseClickGrabsKeyboardFocus (false);

    for (auto* knob : { &masterKnob, &monitorKnob })
    {
        // A range of 0 to 1 with interval 0 lets the knob move continuously, with no steps.
        knob->slider.setRange (0.0, 1.0, 0.0);
        knob->slider.setDoubleClickReturnValue (true, 0.8);   // 0 dB
    }

    for (auto* c : std::initializer_list<juce::Component*> { &masterKnob, &monitorKnob, &directChip, &pdcChip,
                                                             &quality32Chip, &quality24Chip, &quality16Chip, &tapeKey,
                                                             &bufferChip, &bounceChip, &importChip, &splitChip,
                                                             &setupChip, &aboutChip, &masterVstChip })
        addAndMakeVisible (c);

    masterKnob.slider.setTooltip ("Master output level" + dash + "double-click for 0 dB");
    monitorKnob.slider.setTooltip ("Level of the live inputs you hear with DIRECT on");
    directChip.setTooltip ("DIRECT" + dash + "hear the ARMED inputs live through their VST BOX");
    quality32Chip.setTooltip ("Print WAVs as 32-bit float (lossless, the tape's own format)");
    quality24Chip.setTooltip ("Print WAVs as 24-bit PCM");
    quality16Chip.setTooltip ("Print WAVs as 16-bit PCM");
    tapeKey.setTooltip ("Tape length" + dash + "click to cycle 3 / 6 / 10 / 20 min / " + infinity);
    bounceChip.setTooltip ("Bounce" + dash + "mix every track through its VST BOX and the master VST BOX to mix.wav");
    importChip.setTooltip ("Import" + dash + "load a WAV / AIFF onto a track");
    splitChip.setTooltip ("Split" + dash + juce::String::fromUTF8 ("print DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR stems from the mix or one track"));
    setupChip.setTooltip ("Audio setup" + dash + "device, inputs, sample rate");
    aboutChip.setTooltip ("About VAZI DODU" + dash + "version" + ", manual, support  (" + "Ctrl" + "+I)");

    auto& engine = owner->engine;
    masterKnob.slider.onValueChange = [this] { owner->engine.masterLevel = (float) masterKnob.slider.getValue(); };
    monitorKnob.slider.onValueChange = [this] { owner->engine.monitorLevel = (float) monitorKnob.slider.getValue(); };
    directChip.onClick = [this] { owner->engine.inputMonitoring = directChip.getToggleState(); };
    pdcChip.onClick = [this] { owner->impl->togglePdc (pdcChip.getToggleState()); };
    // The project's quality index is 0 for 32F, 1 for 24 and 2 for 16. refresh reads it back with
    // the same mapping to light the matching chip.
    quality32Chip.onClick = [this] { if (quality32Chip.getToggleState()) owner->project.quality = 0; };
    quality24Chip.onClick = [this] { if (quality24Chip.getToggleState()) owner->project.quality = 1; };
    quality16Chip.onClick = [this] { if (quality16Chip.getToggleState()) owner->project.quality = 2; };
    tapeKey.onClick = [this] { cycleTapeLength(); };
    bufferChip.onClick = [this] { owner->impl->cycleBufferSize(); };
    bounceChip.onClick = [this] { owner->impl->bounce (false); };
    importChip.onClick = [this] { owner->impl->importAudio(); };
    splitChip.onClick = [this] { owner->impl->showSplitMenu(); };
    setupChip.onClick = [this] { owner->showSetup(); };
    aboutChip.onClick = [this] { owner->showAbout(); };
    masterVstChip.onClick = [this] { owner->impl->toggleVstBox (-1); };

    // These values are set without notification, so onValueChange does not write the engine's own
    // value back into it. refreshLatencyTips fills the tooltips before the first tick.
    masterKnob.slider.setValue (engine.masterLevel.load(), juce::dontSendNotification);
    monitorKnob.slider.setValue (engine.monitorLevel.load(), juce::dontSendNotification);
    refreshLatencyTips();
}

DeckComponent::MasterColumn::~MasterColumn() = default;

// Finds the current length in tapeLengths and steps to the next entry, wrapping after the last.
// With 10 minutes, index 2 gives 20. With 0, index 4 gives (4 + 1) % 5 = 0, which is 3 minutes. A
// length not in the table leaves index at 0, so the next length is 6.
void DeckComponent::MasterColumn::cycleTapeLength()
{
    auto& engine = owner->engine;
    const int current = engine.tapeMinutes.load();
    int index = 0;
    for (int i = 0; i < 5; ++i)
        if (tapeLengths[i] == current)
            index = i;
    const int next = tapeLengths[(index + 1) % 5];

    engine.tapeMinutes = next;
    tapeKey.setText (tapeLengthText (next));
    owner->saveBar->showMessage (next > 0 ? "Tape length: " + juce::String (next) + " minutes"
                                          : "Tape length: " + infinity + dash + "bounded only by memory",
                                 false, false);
}

// Pulls every shown value from the engine and the project without sending notifications. Setting
// lastMasterSlots to -1 makes the next tick's comparison fail for any slot count of zero or more,
// so the master VST chip is rewritten.
void DeckComponent::MasterColumn::refresh()
{
    auto& engine = owner->engine;
    const int quality = owner->project.quality;
    tapeKey.setText (tapeLengthText (engine.tapeMinutes.load()));
    masterKnob.slider.setValue (engine.masterLevel.load(), juce::dontSendNotification);
    monitorKnob.slider.setValue (engine.monitorLevel.load(), juce::dontSendNotification);
    directChip.setToggleState (engine.inputMonitoring.load(), juce::dontSendNotification);
    pdcChip.setToggleState (engine.pdcEnabled.load(), juce::dontSendNotification);
    quality32Chip.setToggleState (quality == 0, juce::dontSendNotification);
    quality24Chip.setToggleState (quality == 1, juce::dontSendNotification);
    quality16Chip.setToggleState (quality == 2, juce::dontSendNotification);
    refreshBufferChip();
    lastMasterSlots = -1;
}

void DeckComponent::MasterColumn::refreshBufferChip()
{
    // A buffer size of 0 or less shows plain "BUFFER"; 256 shows "BUFFER 256". The audio settings
    // are saved only when the chip's text actually changes, so repeated calls do not rewrite them.
    const int n = owner->engine.getBufferSize();
    const auto text = n >= 1 ? "BUFFER " + juce::String (n) : juce::String ("BUFFER");
    // Lit only with a device (the chip starts lit, so a deck that starts without one turns it off).
    if (bufferChip.getToggleState() != (n > 0))
        bufferChip.setToggleState (n > 0, juce::dontSendNotification);
    if (text != bufferChip.getButtonText())
    {
        bufferChip.setButtonText (text);
        owner->impl->saveAudioSettings();
    }
    // Clearing lastLatencyKey makes the next tick rebuild the tooltips, because the BUFFER tooltip
    // carries the current round-trip latency text.
    lastLatencyKey = -1;
}

void DeckComponent::MasterColumn::tick()
{
    auto& engine = owner->engine;
    // Each value is written only when it differs from what the chip already shows, so an unchanged
    // state causes no repaint on the tick.
    if (directChip.getToggleState() != engine.inputMonitoring.load())
        directChip.setToggleState (engine.inputMonitoring.load(), juce::dontSendNotification);
    if (pdcChip.getToggleState() != engine.pdcEnabled.load())
        pdcChip.setToggleState (engine.pdcEnabled.load(), juce::dontSendNotification);

    // m is the master chain's slot count, or 0 when there is no chain. The chip is lit while there
    // is at least one slot, and its text gets the count added, for example 2.
    const int m = engine.masterChain != nullptr ? engine.masterChain->slotCount.load() : 0;
    if (m != lastMasterSlots)
    {
        lastMasterSlots = m;
        masterVstChip.setToggleState (m > 0, juce::dontSendNotification);
        masterVstChip.setButtonText (m < 1 ? juce::String ("MASTER VST")
                                           : juce::String::fromUTF8 ("MASTER VST \xc2\xb7 ") + juce::String (m));
    }

    // Packs both latencies into one int: master latency in the low 16 bits, track latency shifted
    // up by 16. Master 64 with track 128 gives 64 + 128 × 65536 = 8388672. While master latency
    // stays below 65536, each pair of values gives its own key.
    const int key = engine.masterLatency + (engine.trackLatency << 16);
    if (key != lastLatencyKey)
    {
        lastLatencyKey = key;
        refreshLatencyTips();
    }
}

// Rebuilds the PDC, BUFFER and MASTER VST tooltips from the engine's current latencies. A latency
// of 0 or less is reported as none. The round-trip line is added only when the engine returns some
// text.
void DeckComponent::MasterColumn::refreshLatencyTips()
{
    auto& engine = owner->engine;
    const double rate = engine.sampleRate;
    const int T = engine.trackLatency, M = engine.masterLatency;

    juce::String pdc ("PDC" + dash + "plugin delay compensation. Every track's playback is delayed to match the slowest "
                      "VST BOX, so the tracks stay aligned at the mix.\n");
    pdc << (T <= 0 ? juce::String ("No VST BOX adds latency right now") : "Slowest VST BOX right now: " + formatLatency (T, rate))
        << juce::String::fromUTF8 (" \xc2\xb7 MASTER VST BOX: ")
        << (M <= 0 ? juce::String ("none") : formatLatency (M, rate))
        << " (not compensated" << dash << "it delays the whole mix equally).\n"
        << "DIRECT monitoring is never compensated: a live input is heard as late as its VST BOX makes it. "
           "Prints are always sample-aligned, PDC or not.";
    pdcChip.setTooltip (pdc);

    juce::String buffer ("BUFFER" + dash + "click to cycle the buffer sizes this interface offers. Smaller = less delay "
                         "when you play through DIRECT, bigger = safer with heavy plug-ins.");
    const auto latency = engine.getLatencyText();
    if (latency.isNotEmpty())
        buffer << "\nRound trip now: " << latency << " (input + output latency, shown on the INPUT line).";
    bufferChip.setTooltip (buffer);

    juce::String master ("MASTER VST BOX" + dash + "plugins on the whole mix (prints to mix.wav)");
    if (M > 0)
        master << "\nLatency: " << formatLatency (M, rate) << " on the whole mix (mix.wav is trimmed exactly).";
    masterVstChip.setTooltip (master);
}

// Stacks the controls from the top down, each centred across the column. take hands out a
// rectangle and moves `top` down; gap moves `top` down but never past the column's height h.
void DeckComponent::MasterColumn::resized()
{
    const int w = getWidth(), h = getHeight();
    int top = 0;
    // The next control's place: centred across the column; centred in what is left of the
    // height when less is left than it needs.
    const auto take = [&] (int cw, int ch)
    {
        const int left = h - top;
        int y = top;
        if (left >= ch)
            top += ch;
        else
        {
            // With h = 600, top = 590 and ch = 24, left is 10, so y = 590 + (10 − 24) / 2 = 583
            // and top becomes 600. Every control after that gets left = 0 and hangs half its
            // height below the bottom edge.
            y = top + (left - ch) / 2;
            top = h;
        }
        return juce::Rectangle<int> ((w - cw) / 2, y, cw, ch);
    };
    const auto gap = [&] (int n) { top += juce::jmin (n, juce::jmax (0, h - top)); };

    masterKnob.setBounds (take (64, 66));
    gap (4);
    monitorKnob.setBounds (take (64, 66));
    gap (4);
    const auto row = take (108, 24);
    // DIRECT and PDC share one row 108 wide. DIRECT is 64 wide, then a 4 gap, then PDC 40 wide at
    // x + 68, so 64 + 4 + 40 fills the row exactly.
    directChip.setBounds (row.withWidth (64));
    pdcChip.setBounds (row.getX() + 68, row.getY(), 40, row.getHeight());
    gap (6);
    for (auto* chip : { &quality32Chip, &quality24Chip, &quality16Chip })
    {
        chip->setBounds (take (72, 19));
        gap (3);
    }
    // The caption rows span the full width from x 0. paint writes the QUALITY and LENGTH captions
    // into these stored areas.
    qualityCaptionArea = take (w, 12).withX (0);
    gap (4);
    tapeKey.setBounds (take (108, 24));
    lengthCaptionArea = take (w, 13).withX (0);
    gap (4);
    bufferChip.setBounds (take (108, 24));
    gap (3);
    for (auto* chip : { &bounceChip, &importChip, &splitChip, &setupChip })
    {
        chip->setBounds (take (108, 24));
        gap (3);
    }
    aboutChip.setBounds (take (108, 18));
    gap (3);
    masterVstChip.setBounds (take (108, 24));
}

void DeckComponent::MasterColumn::paint (juce::Graphics& g)
{
    // Only the captions are drawn here; the chips and knobs paint themselves.
    drawCaption (g, "QUALITY", qualityCaptionArea, DeckPalette::labelGrey, 9.0f, juce::Justification::centred);
    drawCaption (g, "LENGTH", lengthCaptionArea, DeckPalette::labelGrey, 9.0f, juce::Justification::centred);
}
