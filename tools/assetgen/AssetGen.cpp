// Draws the program's embedded pictures (wood texture, product mark and icon, deck plates and
// unit faceplates) with JUCE's software renderer and writes them as PNG files, and writes the
// faceplate layout "controls.json" and "meters.json".
//   vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF
// The faceplate pictures and the two layout documents come from one geometry table
// (FaceplateTable.cpp), so the artwork and the live controls stay in register. Everything is
// seeded: the same sources always give the same pictures.
// The pictures are drawn by family: noise and textures (Textures.cpp), hardware (Hardware.cpp),
// meters (Meters.cpp), faceplates (Faceplates.cpp) and brand art (BrandArt.cpp).
#include "AssetGen.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>

namespace assetgen
{
    //==============================================================================
    // Fonts
    Font fontOf (Typeface::Ptr face, float height, float kerning)
    {
        return Font (FontOptions (face).withHeight (height).withKerningFactor (kerning));
    }

    // Engraved or printed text: a soft light edge below, the text itself on top.
    void engraved (Graphics& g, const String& text, const Font& font, Rectangle<float> r, Justification j,
                   Colour ink, Colour edge)
    {
        g.setFont (font);
        g.setColour (edge);
        g.drawText (text, r.translated (0.0f, 1.2f), j, false);
        g.setColour (ink);
        g.drawText (text, r, j, false);
    }
}

namespace
{
    using namespace assetgen;

    bool writePng (const Image& img, const File& f)
    {
        f.deleteFile();
        FileOutputStream out (f);
        PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (img, out);
    }

    Typeface::Ptr loadFace (const char* path)
    {
        MemoryBlock data;
        if (! File (String::fromUTF8 (path)).loadFileAsData (data))
            return {};
        return Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
}

int main (int argc, char** argv)
{
    using namespace assetgen;

    if (argc < 5)
    {
        std::fprintf (stderr, "usage: vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF\n");
        return 2;
    }
    ScopedJuceInitialiser_GUI init;
    File out (String::fromUTF8 (argv[1]));
    out.createDirectory();
    Faces faces { loadFace (argv[2]), loadFace (argv[3]), loadFace (argv[4]) };
    if (faces.display == nullptr || faces.condensed == nullptr || faces.caption == nullptr)
    {
        std::fprintf (stderr, "could not load the fonts\n");
        return 1;
    }

    int failed = 0;
    auto writeText = [&] (const char* name, const String& text)
    {
        const auto f = out.getChildFile (name);
        if (! f.replaceWithText (text, false, false, nullptr))
        {
            std::fprintf (stderr, "could not write %s\n", name);
            ++failed;
        }
    };
    writeText ("controls.json", faceplates::controlsJson());
    writeText ("meters.json", faceplates::metersJson());

    struct Job { String file; std::function<Image()> draw; };
    std::vector<Job> jobs {
        { "fx_wood.png", [] { return drawWood (480); } },
        { "vazidodu_mark.png", [&] { return drawMarkImage (512, faces); } },
        { "vazidodu_icon.png", [&] { return drawIcon (1024, faces); } },
        { "deck_logo_plate.png", [&] { return drawLogoPlate (faces); } },
        { "deck_nameplate.png", [&] { return drawNamePlate (faces); } },
    };
    for (auto& unit : faceplates::table())
        jobs.push_back ({ String (unit.key) + ".png", [&unit, &faces] { return drawFaceplate (unit, faces); } });

    for (auto& job : jobs)
        if (! writePng (job.draw(), out.getChildFile (job.file)))
        {
            std::fprintf (stderr, "could not write %s\n", job.file.toRawUTF8());
            ++failed;
        }
    return failed == 0 ? 0 : 1;
}
