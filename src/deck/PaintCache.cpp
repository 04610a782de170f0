/*
 * Keeps an image of a static part of a component per instance. The image is repainted only when
 * the area, key or backdrop changes, and otherwise copied to the context. A process-wide switch
 * and a check of the component's scale decide whether images are kept. When either fails, draw
 * paints straight into the clipped context and drops any image held.
 */
#include "deck/PaintCache.h"

namespace
{
    // Shared by every PaintCache and read on each draw.
    bool picturesKept = true;
}

void PaintCache::setPicturesKept (bool kept)
{
    picturesKept = kept;
}

bool PaintCache::isOneToOne (const juce::Component& c)
{
    if (juce::Component::getApproximateScaleFactorForComponent (&c) != 1.0f)
        return false;
    const auto* top = c.getTopLevelComponent();
    const auto origin = top->getLocalPoint (&c, juce::Point<float>());
    const auto across = top->getLocalPoint (&c, juce::Point<float> (1.0f, 1.0f)) - origin;
    // Example: a component at (10, 20) with no transform maps (1, 1) to (11, 21), so across is (1,
    // 1) and the origin is whole. At a half-pixel offset the origin check fails.
    return origin == origin.roundToInt().toFloat() && across == juce::Point<float> (1.0f, 1.0f);
}

namespace
{
    // The owner's pixels are the context's pixels one to one.
    bool onWholePixels (juce::Graphics& g, const juce::Component& owner)
    {
        return g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && PaintCache::isOneToOne (owner);
    }
}

void PaintCache::draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> area, juce::uint32 key,
                       const std::function<void (juce::Graphics&)>& paintContent, juce::Colour backdrop)
{
    if (area.isEmpty())
        return;

    // The held image is dropped while painting straight, so it is made afresh once images are kept
    // again.
    if (! picturesKept || ! onWholePixels (g, owner))
    {
        image = {};
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (area);
        if (backdrop.isOpaque())
            g.fillAll (backdrop);
        paintContent (g);
        return;
    }

    if (! image.isValid() || area != imageArea || key != imageKey || backdrop != imageBackdrop)
    {
        const auto format = backdrop.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
        // Same size and format: the image is cleared and reused rather than reallocated.
        if (image.isValid() && image.getWidth() == area.getWidth() && image.getHeight() == area.getHeight()
            && image.getFormat() == format)
            image.clear (image.getBounds());
        else
            image = juce::Image (format, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());

        juce::Graphics ig (image);
        if (backdrop.isOpaque())
            ig.fillAll (backdrop);
        // The origin is shifted so paintContent draws in the owner's coordinates while the image's
        // (0, 0) is the area's top-left corner.
        ig.setOrigin (-area.getPosition());
        paintContent (ig);

        imageArea = area;
        imageKey = key;
        imageBackdrop = backdrop;
    }

    // Drawn whole whatever colour the caller left set (an image takes the colour's opacity).
    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    g.drawImageAt (image, area.getX(), area.getY());
}

void PaintCache::reset()
{
    image = {};
    imageKey = 0;
}
