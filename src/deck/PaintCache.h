#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A picture of a part of a component that does not change from frame to frame (a panel and
// its shadow, a reel's plate, a meter's face), painted once into an image and copied to the
// screen from then on. Made again when the area or the caller's key (a summary of what the
// picture shows) changes. Kept only where a picture lands on whole screen pixels one to one
// (the deck at its design scale on a display of scale 1); anywhere else it is painted straight
// into the context as before, since a picture resampled there would look softer.
// Message thread, inside the owner's paint.
class PaintCache
{
public:
    PaintCache() = default;

    // Draws the picture of area (in the owner's coordinates); paintContent paints it, in the
    // same coordinates, when the picture has to be made. With an opaque backdrop (the colour
    // the parent shows behind the area) the picture is made on it without an alpha channel,
    // so drawing it is a plain copy instead of a blend.
    void draw (juce::Graphics&, const juce::Component& owner, juce::Rectangle<int> area, juce::uint32 key,
               const std::function<void (juce::Graphics&)>& paintContent,
               juce::Colour backdrop = juce::Colours::transparentBlack);

    // Forgets the picture (it is made again on the next draw).
    void reset();

    // True when the component's pixels fall on its window's pixels one to one: no scale
    // between them and an origin on a whole pixel. Only then are pictures kept, and only then
    // do the deck's moving parts repaint less than their whole component (at other scales the
    // edges of a partial repaint can differ from a whole paint by a shade).
    static bool isOneToOne (const juce::Component&);

    // Off: every draw paints straight into the context, keeping no picture (the reference a
    // check compares the pictures against). On by default.
    static void setPicturesKept (bool);

private:
    juce::Image image;
    juce::Rectangle<int> imageArea;
    juce::uint32 imageKey = 0;
    juce::Colour imageBackdrop;

    JUCE_DECLARE_NON_COPYABLE (PaintCache)
};
