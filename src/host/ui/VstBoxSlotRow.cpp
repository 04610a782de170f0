// One slot row of the VST BOX panel: its chips, its latency readout, its painting, and the
// mouse handling that starts a drag.
#include "host/ui/VstBoxSlotRow.h"

#include "app/services/UntrustedText.h"
#include "deck/look/DeckDrawing.h"
#include "engine/TapeEngine.h"
#include "host/IdentifierBytes.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/ui/VstBoxDragLayer.h"
#include "host/ui/VstBoxLook.h"

using namespace vstbox;

namespace
{
    // The moves that postAction carries out later, against the chain shown at that time.
    enum RowAction { moveUp, moveDown, removeIt };
}

// The index is fixed when the row is made; every handler checks it again against the chain shown
// now.
VstBoxComponent::SlotRow::SlotRow (VstBoxComponent& o, int i)
    : owner (o), index (i),
      inChip ("IN", DeckPalette::accent, false), editChip ("EDIT", DeckPalette::accent, false),
      upChip (utf8 ("\xe2\x96\xb2"), DeckPalette::accent, false), downChip (utf8 ("\xe2\x96\xbc"), DeckPalette::accent, false),
      removeChip (utf8 ("\xe2\x9c\x95"), DeckPalette::accent, false)
{
    // The labels below ignore the mouse, so any press on the row reaches mouseDown and can start a
    // drag. Clicks leave keyboard focus where it was.
    setInterceptsMouseClicks (true, true);
    setMouseClickGrabsKeyboardFocus (false);
    // The wooden frame is costly to paint and rarely changes: the row keeps its picture, so
    // a slide or a scroll repaints the panel without painting the rows again.
    setBufferedToImage (true);

    nameLabel.setFont (makeFont (12.0f, 0.14f));
    nameLabel.setColour (juce::Label::textColourId, DeckPalette::text);
    detailLabel.setFont (makeFont (8.5f, 0.16f));
    detailLabel.setColour (juce::Label::textColourId, DeckPalette::labelGrey);
    for (auto* label : { &nameLabel, &detailLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    for (auto* chip : { &inChip, &editChip, &upChip, &downChip, &removeChip })
    {
        styleChip (*chip, DeckPalette::accent);
        addAndMakeVisible (chip);
    }

    editChip.setTooltip ("Open this plugin's editor window");
    upChip.setTooltip ("Move this plugin up (earlier in the chain) - or just drag the row");
    downChip.setTooltip ("Move this plugin down (later in the chain) - or just drag the row");
    removeChip.setTooltip ("Remove this plugin from the VST BOX");

    // Flips the bypass of this slot, then refreshes. The refresh returns early if the index no
    // longer fits the chain.
    inChip.onClick = [this]
    {
        if (isSlotIndex())
        {
            auto& chain = owner.getTargetChain();
            chain.setBypassed (index, ! chain.isBypassed (index));
        }
        refresh();
    };
    editChip.onClick = [this]
    {
        // The editor opens only for an index that still exists in the shown chain.
        if (isSlotIndex())
            owner.getTargetChain().openEditor (index);
    };
    // These moves run later on the message loop. The call holds a guarded pointer to the panel and
    // a copy of the index, not the row, so it does not depend on the row surviving.
    upChip.onClick = [this] { postAction (moveUp); };
    downChip.onClick = [this] { postAction (moveDown); };
    removeChip.onClick = [this] { postAction (removeIt); };
}

VstBoxComponent::SlotRow::~SlotRow() = default;

// The shown chain can shrink, or the target can change, after the row was built; this checks the
// index against the chain as it is now.
bool VstBoxComponent::SlotRow::isSlotIndex() const
{
    return index >= 0 && index < owner.getTargetChain().getNumSlots();
}

void VstBoxComponent::SlotRow::postAction (int kind)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VstBoxComponent> (&owner), i = index, kind]
    {
        // If the panel was destroyed before the call runs, nothing happens.
        if (safe == nullptr)
            return;

        auto& chain = safe->getTargetChain();
        const int n = chain.getNumSlots();
        // The bounds are checked again when the call runs: moving the first slot up, the last slot
        // down, or a slot index that is gone does nothing.
        if (kind == moveUp && i > 0 && i < n)
            chain.moveSlot (i, i - 1);
        else if (kind == moveDown && i >= 0 && i + 1 < n)
            chain.moveSlot (i, i + 1);
        else if (kind == removeIt && i >= 0 && i < n)
            chain.removeSlot (i);

        if (safe != nullptr)
            safe->rebuildRows();
    });
}

