// The picture generator's noise and textures: seeded value noise, the surface finishes of the
// faceplates and the wood of the cheeks and the unit rack.
#include "AssetGen.h"

#include <cmath>

namespace assetgen
{
    //==============================================================================
    // Seeded noise
    static uint32 hash3 (int x, int y, uint32 seed)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the same x, y and seed always give the same
        // hash.
        uint32 h = (uint32) x * 374761393u + (uint32) y * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return h ^ (h >> 16);
    }

    // Keeps the low 24 bits and divides by their maximum, which gives a value from 0 to 1
    // inclusive.
    float rnd (int x, int y, uint32 seed) { return (float) (hash3 (x, y, seed) & 0xffffffu) / (float) 0xffffffu; }

    // Smooth value noise in 0..1; with a period > 0 the noise repeats every period cells.
    static float vnoise (float x, float y, uint32 seed, int periodX = 0, int periodY = 0)
    {
        // floor, rather than truncation, keeps negative coordinates in the right cell.
        const auto xf = std::floor (x), yf = std::floor (y);
        const int xi = (int) xf, yi = (int) yf;
        const float fx = x - xf, fy = y - yf;
        // The smoothstep 3t² − 2t³ flattens the blend at cell edges, so no creases show between
        // cells.
        const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
        auto at = [&] (int a, int b)
        {
            // The double modulo maps negative cells into 0 … period-1; for example, -1 with period
            // 4 gives 3.
            if (periodX > 0) a = ((a % periodX) + periodX) % periodX;
            if (periodY > 0) b = ((b % periodY) + periodY) % periodY;
            return rnd (a, b, seed);
        };
        const float top = at (xi, yi) + (at (xi + 1, yi) - at (xi, yi)) * sx;
        const float bot = at (xi, yi + 1) + (at (xi + 1, yi + 1) - at (xi, yi + 1)) * sx;
        return top + (bot - top) * sy;
    }

    // Each octave doubles the frequency and the period and halves the amplitude, and uses its own
    // seed, so tiling holds at every octave. Dividing by norm (0.9375 for four octaves) keeps the
    // result in 0..1.
    static float fbm (float x, float y, uint32 seed, int octaves = 4, int periodX = 0, int periodY = 0)
    {
        float sum = 0, amp = 0.5f, norm = 0;
        for (int o = 0; o < octaves; ++o)
        {
            sum += amp * vnoise (x, y, seed + (uint32) o * 101u, periodX, periodY);
            norm += amp;
            x *= 2.0f; y *= 2.0f; amp *= 0.5f;
            periodX *= 2; periodY *= 2;
        }
        return sum / norm;
    }

    static uint8 clampByte (float v) { return (uint8) jlimit (0, 255, (int) std::lround (v)); }

    static Colour scaled (Colour c, float k)
    {
        // Scales the colour channels, clamped to 0..255, and keeps alpha unchanged.
        return Colour::fromRGBA (clampByte (c.getRed() * k), clampByte (c.getGreen() * k),
                                 clampByte (c.getBlue() * k), c.getAlpha());
    }

    //==============================================================================
    // Surface finishes
    static float finishShade (Finish f, int x, int y, uint32 seed)
    {
        // Returns a signed shade around 0, because each noise term is recentred by subtracting
        // 0.5. Brushed stretches x and compresses y, so its streaks run horizontally.
        switch (f)
        {
            case Finish::brushed:
                return (vnoise ((float) x / 260.0f, (float) y * 0.55f, seed) - 0.5f) * 0.55f
                     + (vnoise ((float) x / 34.0f, (float) y * 1.1f, seed + 1) - 0.5f) * 0.35f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.22f
                     + (fbm ((float) x / 500.0f, (float) y / 300.0f, seed + 3, 2) - 0.5f) * 0.25f;
            case Finish::enamel:
                return (fbm ((float) x / 140.0f, (float) y / 140.0f, seed, 3) - 0.5f) * 0.35f
                     + (vnoise ((float) x / 2.5f, (float) y / 2.5f, seed + 7) - 0.5f) * 0.16f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.06f;
            case Finish::hammered:
            {
                // The noise difference between two diagonal neighbours acts as a slope. It shades
                // each dimple as if light came from one diagonal.
                auto n = [&] (float px, float py) { return fbm (px / 11.0f, py / 11.0f, seed, 2); };
                const float d = n ((float) x + 1.5f, (float) y - 1.5f) - n ((float) x - 1.5f, (float) y + 1.5f);
                return d * 2.4f + (n ((float) x, (float) y) - 0.5f) * 0.15f + (rnd (x, y, seed + 2) - 0.5f) * 0.05f;
            }
            case Finish::anodised:
                return (vnoise ((float) x / 300.0f, (float) y * 0.35f, seed) - 0.5f) * 0.25f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.10f
                     + (fbm ((float) x / 400.0f, (float) y / 200.0f, seed + 3, 2) - 0.5f) * 0.2f;
        }
        return 0;
    }

    void finishArea (Image& img, Rectangle<int> area, Colour base, Finish f, float amount, uint32 seed)
    {
        // Each pixel is base × (1 + amount × shade). With amount 0.35 and shade 0.2 the factor is
        // 1.07.
        fillPixels (img, area, [&] (int x, int y) { return scaled (base, 1.0f + amount * finishShade (f, x, y, seed)); });
    }

    // Wood: growth rings running along x (or along y when vertical), distorted by noise.
    // With tile > 0 the pattern repeats every tile pixels in both directions.
    Colour woodPixel (int x, int y, uint32 seed, int tile, bool vertical)
    {
        // Swapping x and y makes the grain run along y.
        if (vertical) std::swap (x, y);
        const float fx = (float) x, fy = (float) y;
        const bool tiled = tile > 0;
        // slow waves, stretched along the grain
        const float warp = fbm (fx / 240.0f, fy / 80.0f, seed, 3, tiled ? tile / 240 : 0, tiled ? tile / 80 : 0);
        // When tiled there are exactly nine rings per tile, so the sine wraps with it. Otherwise a
        // ring comes every 53 px.
        const float rings = tiled ? 9.0f / (float) tile : 1.0f / 53.0f;
        const float t = fy * rings + warp * 1.3f;
        float ring = 0.5f + 0.5f * std::sin (t * MathConstants<float>::twoPi);
        // Cubing narrows the bright crest of each ring into a thin band.
        ring = std::pow (ring, 3.0f);
        // fibres: fine streaks along the grain
        const float fibre = vnoise (fx / 40.0f, fy / 1.5f, seed + 9, tiled ? tile / 40 : 0, tiled ? (tile * 2) / 3 : 0);
        const float fibre2 = vnoise (fx / 120.0f, fy / 4.0f, seed + 10, tiled ? tile / 120 : 0, tiled ? tile / 4 : 0);
        // Per-pixel grain wraps by modulo, so it tiles too.
        const float grain = rnd (tiled ? x % tile : x, tiled ? y % tile : y, seed + 5);
        const Colour dark (0xff573214), light (0xff8e5a2b);
        const Colour c = dark.interpolatedWith (light, jlimit (0.0f, 1.0f, 0.25f + ring * 0.45f + (fibre2 - 0.5f) * 0.5f));
        const float k = 0.86f + 0.16f * ring + (fibre - 0.5f) * 0.2f + (grain - 0.5f) * 0.06f;
        return scaled (c, k);
    }

    //==============================================================================
    // Wood texture, seamless in both directions.
    Image drawWood (int size)
    {
        Image img (Image::ARGB, size, size, false);
        // The fixed seed gives the same wood every time, and passing size as the tile makes the
        // texture repeat seamlessly.
        fillPixels (img, img.getBounds(), [&] (int x, int y) { return woodPixel (x, y, 4242u, size, false); });
        return img;
    }
}
