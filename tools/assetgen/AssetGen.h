#pragma once
// What the picture generator's parts share: the seeded textures, the fonts, the hardware the
// faceplates are built from, the meters, and the pictures each part draws. Everything is drawn
// with JUCE's software renderer and seeded, so the same sources always give the same pictures.
#include "FaceplateTable.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace assetgen
{
    using namespace juce;

    //==============================================================================
    // Noise and textures (Textures.cpp)
    // A seeded random value in 0..1 for a pixel.
    float rnd (int x, int y, uint32 seed);

    // Fills an area pixel by pixel: f (x, y) returns the colour of that pixel.
    template <typename F>
    void fillPixels (Image& img, Rectangle<int> area, F&& f)
    {
        area = area.getIntersection (img.getBounds());
        Image::BitmapData bd (img, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              Image::BitmapData::readWrite);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                bd.setPixelColour (x, y, f (x + area.getX(), y + area.getY()));
    }

    enum class Finish { brushed, enamel, hammered, anodised };

    // Fills an area with a surface finish of the base colour, amount its depth.
    void finishArea (Image& img, Rectangle<int> area, Colour base, Finish f, float amount, uint32 seed);

    // Wood: growth rings running along x (or along y when vertical), distorted by noise.
    // With tile > 0 the pattern repeats every tile pixels in both directions.
    Colour woodPixel (int x, int y, uint32 seed, int tile, bool vertical);

    // Wood texture, seamless in both directions.
    Image drawWood (int size);

    //==============================================================================
    // Fonts and printing (AssetGen.cpp)
    struct Faces
    {
        Typeface::Ptr display, condensed, caption;
    };

    Font fontOf (Typeface::Ptr face, float height, float kerning = 0.0f);

    // Engraved or printed text: a soft light edge below, the text itself on top.
    void engraved (Graphics& g, const String& text, const Font& font, Rectangle<float> r, Justification j,
                   Colour ink, Colour edge);

    //==============================================================================
    // Hardware (Hardware.cpp)
    void softShadow (Graphics& g, Rectangle<float> r, float corner, float spread, float strength, float dy);
    void ellipseShadow (Graphics& g, Point<float> c, float r, float spread, float strength, float dy);
    void screw (Graphics& g, Point<float> c, float r, uint32 seed);
    // Rack ear with an oblong mounting slot and its screw.
    void rackEar (Image& img, Graphics& g, Rectangle<int> ear, Colour base, Finish f, uint32 seed);
    // Panel outline: light top edge, dark bottom edge.
    void bevel (Graphics& g, Rectangle<float> r, float corner);
    Point<float> polar (Point<float> c, float radius, float degrees);

    struct KnobLook
    {
        Colour skirt, cap, tick;
        bool fluted = true;
    };

    // The scale around a knob: n ticks from a0 to a1, every 'major' tick longer.
    void knobScale (Graphics& g, Point<float> c, float r, float a0, float a1, int n, int major, Colour tick);
    // A knob body without pointer: the live control draws the pointer over it.
    void knob (Graphics& g, Point<float> c, float r, const KnobLook& look);
    // A lamp lens in a chrome bezel, unlit (the live control lights it).
    void lampBezel (Graphics& g, Point<float> c, float r, Colour lens, bool jewel);
    // An illuminated rocker: the lamp's lens sits in the upper half of the rocker.
    void rocker (Graphics& g, Rectangle<float> r);
    // A toggle paddle in its frame, lever at rest.
    void paddle (Graphics& g, Rectangle<float> r, Colour panel);
    // The lens of a paddle's lamp.
    void paddleLens (Graphics& g, Point<float> c, float r, Colour lens);
    // One key of a bank with its legend; the position the unit rests in is lit.
    void bankButton (Graphics& g, Rectangle<float> r, Colour face, bool lit, Colour litColour, const String& text, const Font& font);
    // Legends round a knob: text centred at the radius, one per position from a0 to a1.
    void scaleLegends (Graphics& g, Point<float> c, float radius, float a0, float a1, const std::vector<const char*>& legends,
                       const Font& font, Colour ink);

    //==============================================================================
    // Meters (Meters.cpp)
    void vuMeter (Graphics& g, const faceplates::Meter& m, const Faces& faces, Colour bezel);
    // A bar-graph display window with its unlit segments and a dB scale.
    void barMeter (Graphics& g, const faceplates::Meter& m, const Faces& faces, Colour segment);

    //==============================================================================
    // Faceplates, drawn from the geometry table (Faceplates.cpp)
    void screwsAt (Graphics& g, Rectangle<float> r, float inset, float radius, uint32 seed);
    Image drawFaceplate (const faceplates::Unit& u, const Faces& faces);

    //==============================================================================
    // Brand art: the product mark and icon, the deck's plates (BrandArt.cpp)
    Image drawMarkImage (int size, const Faces& faces);
    Image drawIcon (int size, const Faces& faces);
    Image drawLogoPlate (const Faces& faces);
    Image drawNamePlate (const Faces& faces);
}