void VstBoxComponent::SlotRow::refresh()
{
    if (! isSlotIndex())
        return;

    auto& chain = owner.getTargetChain();
    auto* instance = chain.getInstance (index);
    const auto slotName = chain.getSlotName (index);
    // a saved plug-in that could not be made: shown as saved, and said to be not loaded
    const auto& slot = *chain.slots[(size_t) index];
    const bool unloaded = slot.unloaded != nullptr;

    // The description is looked up once per row. It comes from the live instance, else the saved
    // description of a slot that failed to load, else the first known type whose name matches the
    // slot name byte for byte.
    if (! descriptionCached)
    {
        descriptionCached = true;
        if (instance != nullptr)
        {
            instance->fillInPluginDescription (description);
        }
        else if (unloaded)
        {
            description = slot.description;
        }
        else
        {
            for (const auto& type : owner.host.getKnownPlugins().getTypes())
                if (sameBytes (type.name, slotName))
                {
                    description = type;
                    break;
                }
        }
    }

    // Shown as plain text: a slot's names and maker come from the plug-in, or byte for byte
    // from a saved chain or the known list, and may hold anything.
    auto name = untrusted::plainText (slotName);
    // The name falls back from the slot name, to the description's name, to "Plugin " and the
    // 1-based slot number.
    if (name.isEmpty())
        name = untrusted::plainText (description.name);
    if (name.isEmpty())
        name = "Plugin " + juce::String (index + 1);

    // The detail joins maker and format with a dot, and AudioUnit is shortened to AU. For example,
    // "Acme" with VST3 becomes "ACME  ·  VST3". It becomes "PLUGIN" when both are empty, and is
    // prefixed with "NOT LOADED" for a slot that failed to load.
    auto format = untrusted::plainText (description.pluginFormatName);
    if (format == "AudioUnit")
        format = "AU";
    auto detail = untrusted::plainText (description.manufacturerName);
    if (detail.isNotEmpty() && format.isNotEmpty())
        detail << dot;
    detail << format;
    if (detail.isEmpty())
        detail = "PLUGIN";
    if (unloaded)
        detail = "NOT LOADED" + dot + detail;

    const bool bypassed = chain.isBypassed (index);
    nameLabel.setText (name.toUpperCase(), juce::dontSendNotification);
    detailLabel.setText (detail.toUpperCase(), juce::dontSendNotification);
    // Bypassed or unloaded slots are dimmed to 55%.
    nameLabel.setAlpha (bypassed || unloaded ? 0.55f : 1.0f);
    detailLabel.setAlpha (bypassed || unloaded ? 0.55f : 1.0f);

    inChip.setToggleState (! bypassed, juce::dontSendNotification);
    inChip.setTooltip (bypassed ? "Bypassed - click to put the plugin IN the signal path"
                                : "IN - the plugin is live and prints to the FX take (click to bypass)");

    // EDIT needs a live instance. Up is off for the first slot and down for the last; remove is
    // always on.
    editChip.setEnabled (instance != nullptr);
    upChip.setEnabled (index > 0);
    downChip.setEnabled (index + 1 < chain.getNumSlots());
    removeChip.setEnabled (true);

    // A negative reported latency counts as zero. The text and the tooltip below are rebuilt only
    // when the latency, the sample rate or the bypass state differs from the cached values.
    const int latency = instance != nullptr ? juce::jmax (0, instance->getLatencySamples()) : 0;
    const double rate = owner.engine.sampleRate;
    if (latency == cachedLatency && juce::approximatelyEqual (rate, cachedRate) && bypassed == cachedBypass)
        return;

    cachedLatency = latency;
    cachedRate = rate;
    cachedBypass = bypassed;
    latencyText = vstbox::latencyText (latency, rate);

    juce::String tip;
    if (unloaded)
        tip << name << dot << "not loaded (" << untrusted::plainText (slot.whyUnloaded).trim()
            << ") - the tape keeps it as it was saved, and saving keeps it; " << utf8 ("\xe2\x9c\x95") << " removes it";
    else
        tip << name << dot << "latency " << latencyText;
    // The rate is shown in whole kHz, so 44100 Hz reads as 44 kHz.
    if (latency > 0)
        tip << " (" << latency << " samples at " << juce::roundToInt (rate / 1000.0) << " kHz)"
            << (bypassed ? " - bypassed, not counted" : " - compensated when the FX take prints");
    tip << "\nDrag the row to reorder it, or drop it on a 1..N / MASTER tab to move the plugin there. Esc cancels.";
    setTooltip (tip);

    // Only the latency readout, which paint draws itself, is repainted, with 2 px to spare.
    repaint (latencyBox.expanded (2));
}

