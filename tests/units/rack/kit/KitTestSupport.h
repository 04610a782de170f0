/*
 * Holds the helpers shared by the kit's GUI tests. A stub processor with stereo buses keeps, in
 * its state tree, one bool, several 0..1 floats with custom texts, one float with JUCE's default
 * text, and a three-item choice. A listener records what one parameter reports to the host.
 * Builders make mouse events and clicks that are handed straight to a component's handlers. A
 * cached-image hook counts repaint requests, and pixel tools paint into images, compare colours
 * and images, and save PNGs to the artefact folder.
 */
#pragma once
// Shared pieces of the rack kit tests: a small unit with the kinds of parameters the kit binds
// to, synthetic mouse events, a repaint counter, colour comparison and artefact writing.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

#include "units/ParameterMakers.h"
#include "support/StubProcessor.h"
#include "support/TestSupport.h"

namespace kittest
{
    // Reads raw bytes as UTF-8, for literals holding non-ASCII characters.
    inline juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // Adapts a one-argument value-to-text function to JUCE's two-argument form, ignoring the
    // maximum length, and adds the label.
    inline juce::AudioParameterFloatAttributes textAttributes (std::function<juce::String (float)> toText,
                                                               const juce::String& label = {})
    {
        return juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([toText] (float v, int) { return toText (v); });
    }

    // A unit with every kind of parameter the kit binds to; all float parameters are normalised.
    class KitProcessor final : public vzdtest::StubProcessor
    {
    public:
        // The state is built after the buses in the initialiser list, so every parameter exists
        // once the constructor returns.
        KitProcessor()
            : vzdtest::StubProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
              state (*this, nullptr, "KIT", layout())
        {
        }

        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            // All floats share the range 0..1 in 0.0001 steps, so a real value equals its
            // normalised value.
            const juce::NormalisableRange<float> unit (0.0f, 1.0f, 0.0001f);
            l.add (makeBoolParameter ({ "in", 1 }, "In", true));
            // Drive reads as a whole percentage: the default 0.3 shows '30 %'.
            l.add (makeFloatParameterWithText ({ "drive", 1 }, "Drive", unit, 0.3f,
                                               textAttributes ([] (float v) { return juce::String ((int) std::round (100.0f * v)) + " %"; }, "%")));
            l.add (makeFloatParameterWithText ({ "gain", 1 }, "Gain", unit, 0.5f,
                                               textAttributes ([] (float v)
                                               {
                                                   // -24..+24 dB over 0..1, with a plus sign only above
                                                   // zero: 0.5 shows '0.0' and 0.7 shows '+9.6'.
                                                   const float dB = -24.0f + 48.0f * v;
                                                   return (dB > 0.0f ? "+" : "") + juce::String (dB, 1);
                                               }, "dB")));
            // 1..5 kHz with the unit inside the text itself: 0.5 shows '3.0 kHz'.
            l.add (makeFloatParameterWithText ({ "freq", 1 }, "Freq", unit, 0.5f,
                                               textAttributes ([] (float v) { return juce::String (1.0f + 4.0f * v, 1) + " kHz"; })));
            // Two texts split at 0.5, the upper one two words long.
            l.add (makeFloatParameterWithText ({ "tone", 1 }, "Tone", unit, 0.5f,
                                               textAttributes ([] (float v) { return v < 0.5f ? juce::String ("Dark") : juce::String ("Bright side"); })));
            // Default attributes, so this parameter falls back on JUCE's own value text.
            l.add (makeFloatParameterWithText ({ "half", 1 }, "Half", unit, 0.5f, juce::AudioParameterFloatAttributes()));
            // Three choices starting at AIR; a normalised 1.0 selects the third.
            l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                 juce::StringArray { "AIR", "TUBE", "BOTH" }, 0));
            return l;
        }

        juce::RangedAudioParameter* param (const char* id) { return state.getParameter (id); }
        float value (const char* id) { return param (id)->getValue(); }
        // Sets a normalised value and notifies the host, as automation would; the tests pump the
        // message loop before any bound widget shows the change.
        void setNormalised (const char* id, float v) { param (id)->setValueNotifyingHost (v); }

        const juce::String getName() const override { return "Kit"; }

        juce::AudioProcessorValueTreeState state;
    };

    // Counts gestures and values that reach the host from a parameter.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // Registers in the constructor and unregisters in the destructor, so a log must not
        // outlive its parameter.
        explicit GestureLog (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
        ~GestureLog() override { param.removeListener (this); }
        // Appends every normalised value reported to listeners, in order.
        void parameterValueChanged (int, float v) override { values.add (v); }
        // Counts starts and ends apart, so a test can check that they pair up.
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        juce::AudioProcessorParameter& param;
        juce::Array<float> values;
        int begins = 0, ends = 0;
    };

    // Both timestamps are now. pos != downPos marks the event as dragged since the press, and the
    // source is the desktop's main mouse.
    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                        juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPos, now, clicks, pos != downPos);
    }

    inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

    // A press at one point and a release at another, as JUCE delivers them to one component.
    inline void click (juce::Component& c, juce::Point<float> down, juce::Point<float> up)
    {
        // The release carries no buttons, because the button is already up when mouseUp arrives;
        // the press point stays the down position.
        c.mouseDown (mouseEvent (c, down, down, leftButton));
        c.mouseUp (mouseEvent (c, up, down, juce::ModifierKeys()));
    }
    // A click with no movement between press and release.
    inline void click (juce::Component& c, juce::Point<float> at) { click (c, at, at); }

    // Counts the repaints a component asks for: JUCE hands every repaint of a visible component
    // to its cached image before anything else, so no window is needed.
    struct RepaintCounter : juce::CachedComponentImage
    {
        // count refers to the caller's int, which must outlive the component that owns this image.
        explicit RepaintCounter (int& c) : count (c) {}
        void paint (juce::Graphics&) override {}
        // Whole and partial repaint requests each add one.
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
        int& count;
    };

    inline void countRepaints (juce::Component& c, int& count)
    {
        // Made visible first, because only a visible component's repaints reach the cached image;
        // the component takes ownership of the counter.
        c.setVisible (true);
        c.setCachedComponentImage (new RepaintCounter (count));
        // Zeroed last, so showing the component and installing the counter are not counted.
        count = 0;
    }

    inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        // The largest difference over red, green, blue and alpha, each 0..255; with the default
        // tolerance of 3, a colour 4 off in any channel fails.
        const int d = juce::jmax (std::abs (actual.getRed() - expected.getRed()),
                                  std::abs (actual.getGreen() - expected.getGreen()),
                                  std::abs (actual.getBlue() - expected.getBlue()),
                                  std::abs (actual.getAlpha() - expected.getAlpha()));
        if (d <= tolerance)
            return ::testing::AssertionSuccess();
        // The failure shows both colours with their alpha, for the test log.
        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }

    inline void savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        // Deleted first, because JUCE's FileOutputStream writes after any existing content.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // A failed ASSERT returns only from this helper; the calling test goes on.
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Paints into a transparent ARGB image of the size.
    inline juce::Image paintImage (int w, int h, const std::function<void (juce::Graphics&)>& painter)
    {
        // Cleared to transparent, in a software image so getPixelAt reads pixels straight back.
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        painter (g);
        return image;
    }

    inline bool allTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    // Different sizes fail at once; otherwise every pixel must match exactly, with no tolerance.
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
}
