#pragma once
// The rack kit's surface painters: face plate, wooden cheeks, metal rack ears, section frames,
// screws, soft shadows, the metal strip and bolt heads, and the cached-image function through
// which static faces are drawn. Free functions of a Graphics and plain values; the only state
// is two process-wide textures.
//
// Angles are radians with 0 pointing up, growing clockwise: the point at angle t and distance d
// from (cx, cy) is (cx + d sin t, cy - d cos t).
#include <juce_graphics/juce_graphics.h>

#include <functional>

#include "units/rack/kit/RackPalette.h"

namespace vxui
{
    // The kit's seeded random sequence: a 48-bit linear congruential state
    // s = (s * 0x5DEECE66D + 11) mod 2^48, each draw (s >> 16) / 2^32 after the step, at most
    // 0.9999999. The same seed always gives the same surface.
    class RackRandom
    {
    public:
        explicit RackRandom (juce::uint64 seed) noexcept : state (seed & mask) {}

        // Steps and returns the draw's 32-bit integer (s >> 16).
        juce::uint32 nextBits() noexcept
        {
            state = (state * 0x5DEECE66DULL + 11ULL) & mask;
            return (juce::uint32) (state >> 16);
        }

        // Steps and returns the draw in 0..0.9999999.
        double next() noexcept { return juce::jmin (0.9999999, (double) nextBits() / 4294967296.0); }

    private:
        static constexpr juce::uint64 mask = (1ULL << 48) - 1;
        juce::uint64 state;
    };

    // True when the perceived brightness of the colour is above 0.6 (alpha ignored).
    bool isLightColour (juce::Colour);

    // Draws a face through a cached bitmap at the context's physical pixel scale. The painter
    // runs only when there is no cache, its pixel size changed or the scale moved by more than
    // 0.001; otherwise the cache is blitted. The area's origin is not used (pass local bounds);
    // an empty area draws nothing.
    void paintCachedImage (juce::Graphics&, juce::Rectangle<float> area, bool opaque, juce::Image& cachedImage,
                           float& cachedScale, const std::function<void (juce::Graphics&)>& painter);

    // Soft shadow around and below a rounded rectangle: six passes whose alphas add up to opacity.
    void paintDropShadow (juce::Graphics&, juce::Rectangle<float> rect, float corner, float opacity,
                          float spread, float offset);

    // Soft shadow inside a rounded rectangle (an inset well).
    void paintShadow (juce::Graphics&, juce::Rectangle<float> rect, float corner, float opacity, int radius, int offset);

    void paintFacePlate (juce::Graphics&, juce::Rectangle<float> area, const RackPalette&, float corner);
    void paintWoodCheek (juce::Graphics&, juce::Rectangle<float> area, bool leftSide);
    void paintRackEar (juce::Graphics&, juce::Rectangle<float> area, const RackPalette&, bool leftSide,
                       const juce::String& text, bool displayFont);
    void paintSectionFrame (juce::Graphics&, juce::Rectangle<float> area, const RackPalette&,
                            const juce::String& title, bool screws);
    void paintScrew (juce::Graphics&, juce::Point<float> centre, float radius, float slotAngle);
    void paintMetalStrip (juce::Graphics&, juce::Rectangle<float> area, juce::Colour base, float corner);
    void paintRivet (juce::Graphics&, juce::Point<float> centre, float radius, float angle);

    // 128 x 128 black-and-white noise, built once per process.
    const juce::Image& getNoiseTexture();
    // The embedded wood picture, decoded once; invalid when it cannot be decoded.
    const juce::Image& getWoodTexture();

    // The point at the angle and distance from the centre (0 up, clockwise).
    inline juce::Point<float> pointAtAngle (juce::Point<float> centre, float angle, float distance) noexcept
    {
        return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
    }
}
