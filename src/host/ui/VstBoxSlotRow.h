#pragma once
#include "host/ui/VstBoxComponent.h"

// One slot of the shown chain: grip and number, name, maker and format, latency, and the
// chips IN (bypass), EDIT, up, down and remove. The row is also the handle for dragging.
class VstBoxComponent::SlotRow : public juce::Component,
                                 public juce::SettableTooltipClient
{
public:
    SlotRow (VstBoxComponent& owner, int index);
    ~SlotRow() override;

    // Brings the row in line with its slot (every 100 ms from the panel's timer).
    void refresh();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    VstBoxComponent& owner;
    const int index;
    bool descriptionCached = false;
    juce::PluginDescription description;
    juce::Label nameLabel, detailLabel;
    Chip inChip, editChip, upChip, downChip, removeChip;
    juce::Rectangle<int> latencyBox;
    juce::String latencyText { "0 ms" };
    int cachedLatency = -1;
    double cachedRate = 0.0;
    bool cachedBypass = false;
    bool pressed = false, dragging = false, dragRefused = false;

private:
    bool isSlotIndex() const;
    void postAction (int kind);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotRow)
};
