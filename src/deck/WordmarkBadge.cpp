/*
 * Draws the embedded name-plate image scaled to fit, against the right edge and centred
 * vertically. plateArea does the layout, and paint draws only when that area is not empty.
 */
#include "deck/WordmarkBadge.h"

#include "deck/look/DeckDrawing.h"

juce::Rectangle<float> WordmarkBadge::plateArea (const juce::Image& image, int width, int height)
{
    if (! image.isValid() || height < 10 || width < 24)
        return {};

    // It fits by height first, then by width if that is too wide, keeping the aspect ratio. E.g. a
    // 4:1 image in 200 x 40 gets 160 x 40 at x 40.
    const float a = (float) image.getWidth() / (float) image.getHeight();
    float w = (float) height * a, h = (float) height;
    if (w > (float) width)
    {
        w = (float) width;
        h = (float) width / a;
    }
    return { (float) width - w, (float) height / 2.0f - h / 2.0f, w, h };
}

void WordmarkBadge::paint (juce::Graphics& g)
{
    const auto& image = nameplateImage();
    const auto area = plateArea (image, getWidth(), getHeight());
    if (area.isEmpty())
        return;
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}
