// The ten unit faceplates, drawn from the geometry table so that the printed hardware sits
// exactly under the live controls.
#include "AssetGen.h"

#include <cmath>
#include <optional>

namespace assetgen
{
    //==============================================================================
    // Faceplates, drawn from the geometry table
    struct Style
    {
        // The panel's base colour. The same colour is passed to paddle and, darkened halfway to
        // black, used for the VU meter window.
        Colour panel;
        Finish finish;
        // How strongly finishArea applies the finish texture to the panel.
        float finishAmount;
        Colour ink, edge;
        KnobLook knob;
        // Aggregate assignment in drawFaceplate resets both flags to false, so each branch that
        // wants cheeks or ears sets them after assigning.
        bool woodCheeks = false, rackEars = false;
    };

    // Where the legends of knobs and switches go and in what colour.
    struct Legends
    {
        Colour ink, edge;
        std::optional<float> row;   // all labels on one line (a legend strip) instead of under each control
    };

    static Colour colourOf (const char* text)
    {
        // The hex colour is given full alpha by dropping '#' and prefixing "ff": a table colour
        // "#rrggbb" is parsed as 0xffrrggbb.
        return Colour ((uint32) ("ff" + String (text).removeCharacters ("#")).getHexValue32());
    }

    // Knobs, keys, switches and lamps of one unit, as hardware under the live controls, with
    // their printed legends.
    static void drawControls (Graphics& g, const faceplates::Unit& u, const Style& st, Colour buttonFace, const Faces& faces,
                       const Legends& legends)
    {
        auto label = [&] (const char* text, Point<float> centre, float height)
        {
            // When a legend row is set, every label is moved onto that y and only its x follows
            // the control.
            const Point<float> at (centre.x, legends.row ? *legends.row : centre.y);
            // The text box is twelve times the text height wide and 1.3 times high, centred on the
            // chosen point.
            engraved (g, text, fontOf (faces.caption, height, 0.12f), Rectangle<float> (height * 12.0f, height * 1.3f).withCentre (at),
                      Justification::centred, legends.ink, legends.edge);
        };

        auto drawKnob = [&] (const faceplates::Knob& k, float a0, float a1)
        {
            const Point<float> c (k.cx, k.cy);
            const float r = k.r;
            const int n = (int) k.legends.size();
            // For the clasko knobs with r 50, this gives tickEnd 72, legendH 21 and labelH 25.
            // legendH and labelH are clamped so very small or very large knobs keep readable text.
            const float tickEnd = r * 1.3f + 7.0f;
            const float legendH = jlimit (18.0f, 26.0f, r * 0.42f), labelH = jlimit (22.0f, 32.0f, r * 0.5f);
            // A stepped knob gets exactly one tick per legend. A free knob with legends gets (n −
            // 1) × sub + 1 ticks: six legends give sub 2 and 11 ticks, two legends sub 10 and 11
            // ticks, four legends sub 3 and 10 ticks. A knob without legends gets 21 ticks with 5
            // as the second count.
            if (k.stepped && n > 1)
                knobScale (g, c, r, a0, a1, n, 1, st.ink);
            else if (n > 1)
            {
                const int sub = jmax (1, (int) std::lround (10.0 / (n - 1)));
                knobScale (g, c, r, a0, a1, (n - 1) * sub + 1, sub, st.ink);
            }
            else
                knobScale (g, c, r, a0, a1, 21, 5, st.ink);
            // The legends sit on a circle 0.85 legendH beyond the tick ends, along the same a0 to
            // a1 arc as the ticks.
            if (n > 0)
                scaleLegends (g, c, tickEnd + legendH * 0.85f, a0, a1, k.legends, fontOf (faces.caption, legendH), st.ink.withAlpha (0.85f));
            knob (g, c, r, st.knob);
            // The label drops below the ticks, and also below the legend band when there is one.
            // For a clasko knob at cy 335 the label centre is 335 + 72 + 12.6 + 18.75 = 438.35.
            label (k.label, { c.x, c.y + tickEnd + (n > 0 ? legendH * 0.6f : 0.0f) + labelH * 0.75f }, labelH);
        };

        // Free knobs fall back to the shared 225 to 495 sweep. Rotary switches fall back to 0 to
        // 270 unless they carry their own angles, as tavik's ratio switch does.
        for (auto& k : u.knobs)
            drawKnob (k, k.a0.value_or (faceplates::knobA0), k.a1.value_or (faceplates::knobA1));
        for (auto& k : u.rotarySwitches)
            drawKnob (k, k.a0.value_or (0.0f), k.a1.value_or (270.0f));

        auto drawBank = [&] (const faceplates::Bank& bank)
        {
            const Colour on = colourOf (bank.onColor);
            Rectangle<float> extent;
            for (auto& b : bank.buttons)
            {
                // With a shared row, only the button's x comes from the button; y, w and h come
                // from the row.
                const auto r = bank.row ? Rectangle<float> (b.x, bank.row->y, bank.row->w, bank.row->h) : Rectangle<float> (b.x, b.y, b.w, b.h);
                // extent starts empty and grows into the union of every key, which places the
                // bank's title.
                extent = extent.isEmpty() ? r : extent.getUnion (r);
                // The index is the button's position in the vector, so the key at position rest is
                // drawn lit. A rest outside the range lights none.
                const int index = (int) (&b - bank.buttons.data());
                bankButton (g, r, buttonFace, index == bank.rest, on, b.label,
                            fontOf (faces.caption, jlimit (14.0f, 26.0f, r.getHeight() * 0.42f), 0.08f));
            }
            // The title is centred over the keys' union, 12 above its top. For zendra's 64-high
            // keys, titleH clamps to 28.
            const float titleH = jlimit (22.0f, 28.0f, extent.getHeight() * 0.5f);
            engraved (g, bank.label, fontOf (faces.caption, titleH, 0.2f),
                      Rectangle<float> (extent.getWidth() + 200.0f, titleH * 1.3f).withCentre ({ extent.getCentreX(), extent.getY() - 12.0f - titleH * 0.65f }),
                      Justification::centred, st.ink, st.edge);
        };
        if (u.buttonBank)
            drawBank (*u.buttonBank);
        for (auto& b : u.buttonBanks)
            drawBank (b);

        for (auto& s : u.switches)
        {
            const String type (s.type);
            // A paddle is drawn only when it has a rect. Its lens sits 0.14 of the height down
            // with a radius of a quarter of the width, and its label goes 26 below the bottom.
            if (type == "paddle" && s.rect)
            {
                const Rectangle<float> r (s.rect->x, s.rect->y, s.rect->w, s.rect->h);
                paddle (g, r, st.panel);
                if (s.lamp)
                    paddleLens (g, { r.getCentreX(), r.getY() + 0.14f * r.getHeight() }, r.getWidth() * 0.25f, colourOf (s.lamp->onColor));
                label (s.label, { r.getCentreX(), r.getBottom() + 26.0f }, 24.0f);
                continue;
            }
            // Apart from paddles, a switch without a lamp draws nothing at all, label included.
            if (! s.lamp)
                continue;
            const Point<float> c (s.lamp->cx, s.lamp->cy);
            // The lamp radius is never drawn below 6.
            const float r = jmax (6.0f, s.lamp->r);
            // A rocker with a body gets the body, a plain bezel over its lamp, and its label 22
            // above the body instead of below the lamp.
            if (type.contains ("rocker") && s.rect)
            {
                const Rectangle<float> body (s.rect->x, s.rect->y, s.rect->w, s.rect->h);
                rocker (g, body);
                lampBezel (g, c, r, colourOf (s.lamp->onColor), false);
                label (s.label, { body.getCentreX(), body.getY() - 22.0f }, 22.0f);
                continue;
            }
            // Only "jewel" gets the jewel bezel; every other type that reaches here, bat+lamp
            // included, gets the plain one.
            lampBezel (g, c, r, colourOf (s.lamp->onColor), type == "jewel");
            const float h = jlimit (20.0f, 28.0f, r * 0.9f);
            // The label sits below the bezel. For tavik's lamp with r 14, h clamps up to 20,
            // giving a centre y of 370 + 19.6 + 10 + 12 = 411.6.
            label (s.label, { c.x, c.y + 1.4f * r + 10.0f + h * 0.6f }, h);
        }
    }


