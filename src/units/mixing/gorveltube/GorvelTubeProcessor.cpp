// The tube unit's shell: buses, parameters, factory programs, state and program changes.
// Its signal path is in GorvelTubeSignal.cpp.
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"

#include "units/ParameterMakers.h"

#include <cmath>

namespace gtui
{
    // The choice parameters take their items from these lists. The program rows and the DSP use
    // item indices, so reordering a list changes the meaning of the rows' load and tube columns.
    const juce::StringArray gorvelTubeSourceNames { "INPUT", "GUITAR", "BASS", "PIANO", "VOCALS", "DRUMS", "MIX" };
    const juce::StringArray gorvelTubeLoadNames { "DI", "AMP", "CABLE" };
    const juce::StringArray gorvelTubeTypeNames { "12AX7", "12AU7", "12AT7", "6SN7", "EL84", "6V6" };

    // "\xe2\x80\xba" is the single right-pointing angle quotation mark.
    const GorvelTubeProgram gorvelTubePrograms[numGorvelTubePrograms] = {
        // name                                                 in  load tube  sat   air   fat  hype  mix   out
        { "Default",                                           0.0f, 0, 0, 25.0f, 20.0f, 20.0f, false, 100.0f, 0.0f },
        { "Vocal \xe2\x80\xba Warm Chain",                     0.0f, 0, 1, 20.0f, 35.0f, 20.0f, false, 100.0f, 0.0f },
        { "Vocal \xe2\x80\xba Air and Body",                   0.0f, 0, 2, 30.0f, 55.0f, 35.0f, false, 100.0f, 0.0f },
        { "Drums \xe2\x80\xba Glue Bus",                       0.0f, 0, 4, 35.0f, 20.0f, 30.0f, true,  60.0f,  0.0f },
        { "Drums \xe2\x80\xba Fat Snare",                      0.0f, 0, 4, 60.0f, 30.0f, 45.0f, true,  75.0f,  0.0f },
        { "Bass \xe2\x80\xba Round and Heavy",                 0.0f, 0, 3, 40.0f, 0.0f,  60.0f, false, 100.0f, 0.0f },
        { "Keys \xe2\x80\xba Tube Piano",                      0.0f, 0, 0, 40.0f, 25.0f, 20.0f, false, 100.0f, 0.0f },
        { "Synth \xe2\x80\xba Thick Pad",                      0.0f, 0, 5, 50.0f, 15.0f, 45.0f, false, 100.0f, 0.0f },
        { "Mix Bus \xe2\x80\xba Tube Glue",                    0.0f, 0, 0, 18.0f, 15.0f, 15.0f, false, 100.0f, 0.0f },
        { "Mix Bus \xe2\x80\xba Hype It",                      0.0f, 0, 5, 25.0f, 20.0f, 20.0f, true,  50.0f,  0.0f },
        { "Master \xe2\x80\xba Gentle Glow",                   0.0f, 0, 1, 12.0f, 20.0f, 10.0f, false, 40.0f,  0.0f },
        { "Master \xe2\x80\xba Air and Weight",                0.0f, 0, 1, 10.0f, 40.0f, 35.0f, false, 100.0f, 0.0f },
        { "Guitar \xe2\x80\xba Amp-Like Buffer",               0.0f, 1, 0, 15.0f, 10.0f, 10.0f, false, 100.0f, 0.0f },
        { "Guitar \xe2\x80\xba Fat Lead",                      0.0f, 0, 3, 55.0f, 20.0f, 45.0f, true,  100.0f, 0.0f },
    };

    namespace
    {
        // storeStateProperties writes this into every saved state; readStateProperties does not
        // read it back.
        const char* const stateVersion = "1.3.0";

        // The identifiers in layout order (the order of ParameterIndex).
        const char* const parameterIds[] = { "power", "source", "subsource", "input", "load", "tube",
                                             "saturation", "air", "fatter", "hype", "mix", "output" };

        // Rounds away the float noise of a stepped value before it is printed.
        float tidy (float value)
        {
            // The value is rounded to three decimals in double precision, so 0.30000001 becomes
            // 0.3 before the coarser rounding below.
            return (float) (std::round ((double) value * 1000.0) / 1000.0);
        }

