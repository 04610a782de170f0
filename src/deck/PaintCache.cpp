#include "deck/PaintCache.h"

#include <cmath>

void PaintCache::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint32 key,
                       const std::function<void (juce::Graphics&)>& paintContent, juce::Colour backdrop)
{
    if (area.isEmpty())
        return;

    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (! image.isValid() || area != imageArea || scale != imageScale || key != imageKey || backdrop != imageBackdrop)
    {
        const int w = juce::jmax (1, (int) std::ceil ((float) area.getWidth() * scale));
        const int h = juce::jmax (1, (int) std::ceil ((float) area.getHeight() * scale));
        const auto format = backdrop.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
        if (image.isValid() && image.getWidth() == w && image.getHeight() == h && image.getFormat() == format)
            image.clear (image.getBounds());
        else
            image = juce::Image (format, w, h, true, juce::SoftwareImageType());

        juce::Graphics ig (image);
        if (backdrop.isOpaque())
            ig.fillAll (backdrop);
        ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                             .scaled (scale));
        paintContent (ig);

        imageArea = area;
        imageScale = scale;
        imageKey = key;
        imageBackdrop = backdrop;
    }

    if (scale == 1.0f)
    {
        g.drawImageAt (image, area.getX(), area.getY());
    }
    else
    {
        const float inverse = 1.0f / scale;
        g.drawImageTransformed (image, juce::AffineTransform::scale (inverse)
                                           .translated ((float) area.getX(), (float) area.getY()));
    }
}

void PaintCache::reset()
{
    image = {};
    imageKey = 0;
}
