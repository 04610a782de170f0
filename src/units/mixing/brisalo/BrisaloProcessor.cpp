// BRISALO's processor: buses, parameters, factory programs, state, the block loop and the signal
// path around the stages (oversampled tube stages, air, depth, translation, mix, gain, ceiling
// and the phone check).
#include "units/mixing/brisalo/BrisaloProcessor.h"

#include "units/ParameterMakers.h"
#include "units/mixing/brisalo/BrisaloEditor.h"

#include <cmath>

namespace brui
{
    namespace
    {
        // The programs' columns: mode, brightness, warmth, tubeDrive, tubeBias, tubeTone, tubeMix,
        // depth, phoneTranslate, outputGain. `none` is a cell the program leaves alone.
        constexpr float none = -1000.0f;
        // Column order matters: brisaloPresets pairs each kept cell with the id at the same index
        // here, so this list and the cells of every row must stay in step.
        const char* const programColumns[] = { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone",
                                               "tubeMix", "depth", "phoneTranslate", "outputGain" };
        // One program as written in the table: group and name are read as UTF-8, and cells hold
        // the parameter values in programColumns order.
        struct ProgramRow
        {
            const char* group;
            const char* name;
            // Ten cells, matching the ten ids in programColumns and the loop bound of 10 in
            // brisaloPresets.
            float cells[10];
        };
        // A short alias so the rows stay readable. A cell equal to -1000 is dropped, so that value
        // itself can never be stored as a program value.
        constexpr float _ = none;
        // The mode column holds the choice index (0 Air, 1 Tube + Air) and outputGain is in
        // decibels. For example, "Gentle Air" yields mode 0, brightness 0.30 and warmth 0.20, and
        // every other parameter stays at its default.
        const ProgramRow programRows[numBrisaloPresets] = {
            { "INIT", "Init",                              { _, _, _, _, _, _, _, _, _, _ } },
            { "AIR", "Gentle Air",                         { 0, 0.30f, 0.20f, _, _, _, _, _, _, _ } },
            { "AIR", "Bright & Open",                      { 0, 0.65f, 0.12f, _, _, _, _, _, _, _ } },
            { "AIR", "Warm Silk",                          { 0, 0.38f, 0.60f, _, _, _, _, _, _, _ } },
            { "AIR", "Vocal Air",                          { 0, 0.52f, 0.30f, _, _, _, _, _, _, _ } },
            { "AIR", "Acoustic Sparkle",                   { 0, 0.58f, 0.25f, _, _, _, _, _, _, _ } },
            { "AIR", "Drum Top Shine",                     { 0, 0.48f, 0.08f, _, _, _, _, _, _, _ } },
            { "AIR", "Big & Clear",                        { 0, 0.60f, 0.55f, _, _, _, _, _, _, _ } },
            { "TUBE + AIR", "Tube Vocal Glow",             { 1, 0.45f, 0.35f, 0.35f, 0.70f, 0.55f, 0.85f, 0.30f, _, _ } },
            { "TUBE + AIR", "Big Clear Master",            { 1, 0.40f, 0.35f, 0.22f, 0.55f, 0.50f, 0.60f, 0.45f, _, _ } },
            { "TUBE + AIR", "Deep & Wide",                 { 1, 0.50f, 0.45f, 0.28f, 0.60f, 0.45f, 0.70f, 0.80f, _, _ } },
            { "TUBE + AIR", "Hip-Hop Weight",              { 1, 0.35f, 0.70f, 0.45f, 0.80f, 0.40f, 0.75f, 0.40f, _, _ } },
            { "TUBE + AIR", "Crunchy Drums",               { 1, 0.45f, 0.20f, 0.70f, 0.35f, 0.60f, 0.55f, 0.25f, _, _ } },
            { "PHONE", "Phone Speaker Master",             { 1, 0.45f, 0.30f, 0.25f, 0.60f, 0.55f, 0.65f, 0.35f, 0.65f, _ } },
            { "PHONE", "Phone Vocal Clarity",              { 0, 0.55f, 0.20f, _, _, _, _, _, 0.55f, _ } },
            { "PHONE", "TikTok / Reels Loud",              { 1, 0.50f, 0.35f, 0.40f, 0.65f, 0.60f, 0.80f, 0.40f, 0.80f, 2.0f } },
            { "PHONE", "Podcast Voice",                    { 1, 0.40f, 0.45f, 0.30f, 0.75f, 0.50f, 0.70f, 0.15f, 0.60f, _ } },
            { "PHONE", "Bass-Heavy Mix on Phone",          { 1, 0.40f, 0.25f, 0.30f, 0.60f, 0.55f, 0.60f, 0.30f, 1.00f, _ } },
            { "PHONE", "Instagram Story Voice-over",       { 0, 0.60f, 0.35f, _, _, _, _, _, 0.70f, 1.0f } },
        };