        // Text is printed by gorvelDbText, and text without a digit parses as 0 dB.
        juce::AudioParameterFloatAttributes dbAttributes()
        {
            return juce::AudioParameterFloatAttributes()
                .withLabel ("dB")
                .withStringFromValueFunction ([] (float v, int) { return gorvelDbText (v); })
                .withValueFromStringFunction ([] (const juce::String& t) { return gorvelParseNumber (t, 0.0f); });
        }

        // The fallback is captured per parameter, so text without a digit gives that control its
        // own default rather than zero.
        juce::AudioParameterFloatAttributes percentAttributes (float defaultValue)
        {
            return juce::AudioParameterFloatAttributes()
                .withLabel ("%")
                .withStringFromValueFunction ([] (float v, int) { return gorvelPercentText (v); })
                .withValueFromStringFunction ([defaultValue] (const juce::String& t) { return gorvelParseNumber (t, defaultValue); });
        }
    }

    //==============================================================================
    juce::String gorvelDbText (float value)
    {
        // The value is tidied and then rounded to one decimal, so 3.14 prints as 3.1 dB.
        auto v = std::round ((double) tidy (value) * 10.0) / 10.0;
        // Rounding -0.04 gives negative zero, which compares equal to 0.0; assigning the literal
        // makes it print without a sign.
        if (v == 0.0)
            v = 0.0;   // no "-0.0"
        return juce::String (v, 1) + " dB";
    }

    juce::String gorvelPercentText (float value)
    {
        // The value is shown as a whole percent, so 12.5 becomes 13 %.
        const auto v = std::round (tidy (value));   // halves away from zero
        return juce::String ((int) (v == 0.0f ? 0.0f : v)) + " %";
    }

    float gorvelParseNumber (const juce::String& text, float fallback)
    {
        // Accepts what the texts above print, a typographic minus and surrounding space.
        const auto t = text.trim().replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-");
        // Text with no digit at all, such as "", "dB" or "-", takes the fallback instead of
        // reading as zero.
        if (! t.containsAnyOf ("0123456789"))
            return fallback;
        // getFloatValue reads the leading number, so the " dB" or " %" that the printers append
        // does no harm.
        const auto v = t.getFloatValue();
        // An infinite or NaN reading also gives the fallback.
        return std::isfinite (v) ? v : fallback;
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout GorvelTubeProcessor::createParameterLayout()
    {
        // Parameters are added in the order of parameterIds, and that order must match
        // ParameterIndex, whose entries index raw and params.
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        const auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };
        // Both ranges step by 0.1; applyGorvelProgram snaps program values to these steps.
        const juce::NormalisableRange<float> db { -24.0f, 24.0f, 0.1f };
        const juce::NormalisableRange<float> percent { 0.0f, 100.0f, 0.1f };

        layout.add (makeBoolParameter (id ("power"), "Power", true));
        layout.add (std::make_unique<juce::AudioParameterChoice> (id ("source"), "Source", gorvelTubeSourceNames, 0));
        // The program rows have no subsource column, so a program change leaves this parameter as
        // it was.
        layout.add (std::make_unique<juce::AudioParameterInt> (id ("subsource"), "Source Option", 0, 3, 0));
        layout.add (makeFloatParameterWithText (id ("input"), "Input", db, 0.0f, dbAttributes()));
        layout.add (std::make_unique<juce::AudioParameterChoice> (id ("load"), "Pickup Load", gorvelTubeLoadNames, 0));
        layout.add (std::make_unique<juce::AudioParameterChoice> (id ("tube"), "Tube", gorvelTubeTypeNames, 0));
        // The default appears twice, once for the parameter and once as the parser's fallback, and
        // the two must agree.
        layout.add (makeFloatParameterWithText (id ("saturation"), "Saturation", percent, 25.0f, percentAttributes (25.0f)));
        layout.add (makeFloatParameterWithText (id ("air"), "Air", percent, 20.0f, percentAttributes (20.0f)));
        layout.add (makeFloatParameterWithText (id ("fatter"), "Fatter", percent, 20.0f, percentAttributes (20.0f)));
        layout.add (makeBoolParameter (id ("hype"), "Tube Hype", false));
        layout.add (makeFloatParameterWithText (id ("mix"), "Mix", percent, 100.0f, percentAttributes (100.0f)));
        layout.add (makeFloatParameterWithText (id ("output"), "Output", db, 0.0f, dbAttributes()));
        return layout;
    }