void VstBoxComponent::SlotRow::resized()
{
    // The content sits 15 px in from the sides and 7 px from the top and bottom. Every cut takes
    // at most the width left, so a narrow row shrinks parts to empty rather than to negative
    // sizes.
    auto inner = juce::Rectangle<int> (15, 7, juce::jmax (0, getWidth() - 30), juce::jmax (0, getHeight() - 14));
    const int h = inner.getHeight();
    auto cutLeft = [&inner] (int w) { return inner.removeFromLeft (juce::jmin (w, inner.getWidth())); };
    auto cutRight = [&inner] (int w) { return inner.removeFromRight (juce::jmin (w, inner.getWidth())); };

    cutLeft (51);   // grip and number, drawn by paint

    // 214 px holds, right to left, remove 30, down 30, up 30, edit 56 and in 44, with four 6 px
    // gaps: 190 + 24. The chips are 26 px tall and centred vertically.
    auto buttons = cutRight (214);
    const int by = (h - 26) / 2 + 7;
    auto button = [&buttons, by] (int w)
    {
        auto r = buttons.removeFromRight (juce::jmin (w, buttons.getWidth()));
        return juce::Rectangle<int> (r.getX(), by, r.getWidth(), 26);
    };
    auto gap = [&buttons] { buttons.removeFromRight (juce::jmin (6, buttons.getWidth())); };
    removeChip.setBounds (button (30));
    gap();
    downChip.setBounds (button (30));
    gap();
    upChip.setBounds (button (30));
    gap();
    editChip.setBounds (button (56));
    gap();
    inChip.setBounds (button (44));

    cutRight (12);
    // A 64 px latency column follows, with 12 px to its right and 10 px to its left.
    const auto slice = cutRight (64);
    latencyBox = { slice.getCentreX() - 32, (h - 28) / 2 + 7, 64, 28 };
    // An empty slice means the row is too narrow; the empty box then makes paint skip the readout.
    if (slice.isEmpty())
        latencyBox = {};
    cutRight (10);

    // The name (17 px) and the detail (13 px) form a 30 px block centred in the row.
    const int ny = (h - 30) / 2 + 7;
    nameLabel.setBounds (inner.getX(), ny, inner.getWidth(), 17);
    detailLabel.setBounds (inner.getX(), ny + 17, inner.getWidth(), 13);
}