        // The order must match the Control enum in the header, because the constructor fills
        // raw[i] and controls[i] by this index. outputGain must stay last, since processBlock
        // clamps only the indices below it to 0..1.
        const char* const controlIds[] = { "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix",
                                           "depth", "phoneTranslate", "mix", "outputGain" };

        // Adds a version-1 float parameter whose host text comes from toText applied to the value
        // alone; the maximum-length argument is ignored.
        void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id,
                                const char* name, juce::NormalisableRange<float> range, float defaultValue,
                                juce::String (*toText) (float))
        {
            layout.add (makeFloatParameterWithText ({ id, 1 }, name, range, defaultValue,
                                                    juce::AudioParameterFloatAttributes()
                                                        .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })));
        }

        // The on and off texts are converted from UTF-8 once and captured by value, so the lambda
        // holds no pointers to the literals.
        void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id,
                               const char* name, bool defaultValue, const char* onText, const char* offText)
        {
            const auto on = juce::String::fromUTF8 (onText), off = juce::String::fromUTF8 (offText);
            layout.add (std::make_unique<juce::AudioParameterBool> (
                juce::ParameterID { id, 1 }, name, defaultValue,
                juce::AudioParameterBoolAttributes().withStringFromValueFunction ([on, off] (bool v, int) { return v ? on : off; })));
        }

        // A NaN passes through unchanged, because both comparisons are false for it.
        inline float clamp01 (float v) noexcept
        {
            return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        }
    }

    //==============================================================================
    const std::vector<BrisaloPreset>& brisaloPresets()
    {
        // The table is built by this lambda on the first call only; later calls return the same
        // vector.
        static const std::vector<BrisaloPreset> table = []
        {
            std::vector<BrisaloPreset> t;
            for (const auto& row : programRows)
            {
                // Group and name are decoded as UTF-8, and the values list starts empty.
                BrisaloPreset p { juce::String (juce::CharPointer_UTF8 (row.group)),
                                  juce::String (juce::CharPointer_UTF8 (row.name)), {} };
                // Only cells that differ from none become (id, value) pairs; "Gentle Air", for
                // example, ends up with three pairs.
                for (int c = 0; c < 10; ++c)
                    if (row.cells[c] != none)
                        p.values.emplace_back (programColumns[c], row.cells[c]);
                t.push_back (std::move (p));
            }
            return t;
        }();
        return table;
    }

    // For example, 0.35 gives 100 × 0.35 ≈ 35.0, which rounds to 35 and yields "35 %". A rounded
    // -0.0 is mapped to 0 before the cast.
    juce::String percentText (float value)
    {
        const auto v = std::round (100.0 * (double) value);   // halves away from zero
        return juce::String ((int) (v == 0.0 ? 0.0 : v)) + " %";
    }

    // Rounds to one decimal: -3.47 becomes -34.7, rounds to -35, and gives "-3.5 dB".
    juce::String decibelText (float value)
    {
        auto v = std::round ((double) value * 10.0) / 10.0;
        // -0.04 rounds to -0.0, which compares equal to 0.0; assigning a plain zero makes the text
        // "0.0 dB".
        if (v == 0.0)
            v = 0.0;   // no "-0.0"
        return juce::String (v, 1) + " dB";
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout BrisaloProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        const juce::NormalisableRange<float> unit { 0.0f, 1.0f };

        // Choice index 0 is Air and 1 is Tube + Air, with Air as the default. processBlock treats
        // a rounded value of 1 as tube mode.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "Air", "Tube + Air" }, 0));
        addFloatParameter (layout, "brightness", "Brightness", unit, 0.35f, percentText);
        addFloatParameter (layout, "warmth", "Warmth", unit, 0.25f, percentText);
        addFloatParameter (layout, "tubeDrive", "Tube Drive", unit, 0.30f, percentText);
        addFloatParameter (layout, "tubeBias", "Tube Bias", unit, 0.55f, percentText);
        addFloatParameter (layout, "tubeTone", "Tube Tone", unit, 0.50f, percentText);
        addFloatParameter (layout, "tubeMix", "Tube Mix", unit, 1.00f, percentText);
        addFloatParameter (layout, "depth", "Depth", unit, 0.35f, percentText);
        addFloatParameter (layout, "phoneTranslate", "Phone Translate", unit, 0.0f, percentText);
        addBoolParameter (layout, "phoneCheck", "Phone Check", false, "Listening", "Off");
        addFloatParameter (layout, "mix", "Mix", unit, 1.00f, percentText);
        // Output gain runs from -18 to +12 dB in 0.1 dB steps, with 0 dB as the default.
        addFloatParameter (layout, "outputGain", "Output", { -18.0f, 12.0f, 0.1f }, 0.0f, decibelText);
        addBoolParameter (layout, "ceilingOn", "Ceiling", true, "-0.3 dB", "Off");
        // This is the parameter getBypassParameter returns; setCurrentProgram leaves it untouched.
        addBoolParameter (layout, "bypass", "Bypass", false, "On", "Off");
        return layout;
    }

    BrisaloProcessor::BrisaloProcessor()
        : units::UnitProcessor ({ "BRISALO", "BRISALO", "Input", "Output", 0.05 }, createParameterLayout())
    {
        // dynamic_cast yields null if a parameter has another type. The assertion checks this only
        // in debug builds.
        bypassParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bypass"));
        phoneCheckParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("phoneCheck"));
        ceilingParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("ceilingOn"));
        modeParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter ("mode"));
        jassert (bypassParam != nullptr && phoneCheckParam != nullptr && ceilingParam != nullptr && modeParam != nullptr);

        // raw[i] is the atomic the audio thread reads, and controls[i] is the parameter whose
        // default value() falls back on.
        for (int i = 0; i < numControls; ++i)
        {
            raw[i] = parameters.getRawParameterValue (controlIds[i]);
            controls[i] = parameters.getParameter (controlIds[i]);
            jassert (raw[i] != nullptr && controls[i] != nullptr);
        }
        // Each of these is paired with its typed pointer above when passed to value().
        rawMode = parameters.getRawParameterValue ("mode");
        rawBypass = parameters.getRawParameterValue ("bypass");
        rawPhoneCheck = parameters.getRawParameterValue ("phoneCheck");
        rawCeiling = parameters.getRawParameterValue ("ceilingOn");
    }

    BrisaloProcessor::~BrisaloProcessor() = default;

    juce::AudioProcessorEditor* BrisaloProcessor::createEditor()
    {
        return new BrisaloEditor (*this);
    }

    // The relaxed load is enough because only the single value is needed. A non-finite value is
    // replaced by the default in physical units, so a NaN output gain reads as 0 dB.
    float BrisaloProcessor::value (std::atomic<float>* rawValue, juce::RangedAudioParameter* parameter) const noexcept
    {
        const float v = rawValue->load (std::memory_order_relaxed);
        if (std::isfinite (v))
            return v;
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    //==============================================================================
    const juce::String BrisaloProcessor::getProgramName (int index)
    {
        // The unsigned cast folds negative indices into the same check: -1 becomes a huge value
        // and is rejected.
        if ((unsigned) index >= (unsigned) numBrisaloPresets)
            return {};
        return brisaloPresets()[(size_t) index].name;
    }

    void BrisaloProcessor::setCurrentProgram (int index)
    {
        if ((unsigned) index >= (unsigned) numBrisaloPresets)
            return;

        // Recorded before the parameters change, so getCurrentProgram already reports the new
        // program while they update.
        currentProgram = index;

        // A program starts from the defaults; the bypass and the phone-check monitoring stay.
        for (auto* p : getParameters())
        {
            // Parameters that are not ranged have no default to restore and are skipped.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || ranged->getParameterID() == "bypass" || ranged->getParameterID() == "phoneCheck")
                continue;
            // Resetting to defaults first means a parameter the program does not list loses the
            // previous program's value.
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
        }

        // Then the listed values are applied. Each is snapped to a legal value and normalised; for
        // example, outputGain 2.0 dB gives (2 + 18) / 30 ≈ 0.667.
        for (const auto& [id, physical] : brisaloPresets()[(size_t) index].values)
        {
            auto* p = parameters.getParameter (id);
            // An id with no matching parameter is silently ignored.
            if (p == nullptr)
                continue;
            const auto& range = p->getNormalisableRange();
            p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (physical)));
        }
    }

    //==============================================================================
    void BrisaloProcessor::storeStateProperties (juce::ValueTree& state)
    {
        state.setProperty ("program", currentProgram.load(), nullptr);
    }

    void BrisaloProcessor::readStateProperties (const juce::ValueTree& state)
    {
        // Reads the property, or 0 when it is absent, with 0..numBrisaloPresets-1 as bounds. Only
        // the index is restored; parameter values come from the saved parameters, not from
        // reapplying the program.
        currentProgram = readStoredIndex (state.getProperty ("program", 0), 0, numBrisaloPresets - 1);
    }

    //==============================================================================
    void BrisaloProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
    {
        const double fs = sampleRate;
        // At least 16 samples. processBlock splits host blocks into pieces no larger than this,
        // which is the size the oversampler, mixer and workBuffer are prepared for.
        subBlockSize = juce::jmax (16, samplesPerBlock);

        // Two channels at 2× (factor 1), using half-band polyphase IIR filters, maximum quality
        // and integer latency.
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        oversampler->initProcessing ((size_t) subBlockSize);
        oversampler->reset();

        // The latency is reported to the host only when it changes.
        const int latency = juce::roundToInt (oversampler->getLatencyInSamples());
        if (latency != getLatencySamples())
            setLatencySamples (latency);

        // The tube stages run inside the oversampled block, so they are prepared at twice the
        // rate.
        tubeL.prepare (2.0 * fs);
        tubeR.prepare (2.0 * fs);
        airL.prepare (fs);
        airR.prepare (fs);
        depthStage.prepare (fs);
        translateL.prepare (fs);
        translateR.prepare (fs);

        // Two 380 Hz high-passes in series, a 7.5 kHz low-pass and a 1.5 kHz peak. Clearing them
        // drops any state left over from earlier coefficients.
        phoneCheckFilters[0].setHighPass (fs, 380.0f, 0.8f);
        phoneCheckFilters[1].setHighPass (fs, 380.0f, 0.8f);
        phoneCheckFilters[2].setLowPass (fs, 7500.0f, 0.7f);
        phoneCheckFilters[3].setPeak (fs, 1500.0f, 3.0f, 1.2f);
        for (auto& f : phoneCheckFilters)
            f.clear();

        // the mixer starts at the present mix, not gliding to it
        dryWet.setWetMixProportion (clamp01 (value (raw[mix], controls[mix])));
        // Two channels and at most subBlockSize samples per call, matching renderBrisaloBlock.
        dryWet.prepare ({ fs, (juce::uint32) subBlockSize, 2 });
        dryWet.setMixingRule (juce::dsp::DryWetMixingRule::linear);
        // Capped at 64 because the mixer was constructed with 64 as its maximum wet latency.
        dryWet.setWetLatency ((float) juce::jmin (latency, 64));

        const float gainDb = value (raw[outputGain], controls[outputGain]);
        // A 30 ms ramp (1440 samples at 48 kHz). Decibels become linear gain as 10^(dB/20), so -6
        // dB gives about 0.501.
        outputGainSmoother.reset ((int) std::floor (0.03 * fs));
        outputGainSmoother.setCurrentAndTargetValue (gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f);

        // The tube fade starts at the present mode, so playback does not begin with a 50 ms fade.
        const bool tube = juce::roundToInt (value (rawMode, modeParam)) == 1;
        tubeAmountSmoother.reset ((int) std::floor (0.05 * fs));
        tubeAmountSmoother.setCurrentAndTargetValue (tube ? 1.0f : 0.0f);

        // The buffer is reallocated only when its shape differs, but it is cleared every time.
        if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != subBlockSize)
            workBuffer.setSize (2, subBlockSize);
        workBuffer.clear();
        // processBlock and reset do nothing until this is set; before that, the oversampler does
        // not exist.
        prepared = true;
    }

    void BrisaloProcessor::reset()
    {
        if (! prepared)
            return;

        oversampler->reset();
        dryWet.reset();
        // Clears the filter memories without reallocating, so the unit restarts from silence at
        // the same rate.
        for (auto* s : { &tubeL, &tubeR })
            s->clearStates();
        for (auto* s : { &airL, &airR })
            s->clearStates();
        depthStage.clearStates();
        for (auto* s : { &translateL, &translateR })
            s->clearStates();
        for (auto& f : phoneCheckFilters)
            f.clear();
    }

    //==============================================================================
    void BrisaloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const juce::ScopedNoDenormals noDenormals;

        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        if (! prepared || n <= 0 || channels <= 0)
            return;

        // Output channels that have no input channel may hold garbage, so they are zeroed.
        for (int c = getTotalNumInputChannels(); c < juce::jmin (channels, getTotalNumOutputChannels()); ++c)
            buffer.clear (c, 0, n);

        // Input peaks are taken before bypass, so the input meters always show the incoming
        // signal. A mono buffer reports its one channel for both sides.
        const float inL = buffer.getMagnitude (0, 0, n);
        const float inR = channels > 1 ? buffer.getMagnitude (1, 0, n) : inL;
        inputPeakL.exchange (inL);
        inputPeakR.exchange (inR);

        // Bypass leaves the buffer untouched and copies the input peaks to the output meters.
        if (value (rawBypass, bypassParam) >= 0.5f)
        {
            outputPeakL.exchange (inL);
            outputPeakR.exchange (inR);
            return;
        }

        const bool tube = juce::roundToInt (value (rawMode, modeParam)) == 1;
        // Only the target moves; tubeAmountSmoother fades the tube stage in or out over 50 ms.
        tubeAmountSmoother.setTargetValue (tube ? 1.0f : 0.0f);

        // Controls are read once per block, and the stages receive new targets once per block.
        float c[numControls];
        for (int i = 0; i < numControls; ++i)
            c[i] = value (raw[i], controls[i]);
        // Every control except outputGain, which is in decibels, is clamped to 0..1.
        for (int i = 0; i < outputGain; ++i)
            c[i] = clamp01 (c[i]);

        airL.setTargets (c[brightness], c[warmth]);
        airR.setTargets (c[brightness], c[warmth]);
        tubeL.setTargets (c[tubeDrive], c[tubeBias], c[tubeTone], c[tubeMix]);
        tubeR.setTargets (c[tubeDrive], c[tubeBias], c[tubeTone], c[tubeMix]);
        // Depth is forced to zero in Air mode.
        depthStage.setTarget (tube ? c[depth] : 0.0f);
        translateL.setTarget (c[phoneTranslate]);
        translateR.setTarget (c[phoneTranslate]);
        dryWet.setWetMixProportion (c[mix]);
        outputGainSmoother.setTargetValue (c[outputGain] > -100.0f ? std::pow (10.0f, 0.05f * c[outputGain]) : 0.0f);

        const bool ceiling = value (rawCeiling, ceilingParam) >= 0.5f;
        const bool phoneCheck = value (rawPhoneCheck, phoneCheckParam) >= 0.5f;

        // For example, n = 1024 with subBlockSize 512 gives two pieces, starting at 0 and 512. The
        // last piece can be shorter.
        for (int start = 0; start < n; start += subBlockSize)
            renderBrisaloBlock (buffer, start, juce::jmin (subBlockSize, n - start), ceiling, phoneCheck);

        // The scaled activities feed the meters; for example, an air activity of 0.01 shows as
        // 0.4.
        airActivity.exchange (clamp01 (airL.getActivity() * 40.0f));
        tubeActivity.exchange (tube ? clamp01 (tubeL.getActivity() * 4.0f) : 0.0f);

        // Output peaks are measured after all processing, including the ceiling and the phone
        // check.
        const float outL = buffer.getMagnitude (0, 0, n);
        outputPeakL.exchange (outL);
        outputPeakR.exchange (channels > 1 ? buffer.getMagnitude (1, 0, n) : outL);
    }

    void BrisaloProcessor::renderBrisaloBlock (juce::AudioBuffer<float>& buffer, int start, int n, bool ceiling,
                                               bool phoneCheck)
    {
        float* left = workBuffer.getWritePointer (0);
        float* right = workBuffer.getWritePointer (1);

        // A buffer flagged as cleared is treated as silence instead of being copied.
        if (buffer.hasBeenCleared())
        {
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
        }
        else
        {
            juce::FloatVectorOperations::copy (left, buffer.getReadPointer (0, start), n);
            // A mono buffer feeds its one channel into both work channels.
            juce::FloatVectorOperations::copy (right, buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, start), n);

            // a non-finite sample from upstream enters as silence: once inside the oversampler
            // and the filters it would keep the unit silent until it is prepared again
            for (int k = 0; k < n; ++k)
            {
                if (! std::isfinite (left[k])) left[k] = 0.0f;
                if (! std::isfinite (right[k])) right[k] = 0.0f;
            }
        }

        // The block views workBuffer, so processing it writes straight into left and right.
        auto block = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, (size_t) n);
        // The dry copy is taken before any processing, for the mixer to blend back later.
        dryWet.pushDrySamples (block);

        // the valve stages at twice the rate, faded in and out with the mode
        auto up = oversampler->processSamplesUp (block);
        float* upLeft = up.getChannelPointer (0);
        float* upRight = up.getChannelPointer (1);
        // m is twice n at this 2× factor.
        const int m = (int) up.getNumSamples();
        for (int k = 0; k < m; ++k)
        {
            // t crossfades the tube output with the unprocessed sample. The tube stages still run
            // when t is 0, so their state keeps tracking the signal.
            const float t = tubeAmountSmoother.getNextValue();
            const float l = upLeft[k], r = upRight[k];
            upLeft[k] = l + t * (tubeL.process (l) - l);
            upRight[k] = r + t * (tubeR.process (r) - r);
        }
        // Downsampled back into block, which means into left and right.
        oversampler->processSamplesDown (block);

        // Per sample: air on each side, then depth on the pair as mid and side, then recombining
        // as mid + side and mid - side before translation.
        for (int k = 0; k < n; ++k)
        {
            const float airLeft = airL.process (left[k]);
            const float airRight = airR.process (right[k]);
            float mid, side;
            depthStage.process (airLeft, airRight, mid, side);
            left[k] = translateL.process (mid + side);
            right[k] = translateR.process (mid - side);
        }

        // Blends the processed block with the delayed dry samples at the block's mix.
        dryWet.mixWetSamples (block);

        for (int k = 0; k < n; ++k)
        {
            // Gain is applied after the mix, so the dry signal is scaled as well.
            const float gain = outputGainSmoother.getNextValue();
            float l = left[k] * gain, r = right[k] * gain;
            // The ceiling comes before the phone check, so the check auditions the signal after
            // the ceiling.
            if (ceiling)
            {
                l = ceilingClip (l);
                r = ceilingClip (r);
            }
            if (phoneCheck)
            {
                // Both sides become one filtered mono signal. It is scaled by 1.3 before padeTanh
                // and divided by 1.3 after, and the result goes to both channels.
                float mono = 0.5f * (l + r);
                for (auto& f : phoneCheckFilters)
                    mono = f.process (mono);
                l = r = padeTanh (mono * 1.3f) / 1.3f;
            }
            left[k] = l;
            right[k] = r;
        }

        // A mono host buffer receives only the left result.
        juce::FloatVectorOperations::copy (buffer.getWritePointer (0, start), left, n);
        if (buffer.getNumChannels() > 1)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (1, start), right, n);
    }
}
