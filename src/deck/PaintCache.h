#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A picture of a part of a component that does not change from frame to frame (a panel and
// its shadow, a reel's plate, a meter's face), painted once into an image at the pixel scale
// the component is drawn at and blitted from then on. Made again when the area, that scale or
// the caller's key (a summary of what the picture shows) changes. Message thread, inside paint.
class PaintCache
{
public:
    PaintCache() = default;

    // Draws the picture of area (in the component's coordinates); paintContent paints it, in
    // the same coordinates, when the picture has to be made. With an opaque backdrop (the
    // colour the parent shows behind the area) the picture is made on it without an alpha
    // channel, so drawing it is a plain copy instead of a blend.
    void draw (juce::Graphics&, juce::Rectangle<int> area, juce::uint32 key,
               const std::function<void (juce::Graphics&)>& paintContent,
               juce::Colour backdrop = juce::Colours::transparentBlack);

    // Forgets the picture (it is made again on the next draw).
    void reset();

private:
    juce::Image image;
    juce::Rectangle<int> imageArea;
    float imageScale = 0.0f;
    juce::uint32 imageKey = 0;
    juce::Colour imageBackdrop;

    JUCE_DECLARE_NON_COPYABLE (PaintCache)
};
