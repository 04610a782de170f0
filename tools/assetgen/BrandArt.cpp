// The brand art: the product mark and the program's icon, and the deck's logo and name plates.
#include "AssetGen.h"

#include <cmath>

namespace assetgen
{

    // The product mark: a badge with two tape reels and the name.
    static void drawMark (Graphics& g, Rectangle<float> r, const Faces& faces)
    {
        // The badge is sized from the rectangle's width alone, so callers pass a square; R is its
        // radius, e.g. 245.76 for the 512-pixel mark after its 2% margin.
        const auto c = r.getCentre();
        const float R = r.getWidth() * 0.5f;
        // The shadow radius of 0.94R matches the rim's 1.88R diameter below, and it is drawn first
        // so the rim covers all but its soft spread.
        ellipseShadow (g, c, R * 0.94f, R * 0.05f, 0.5f, R * 0.02f);
        g.setGradientFill (ColourGradient (Colour (0xffff8a30), c.x, c.y - R, Colour (0xffb84600), c.x, c.y + R, false));
        g.fillEllipse (Rectangle<float> (R * 1.88f, R * 1.88f).withCentre (c));
        g.setGradientFill (ColourGradient (Colour (0xff2e2620), c.x, c.y - R, Colour (0xff120e0b), c.x, c.y + R, false));
        // The dark face is 0.2R narrower than the rim, leaving a 0.1R ring of the rim visible all
        // round.
        g.fillEllipse (Rectangle<float> (R * 1.68f, R * 1.68f).withCentre (c));
        const float rr = R * 0.3f;
        // Two reels sit 0.36R left and right of centre and 0.12R above it; the tape path below
        // repeats these offsets, so they must change together.
        for (auto rc : { Point<float> (c.x - R * 0.36f, c.y - R * 0.12f), Point<float> (c.x + R * 0.36f, c.y - R * 0.12f) })
        {
            Path reel;
            // Even-odd filling turns the three spoke circles and the hub circle into holes through
            // which the dark face shows; they do not overlap, since the spoke holes reach only to
            // 0.24rr from the centre and the hub has radius 0.11rr.
            reel.setUsingNonZeroWinding (false);
            reel.addEllipse (Rectangle<float> (2 * rr, 2 * rr).withCentre (rc));
            for (int k = 0; k < 3; ++k)
                reel.addEllipse (Rectangle<float> (rr * 0.62f, rr * 0.62f).withCentre (polar (rc, rr * 0.55f, 120.0f * (float) k)));
            reel.addEllipse (Rectangle<float> (rr * 0.22f, rr * 0.22f).withCentre (rc));
            g.setColour (Colour (0xfff2e8d5));
            g.fillPath (reel);
        }
        // the tape leaving both reels at the bottom, over a guide
        Path tape;
        // The tape starts at the bottom point of each reel (centre plus rr) and meets at a guide
        // point 0.26R below the badge centre, where a dot of the same colour marks the guide.
        tape.startNewSubPath (c.x - R * 0.36f, c.y - R * 0.12f + rr);
        tape.lineTo (c.x, c.y + R * 0.26f);
        tape.lineTo (c.x + R * 0.36f, c.y - R * 0.12f + rr);
        g.setColour (Colour (0xfffb6400));
        g.strokePath (tape, PathStrokeType (R * 0.035f, PathStrokeType::mitered, PathStrokeType::rounded));
        g.fillEllipse (Rectangle<float> (R * 0.09f, R * 0.09f).withCentre ({ c.x, c.y + R * 0.26f }));
        g.setColour (Colour (0xfff2e8d5));
        g.setFont (fontOf (faces.display, R * 0.24f, 0.04f));
        g.drawText ("VAZI DODU", Rectangle<float> (R * 1.4f, R * 0.3f).withCentre ({ c.x, c.y + R * 0.52f }), Justification::centred, false);
    }

    Image drawMarkImage (int size, const Faces& faces)
    {
        Image img (Image::ARGB, size, size, true);
        Graphics g (img);
        // A 2% margin keeps the badge's shadow inside the square.
        drawMark (g, img.getBounds().toFloat().reduced ((float) size * 0.02f), faces);
        return img;
    }