void VstBoxComponent::SlotRow::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = juce::jmax (W - 14.0f, 0.0f), h = juce::jmax (H - 14.0f, 0.0f);

    // Painting runs from the wood frame, to the dark well inset 7 px, to a faint highlight line
    // along its top edge.
    drawWoodPanel (g, getLocalBounds().toFloat(), 12.0f);

    g.setColour (DeckPalette::well);
    g.fillRoundedRectangle (7.0f, 7.0f, w, h, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.drawRoundedRectangle (7.5f, 7.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 10));
    g.fillRoundedRectangle (15.0f, 8.0f, w - 16.0f, 1.0f, 0.5f);

    // Grip: two columns of three dots.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt ((pressed ? 0.55f : 0.22f) * 255.0f)));
    // The grip is at most 10 px wide and less on very narrow rows; its dots brighten while the row
    // is pressed.
    const float gw = juce::jmin (juce::jmax (W - 30.0f, 0.0f), 10.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillEllipse (15.0f + gw / 2.0f - 3.1f + 6.2f * (float) j, 7.0f + h / 2.0f - 5.6f + 5.6f * (float) i, 2.2f, 2.2f);

    // Number.
    g.setFont (monoFont (13.0f, true));
    g.setColour (DeckPalette::accent);
    const float nx = 15.0f + gw + 4.0f;
    g.drawText (juce::String (index + 1), juce::Rectangle<float> (nx, 7.0f, juce::jmax (0.0f, juce::jmin (W - nx, 24.0f)), h),
                juce::Justification::centred, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
    // The divider at x 59 sits just after the 51 px grip-and-number column.
    g.fillRect (59.0f, 17.0f, 1.0f, h - 20.0f);

    if (! latencyBox.isEmpty())
    {
        auto box = latencyBox;
        const auto top = box.removeFromTop (juce::jmin (box.getHeight(), 11));
        g.setFont (makeFont (7.5f, 0.16f));
        g.setColour (DeckPalette::muted);
        g.drawText ("LATENCY", top, juce::Justification::centredRight, false);

        g.setFont (monoFont (11.0f, true));
        // Zero latency is drawn muted, and a bypassed latency is drawn faded, matching the
        // tooltip's "not counted".
        if (cachedLatency < 1)
            g.setColour (DeckPalette::muted);
        else
            g.setColour (cachedBypass ? DeckPalette::text.withAlpha ((juce::uint8) 140) : DeckPalette::text);
        g.drawText (latencyText, box, juce::Justification::centredRight, false);
    }
}

void VstBoxComponent::SlotRow::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button arms a drag; pressing brightens the grip.
    if (! e.mods.isLeftButtonDown())
        return;
    pressed = true;
    dragging = false;
    dragRefused = false;
    repaint();
}

void VstBoxComponent::SlotRow::mouseDrag (const juce::MouseEvent& e)
{
    // After a refused or broken drag, the rest of this press is ignored.
    if (! pressed || dragRefused)
        return;

    if (! dragging)
    {
        // The pointer must move 5 px before a drag starts, so plain clicks do not start one.
        if (juce::roundToInt (e.getDistanceFromDragStart()) < 5)
            return;

        dragging = true;
        owner.beginDrag (index, e);
        // The panel may decline the drag; the row then gives up for the rest of this press.
        if (owner.dragLayer == nullptr || ! owner.dragLayer->dragging)
        {
            dragging = false;
            dragRefused = true;
            return;
        }
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (owner.dragLayer != nullptr && owner.dragLayer->dragging)
    {
        auto& layer = *owner.dragLayer;
        // The pointer is handed over in the panel's coordinates, which updateHover, autoScroll and
        // paint all use.
        layer.pointer = e.getEventRelativeTo (&owner).getPosition();
        layer.updateHover();
        layer.repaint();
    }
    else
    {
        // The layer stopped dragging, for example after Escape, so the row stops following the
        // pointer.
        dragging = false;
        dragRefused = true;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void VstBoxComponent::SlotRow::mouseUp (const juce::MouseEvent& e)
{
    // The state is cleared before dropDrag, and only a drag started by this press ends in a drop.
    const bool wasDragging = dragging;
    pressed = dragging = dragRefused = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
    if (wasDragging)
        owner.dropDrag (e);
}