    // Each id is resolved once, to its atomic raw value and to its parameter object, both stored
    // by ParameterIndex; the jassert stops a debug build if an id is missing from the layout.
    GorvelTubeProcessor::GorvelTubeProcessor()
        : units::UnitProcessor ({ "Gorvel Tube", "GorvelTube", "Input", "Output", 0.0 }, createParameterLayout())
    {
        for (int i = 0; i < numParameters; ++i)
        {
            raw[(size_t) i] = parameters.getRawParameterValue (parameterIds[i]);
            params[(size_t) i] = parameters.getParameter (parameterIds[i]);
            jassert (raw[(size_t) i] != nullptr && params[(size_t) i] != nullptr);
        }

        // The latency is the oversampler's: published at once so that a chain sees it before
        // the first preparation.
        voices[0].setSampleRate (48000.0);
        voices[0].prepareOversampler (64);
        // target gives the tube choice's item index, which is rounded to the nearest item; a
        // non-finite value reads as the default item.
        voices[0].setTube ((int) std::lround (target (pTube)));
        latency = voices[0].getLatency();
        setLatencySamples (latency);
    }

    GorvelTubeProcessor::~GorvelTubeProcessor()
    {
        // A queued program change is cancelled so that handleAsyncUpdate cannot run on a processor
        // that is being destroyed.
        cancelPendingUpdate();
    }

    // The raw value is physical (a dB, a percent or an item index) and is read without a lock; a
    // non-finite value from the host gives the default, converted from its normalised form.
    float GorvelTubeProcessor::target (int index) const
    {
        const float v = raw[(size_t) index]->load (std::memory_order_relaxed);
        if (std::isfinite (v))
            return v;
        auto* p = params[(size_t) index];
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    //==============================================================================
    const juce::String GorvelTubeProcessor::getProgramName (int index)
    {
        // An index outside the table gives an empty name.
        if (index < 0 || index >= numGorvelTubePrograms)
            return {};
        return juce::String::fromUTF8 (gorvelTubePrograms[index].name);
    }

    void GorvelTubeProcessor::setCurrentProgram (int index)
    {
        if (index < 0 || index >= numGorvelTubePrograms)
            return;

        // The index is recorded at once on any thread; only the parameter writes may be deferred.
        currentProgram = index;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        // With no message manager, or when already on the message thread, the parameters are
        // written directly; from any other thread the writes are posted to the message thread.
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            applyGorvelProgram (gorvelTubePrograms[index]);
        }
        else
        {
            // Only the latest request is kept, so two calls before the update runs apply just the
            // second program.
            pendingProgram = index;
            triggerAsyncUpdate();
        }
    }

    void GorvelTubeProcessor::handleAsyncUpdate()
    {
        // exchange takes and clears the request in one step; an update that finds -1 has nothing
        // pending and does nothing.
        const int index = pendingProgram.exchange (-1);
        if (index >= 0 && index < numGorvelTubePrograms)
            applyGorvelProgram (gorvelTubePrograms[index]);
    }

    void GorvelTubeProcessor::applyGorvelProgram (const GorvelTubeProgram& row)
    {
        // The physical value is snapped to the range's step (a choice or bool to its item),
        // normalised and sent to the host, even when it equals the current value.
        const auto set = [this] (int index, float physical)
        {
            auto* p = params[(size_t) index];
            const auto& range = p->getNormalisableRange();
            p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (physical)));
        };

        // Power, source and subsource are not in the rows, so a program never changes them.
        set (pInput, row.inputDb);
        set (pLoad, (float) row.load);
        set (pTube, (float) row.tube);
        set (pSaturation, row.saturation);
        set (pAir, row.air);
        set (pFatter, row.fatter);
        set (pHype, row.hype ? 1.0f : 0.0f);
        set (pMix, row.mix);
        set (pOutput, row.outputDb);
    }

    //==============================================================================
    void GorvelTubeProcessor::storeStateProperties (juce::ValueTree& state)
    {
        // The program index is stored as an integer property beside the parameters.
        state.setProperty ("program", currentProgram.load(), nullptr);
        state.setProperty ("version", stateVersion, nullptr);
    }

    void GorvelTubeProcessor::readStateProperties (const juce::ValueTree& state)
    {
        // A missing property reads as 0, and the bounds given are 0 and the last program. Only the
        // index is restored; the program is not applied again, so the parameter values come from
        // the saved tree.
        currentProgram = readStoredIndex (state.getProperty ("program", 0), 0, numGorvelTubePrograms - 1);
    }
}