    Image drawIcon (int size, const Faces& faces)
    {
        Image img (Image::ARGB, size, size, true);
        Graphics g (img);
        const auto r = img.getBounds().toFloat().reduced ((float) size * 0.06f);
        // The shadow is drawn before the wood so that only its spread shows around the tile.
        softShadow (g, r, (float) size * 0.18f, (float) size * 0.03f, 0.5f, (float) size * 0.012f);
        Image wood = drawWood (480);
        // The 480-pixel wood tile is scaled by size/700, so at 1024 pixels each repeat spans about
        // 702 pixels.
        g.setFillType (FillType (wood, AffineTransform::scale ((float) size / 700.0f)));
        g.fillRoundedRectangle (r, (float) size * 0.18f);
        // A light-to-dark vertical gradient over the wood gives the tile its top-lit shading.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.12f), 0, r.getY(), Colours::black.withAlpha (0.3f), 0, r.getBottom(), false));
        g.fillRoundedRectangle (r, (float) size * 0.18f);
        g.setColour (Colour (0x60000000));
        // The outline is inset 2 pixels so the 3-pixel stroke stays on the tile.
        g.drawRoundedRectangle (r.reduced (2), (float) size * 0.18f, 3.0f);
        // The mark is inset a further 9% of the tile width on each side.
        drawMark (g, r.reduced (r.getWidth() * 0.09f), faces);
        return img;
    }

    Image drawLogoPlate (const Faces& faces)
    {
        Image img (Image::ARGB, 600, 240, true);
        Graphics g (img);
        Rectangle<float> plate (8, 8, 584, 222);
        softShadow (g, plate, 18, 6, 0.5f, 3);
        // The brushed metal is rendered at the full image size and used with an identity
        // transform, so texture pixels line up one-to-one with the plate.
        Image metal (Image::ARGB, 600, 240, false);
        finishArea (metal, metal.getBounds(), Colour (0xffc8c6c0), Finish::brushed, 0.35f, 900u);
        g.setFillType (FillType (metal, {}));
        g.fillRoundedRectangle (plate, 18);
        bevel (g, plate, 18);
        g.setColour (Colour (0x40000000));
        g.drawRoundedRectangle (plate.reduced (12), 10, 1.2f);
        // Screws go after the bevel and rule so they sit on top of them.
        screwsAt (g, plate, 26, 8.5f, 901u);
        engraved (g, "VAZI DODU", fontOf (faces.display, 88, 0.03f), { 40, 42, 520, 104 }, Justification::centred,
                  Colour (0xff1c1916), Colour (0x90ffffff));
        g.setColour (Colour (0xfffb6400));
        // The orange rule spans 150 to 450, centred on the 600-pixel width.
        g.fillRect (Rectangle<float> (150, 152, 300, 3));
        engraved (g, "MULTITRACK TAPE RECORDER", fontOf (faces.caption, 18, 0.3f), { 40, 160, 520, 28 }, Justification::centred,
                  Colour (0xff2a2622), Colour (0x70ffffff));
        engraved (g, "Orvotech", fontOf (faces.display, 18), { 40, 186, 520, 24 }, Justification::centred,
                  Colour (0xff4a4540), Colour (0x70ffffff));
        return img;
    }

    Image drawNamePlate (const Faces& faces)
    {
        Image img (Image::ARGB, 744, 276, true);
        Graphics g (img);
        Rectangle<float> plate (10, 10, 724, 254);
        softShadow (g, plate, 14, 7, 0.55f, 3);
        Image enamel (Image::ARGB, 744, 276, false);
        finishArea (enamel, enamel.getBounds(), Colour (0xff1e1813), Finish::enamel, 0.5f, 700u);
        g.setFillType (FillType (enamel, {}));
        g.fillRoundedRectangle (plate, 14);
        bevel (g, plate, 14);
        g.setColour (Colour (0xffc9a24a));
        // Two gold rules, inset 14 and 19 pixels, the inner one fainter.
        g.drawRoundedRectangle (plate.reduced (14), 8, 2.0f);
        g.setColour (Colour (0x60c9a24a));
        g.drawRoundedRectangle (plate.reduced (19), 6, 1.0f);
        screwsAt (g, plate, 24, 7.5f, 701u);
        engraved (g, "Orvotech", fontOf (faces.display, 104, 0.02f), { 40, 46, 664, 118 }, Justification::centred,
                  Colour (0xfff2e8d5), Colour (0xa0000000));
        g.setColour (Colour (0xfffb6400));
        // The rule spans 220 to 524, centred on the 744-pixel width.
        g.fillRoundedRectangle (Rectangle<float> (220, 170, 304, 4), 2);
        engraved (g, String (CharPointer_UTF8 ("VAZI DODU  \xc2\xb7  10-TRACK TAPE")), fontOf (faces.caption, 24, 0.25f), { 40, 184, 664, 40 }, Justification::centred,
                  Colour (0xffd9cdb8), Colour (0xa0000000));
        return img;
    }
}
