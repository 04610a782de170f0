#pragma once
#include "host/ui/VstBoxComponent.h"

#include <functional>

// The overlay that exists while a row is dragged or dropped: the row's picture following the
// pointer, the gap where it will land, a label over the tab row and the tab under the pointer.
class VstBoxComponent::DragLayer : public juce::Component,
                                   public juce::Timer
{
public:
    explicit DragLayer (VstBoxComponent& owner);
    ~DragLayer() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    void begin (SlotRow& row, juce::Point<int> pointerInPanel);
    void startDrop (std::function<void()> action);
    void updateHover();
    bool autoScroll();
    void finish();

    juce::Rectangle<float> slotRect() const;
    juce::String labelText() const;
    juce::Rectangle<float> labelRect() const;

    VstBoxComponent& owner;
    bool dragging = false, dropping = false;
    int source = -1, dropIndex = -1;
    int targetTab = -2;    // track index, -1 master, -2 none
    int hoveredTab = -1;   // index of the tab button under the pointer
    bool aboveList = false;
    juce::String name;
    int rowWidth = 0, rowHeight = 0;
    juce::Point<int> grab, pointer;
    juce::Image snapshot;
    float lift = 0.0f, labelVisibility = 0.0f;
    juce::Rectangle<float> ghostStart, labelStart, destination;
    double dropStart = 0.0;
    float dropProgress = 0.0f;
    std::function<void()> onDropDone;
    juce::WeakReference<juce::Component> previousFocus;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragLayer)
};
