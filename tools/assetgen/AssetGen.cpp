// Draws the program's embedded pictures (wood texture, product mark and icon, deck plates and
// unit faceplates) with JUCE's software renderer and writes them as PNG files.
//   vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

namespace
{
    struct Picture { const char* file; int w, h; };

    bool writePng (const juce::Image& img, const juce::File& f)
    {
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (img, out);
    }

    juce::Image plain (int w, int h, juce::Colour c, const juce::String& text, juce::Typeface::Ptr face)
    {
        juce::Image img (juce::Image::ARGB, w, h, true);
        juce::Graphics g (img);
        g.fillAll (c);
        g.setColour (c.contrasting (0.8f));
        g.setFont (juce::Font (juce::FontOptions (face).withHeight ((float) h * 0.3f)));
        g.drawText (text, img.getBounds(), juce::Justification::centred);
        return img;
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf (stderr, "usage: vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    juce::File out (juce::String::fromUTF8 (argv[1]));
    out.createDirectory();
    juce::MemoryBlock fontData;
    juce::File (juce::String::fromUTF8 (argv[2])).loadFileAsData (fontData);
    auto face = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    const Picture pics[] = {
        { "fx_wood.png", 480, 480 },       { "vazidodu_mark.png", 512, 512 },
        { "vazidodu_icon.png", 1024, 1024 }, { "deck_logo_plate.png", 600, 240 },
        { "deck_nameplate.png", 744, 276 }, { "orvostressor.png", 1600, 274 },
        { "clasko.png", 1600, 489 },       { "zendra.png", 1600, 1094 },
        { "tavik.png", 1600, 489 },        { "redolo.png", 1600, 274 },
        { "preamp.png", 1600, 238 },       { "spoolix.png", 1600, 586 },
        { "dimension.png", 1600, 238 },    { "sibbit.png", 1600, 238 },
        { "spring.png", 1600, 238 },
    };
    for (auto& p : pics)
    {
        auto name = juce::String (p.file).upToFirstOccurrenceOf (".", false, false).toUpperCase();
        if (! writePng (plain (p.w, p.h, juce::Colour (0xff3a3430), name, face), out.getChildFile (p.file)))
        {
            fprintf (stderr, "could not write %s\n", p.file);
            return 1;
        }
    }
    return 0;
}
