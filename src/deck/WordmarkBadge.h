#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The product name plate: the embedded name-plate image, right-aligned and vertically centred.
class WordmarkBadge : public juce::Component
{
public:
    WordmarkBadge() = default;
    ~WordmarkBadge() override = default;

    void paint (juce::Graphics&) override;

    // Where the plate goes in a component of the given size (empty when nothing is drawn).
    static juce::Rectangle<float> plateArea (const juce::Image&, int width, int height);
};