    static void maker (Graphics& g, const Faces& faces, Rectangle<float> r, Colour ink, Colour edge, Justification j)
    {
        // The maker's name is set in the display face at the full height of r.
        engraved (g, "Orvotech", fontOf (faces.display, r.getHeight()), r, j, ink, edge);
    }

    void screwsAt (Graphics& g, Rectangle<float> r, float inset, float radius, uint32 seed)
    {
        // The four screws are inset equally from each corner of r, each drawn with the same seed.
        for (auto p : { Point<float> (r.getX() + inset, r.getY() + inset), Point<float> (r.getRight() - inset, r.getY() + inset),
                        Point<float> (r.getX() + inset, r.getBottom() - inset), Point<float> (r.getRight() - inset, r.getBottom() - inset) })
            screw (g, p, radius, seed);
    }

    Image drawFaceplate (const faceplates::Unit& u, const Faces& faces)
    {
        // The drawing happens in the layout space, 1600 by cropHeight, so table coordinates map
        // one to one onto pixels before any final rescale.
        const int W = 1600, H = u.cropHeight;
        const String key (u.key);
        // The seed comes from the key's hash, so each unit's textures come out the same on every
        // run and differ between units.
        const uint32 seed = (uint32) key.hashCode();

        Style st;
        Colour buttonFace (0xff2a2826);
        String name = key.toUpperCase(), subtitle;
        Typeface::Ptr nameFace = faces.condensed;

        if (key == "orvostressor")
        {
            // Aggregate assignment builds a fresh Style, so fields not listed (the cheek and ear
            // flags) return to false in every branch.
            st = { Colour (0xff222224), Finish::brushed, 0.55f, Colour (0xffd8d6d0), Colour (0x90000000),
                   { Colour (0xffb4b4b0), Colour (0xff1e1e20), Colour (0xffd8d6d0) } };
            subtitle = "FET LIMITING AMPLIFIER";
        }
        else if (key == "clasko")
        {
            st = { Colour (0xff414850), Finish::enamel, 0.45f, Colour (0xffe6e3dc), Colour (0x80000000),
                   { Colour (0xff5a6068), Colour (0xff2c3034), Colour (0xffe6e3dc) } };
            subtitle = "STEREO BUS COMPRESSOR";
            nameFace = faces.caption;
        }
        else if (key == "zendra")
        {
            st = { Colour (0xff1b1c1f), Finish::anodised, 0.6f, Colour (0xffcfc9c0), Colour (0x90000000),
                   { Colour (0xff3a3b3f), Colour (0xff151618), Colour (0xffcfc9c0) } };
            subtitle = "TRUE-PEAK LIMITER";
            nameFace = faces.display;
            buttonFace = Colour (0xff26272a);
        }
        else if (key == "tavik")
        {
            st = { Colour (0xffb4b6b4), Finish::hammered, 0.26f, Colour (0xff1d1c1a), Colour (0x60ffffff),
                   { Colour (0xff1b1a19), Colour (0xff242322), Colour (0xff1d1c1a) } };
            subtitle = "OPTICAL LEVELING AMPLIFIER";
        }
        else if (key == "redolo")
        {
            st = { Colour (0xffd6ccb0), Finish::enamel, 0.5f, Colour (0xff2a3a2c), Colour (0x60ffffff),
                   { Colour (0xff2f3d31), Colour (0xff1c241d), Colour (0xff2a3a2c) } };
            st.woodCheeks = true;
            subtitle = "TAPE ECHO";
            nameFace = faces.display;
        }
        else if (key == "preamp")
        {
            st = { Colour (0xff5b1f1b), Finish::enamel, 0.5f, Colour (0xffeadfc8), Colour (0x90000000),
                   { Colour (0xff1d1b19), Colour (0xff2a2624), Colour (0xffeadfc8) } };
            st.rackEars = true;
            subtitle = "TRANSFORMER PREAMPLIFIER";
        }
        else if (key == "spoolix")
        {
            st = { Colour (0xff857055), Finish::brushed, 0.4f, Colour (0xfff1e4c8), Colour (0x90000000),
                   { Colour (0xff222020), Colour (0xff2e2a28), Colour (0xfff1e4c8) } };
            st.woodCheeks = true;
            subtitle = "TAPE SATURATOR";
            nameFace = faces.display;
        }
        else if (key == "dimension")
        {
            st = { Colour (0xff27445e), Finish::enamel, 0.5f, Colour (0xffe3e8ee), Colour (0x90000000),
                   { Colour (0xffb8bcc0), Colour (0xff202428), Colour (0xffe3e8ee) } };
            st.rackEars = true;
            subtitle = "STEREO DIMENSION CHORUS";
        }
        else if (key == "sibbit")
        {
            st = { Colour (0xffc9c4b8), Finish::hammered, 0.22f, Colour (0xff232220), Colour (0x60ffffff),
                   { Colour (0xff1d1c1b), Colour (0xff2a2928), Colour (0xff232220) } };
            st.rackEars = true;
            name = "SIBBIT";
            subtitle = "DE-ESSER";
        }
        else   // spring
        {
            st = { Colour (0xff2c3a30), Finish::enamel, 0.5f, Colour (0xffe2dcc8), Colour (0x90000000),
                   { Colour (0xff6b6258), Colour (0xff1f1d1a), Colour (0xffe2dcc8) } };
            st.woodCheeks = true;
            name = "SPRING";
            subtitle = "REVERBERATION UNIT";
            nameFace = faces.display;
        }

        // The image starts fully transparent, so anything outside the panel, cheeks and ears stays
        // clear.
        Image img (Image::ARGB, W, H, true);
        Graphics g (img);
        // The panel is narrowed by the cheek or ear width on each side. On a rack plate it runs
        // from x 58 to 1542.
        const int cheek = st.woodCheeks ? 64 : 0, ear = st.rackEars ? 58 : 0;
        auto panel = Rectangle<int> (0, 0, W, H).reduced (cheek + ear, 0);
        finishArea (img, panel, st.panel, st.finish, st.finishAmount, seed);
        if (st.woodCheeks)
            for (auto c : { Rectangle<int> (0, 0, cheek, H), Rectangle<int> (W - cheek, 0, cheek, H) })
            {
                fillPixels (img, c, [&] (int x, int y) { return woodPixel (x, y, seed + 77, 0, true); });
                // Two gradients shade each cheek: the outer half darkens toward its outer edge and
                // the inner half toward its inner edge, with a faint highlight line a third of the
                // way across.
                g.setGradientFill (ColourGradient (Colour (0x50000000), (float) c.getX(), 0, Colour (0x00000000), (float) c.getCentreX(), 0, false));
                g.fillRect (c.withWidth (cheek / 2));
                g.setGradientFill (ColourGradient (Colour (0x00000000), (float) c.getCentreX(), 0, Colour (0x60000000), (float) c.getRight(), 0, false));
                g.fillRect (c.withTrimmedLeft (cheek / 2));
                g.setColour (Colour (0x30ffffff));
                g.drawVerticalLine (c.getX() + cheek / 3, 0.0f, (float) H);
            }
        if (st.rackEars)
        {
            // Distinct seeds keep the two ears from repeating the same texture.
            rackEar (img, g, { 0, 0, ear, H }, st.panel, st.finish, seed + 11);
            rackEar (img, g, { W - ear, 0, ear, H }, st.panel, st.finish, seed + 12);
        }
        // light falling from above, and the panel's edges
        const auto pf = panel.toFloat();
        // The light gradient, bevel and screws cover the panel only, not the cheeks or ears.
        // Screws are left off when rack ears are present.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.07f), 0, 0, Colours::black.withAlpha (0.12f), 0, (float) H, false));
        g.fillRect (pf);
        bevel (g, pf, 2.0f);
        if (! st.rackEars)
            screwsAt (g, pf, 22.0f, 9.0f, seed);

        const Colour ink = st.ink, edge = st.edge;
        // name block, per unit
        auto nameBlock = [&] (Rectangle<float> r, float nameH, bool withMaker)
        {
            // r is taken by value, so each removeFromTop carves the next row out of a local copy.
            // For orvostressor's nameH of 62 the rows are 65.1, 26.04 and 31 high.
            engraved (g, name, fontOf (nameFace, nameH, 0.06f), r.removeFromTop (nameH * 1.05f), Justification::left, ink, edge);
            engraved (g, subtitle, fontOf (faces.caption, jmax (13.0f, nameH * 0.3f), 0.18f), r.removeFromTop (nameH * 0.42f),
                      Justification::left, ink.withAlpha (0.8f), edge);
            if (withMaker)
                maker (g, faces, r.removeFromTop (nameH * 0.5f).withTrimmedTop (nameH * 0.08f), ink.withAlpha (0.9f), edge, Justification::left);
        };

        if (key == "orvostressor")
        {
            nameBlock ({ 50, 58, 310, 170 }, 62, true);
            g.setColour (ink.withAlpha (0.35f));
            g.drawLine (362, 40, 362, (float) H - 40, 1.2f);
            g.drawLine (1100, 40, 1100, (float) H - 40, 1.2f);
        }
        else if (key == "clasko")
        {
            nameBlock ({ 80, 50, 480, 200 }, 84, false);
            maker (g, faces, { 1160, 70, 360, 60 }, ink, edge, Justification::right);
            g.setColour (ink.withAlpha (0.3f));
            g.drawLine (60, 226, 1540, 226, 1.5f);
        }
        else if (key == "zendra")
        {
            // header band
            g.setColour (Colour (0xff101113));
            // zendra draws its name and subtitle straight into a header band instead of using
            // nameBlock.
            g.fillRect (Rectangle<float> (40, 36, (float) W - 80, 130));
            g.setColour (Colour (0xffff5a44));
            g.fillRect (Rectangle<float> (40, 164, (float) W - 80, 3));
            engraved (g, "ZENDRA", fontOf (faces.display, 92, 0.08f), { 80, 46, 700, 110 }, Justification::centredLeft, Colour (0xfff2ece4), Colour (0x90000000));
            engraved (g, subtitle, fontOf (faces.caption, 26, 0.25f), { 520, 46, 600, 110 }, Justification::centredLeft, Colour (0xffff5a44), Colour (0x90000000));
            maker (g, faces, { 1160, 70, 360, 60 }, Colour (0xffcfc9c0), edge, Justification::right);
            // display window behind the bar meters
            Rectangle<float> win (60, 196, (float) W - 120, 280);
            softShadow (g, win, 10, 6, 0.6f, 2);
            g.setColour (Colour (0xff08090a));
            g.fillRoundedRectangle (win, 10);
            g.setColour (Colour (0x30ffffff));
            g.drawRoundedRectangle (win.reduced (1), 10, 1.2f);
            // The bar meters are drawn before the glass highlight so the sheen lies over them, and
            // the highlight covers only the window's top half.
            for (auto& m : u.meters)
                barMeter (g, m, faces, Colour (0xffff5a44));
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.08f), 0, win.getY(), Colours::white.withAlpha (0.0f), 0, win.getCentreY(), false));
            g.fillRoundedRectangle (win.withTrimmedBottom (win.getHeight() * 0.5f), 10);
            // section lines
            g.setColour (ink.withAlpha (0.25f));
            // The two vertical lines fall between the three key banks, whose keys span 100 to 616,
            // 700 to 1130 and 1196 to 1500.
            g.drawLine (60, 858, (float) W - 60, 858, 1.2f);
            g.drawLine (658, 880, 658, 1010, 1.2f);
            g.drawLine (1163, 880, 1163, 1010, 1.2f);
        }
        else if (key == "tavik")
        {
            nameBlock ({ 60, 36, 440, 150 }, 70, false);
            maker (g, faces, { 1180, 50, 360, 56 }, ink, edge, Justification::right);
        }
        else if (key == "redolo")
        {
            g.setColour (Colour (0xff2f4a36));
            // The strip runs between the cheeks, from y 214 to 240. Its centre, 227, is the legend
            // row set for redolo below. A thin rule sits just above it.
            g.fillRect (Rectangle<float> ((float) cheek, 214, (float) (W - 2 * cheek), 26));
            g.setColour (Colour (0xffc9a24a));
            g.fillRect (Rectangle<float> ((float) cheek, 210, (float) (W - 2 * cheek), 3));
            nameBlock ({ 110, 48, 360, 160 }, 76, true);
            // tape window: two small spools behind glass
            Rectangle<float> win (1380, 60, 130, 130);
            g.setColour (Colour (0xff15130f));
            g.fillRoundedRectangle (win, 10);
            for (auto c : { Point<float> (1420, 110), Point<float> (1472, 140) })
            {
                g.setColour (Colour (0xff3a2e22));
                g.fillEllipse (Rectangle<float> (44, 44).withCentre (c));
                g.setColour (Colour (0xff8a8078));
                g.drawEllipse (Rectangle<float> (44, 44).withCentre (c), 2);
                g.fillEllipse (Rectangle<float> (10, 10).withCentre (c));
            }
            // A white-to-clear sheen over the window's upper half gives the glass over the spools.
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.25f), win.getX(), win.getY(), Colours::white.withAlpha (0.0f), win.getX(), win.getCentreY(), false));
            g.fillRoundedRectangle (win, 10);
        }
        else if (key == "spoolix")
        {
            nameBlock ({ 100, 36, 520, 120 }, 78, false);
            maker (g, faces, { 1120, 44, 380, 60 }, ink, edge, Justification::right);
            // reel window
            Rectangle<float> win (480, 150, 640, 290);
            softShadow (g, win, 14, 8, 0.7f, 3);
            g.setColour (Colour (0xff121110));
            g.fillRoundedRectangle (win, 14);
            for (auto c : { Point<float> (640, 295), Point<float> (960, 295) })
            {
                const float rr = 104;
                g.setColour (Colour (0xff4a3b2c));
                g.fillEllipse (Rectangle<float> (rr * 1.7f, rr * 1.7f).withCentre (c));    // wound tape
                g.setGradientFill (ColourGradient (Colour (0xffd9d6d0), c.x, c.y - rr, Colour (0xff77746e), c.x, c.y + rr, false));
                Path flange;
                flange.addEllipse (Rectangle<float> (2 * rr, 2 * rr).withCentre (c));
                // Even-odd filling makes the three smaller ellipses cut holes in the flange disc.
                // Their centres sit 0.55 of the reel radius out, 120 degrees apart.
                flange.setUsingNonZeroWinding (false);
                for (int k = 0; k < 3; ++k)
                {
                    const float a = 120.0f * (float) k;
                    flange.addEllipse (Rectangle<float> (rr * 0.7f, rr * 0.7f).withCentre (polar (c, rr * 0.55f, a)));
                }
                g.fillPath (flange);
                g.setColour (Colour (0xff2a2826));
                // Two concentric discs at 0.32 and 0.14 of the reel radius form the hub over the
                // flange.
                g.fillEllipse (Rectangle<float> (rr * 0.32f, rr * 0.32f).withCentre (c));
                g.setColour (Colour (0xffb0aca4));
                g.fillEllipse (Rectangle<float> (rr * 0.14f, rr * 0.14f).withCentre (c));
            }
            g.setColour (Colour (0xff3a2e22));
            g.drawLine (560, 400, 1040, 400, 3);
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), win.getX(), win.getY(), Colours::white.withAlpha (0.0f), win.getX(), win.getCentreY(), false));
            g.fillRoundedRectangle (win, 14);
            g.setColour (Colour (0x50ffffff));
            g.drawRoundedRectangle (win.reduced (1), 14, 1.5f);
        }
        else   // the one-unit rack plates
        {
            // The name block starts 50 past the cheek or ear: x 114 on spring, which has cheeks,
            // and 108 on the plates with ears.
            nameBlock ({ (float) (cheek + ear) + 50, 52, 420, 150 }, 74, false);
            // The maker box is 40 wider on the plates without wood cheeks.
            maker (g, faces, { 1200, 92, 240 + (float) (st.woodCheeks ? 0 : 40), 54 }, ink, edge, Justification::right);
            g.setColour (ink.withAlpha (0.3f));
            g.drawLine (520, 40, 520, (float) H - 40, 1.2f);
            if (key == "spring")
            {
                // a spring tank glimpsed through a slot
                Rectangle<float> slot (1230, 168, 210, 26);
                g.setColour (Colour (0xff0e0d0c));
                g.fillRoundedRectangle (slot, 6);
                g.setColour (Colour (0xffa8a49c));
                // Narrow upright ellipses every 5 units across the slot, 6 in from each end, draw
                // the spring's coils.
                for (float x = slot.getX() + 6; x < slot.getRight() - 6; x += 5)
                    g.drawEllipse (x, slot.getY() + 5, 6, slot.getHeight() - 10, 1.1f);
            }
        }

        // meters from meters.json (zendra's bars are drawn with its display)
        if (key != "zendra")
            for (auto& m : u.meters)
                if (String (m.kind) == "vu")
                    vuMeter (g, m, faces, st.panel.interpolatedWith (Colours::black, 0.5f));

        // By default legends go under each control in the style's ink.
        Legends legends { ink, edge, std::nullopt };
        if (key == "redolo")   // printed on the green strip under the knobs
            legends = { Colour (0xffeadfc4), Colour (0x90000000), 227.0f };
        // The controls are drawn last so they lie over the meters, strips and windows.
        drawControls (g, u, st, buttonFace, faces, legends);

        // Only the height changes. For spoolix the 1600 by 485 drawing is stretched to 1600 by
        // 586, while every control still lines up with the layout space the JSON uses.
        if (u.imageHeight != H)   // the layout space is shown stretched to the picture's height
            return img.rescaled (W, u.imageHeight, Graphics::highResamplingQuality);
        return img;
    }
}
