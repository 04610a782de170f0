// The tube unit's signal path: input trim, pickup load, the crossfaded tube voices, the
// "Fatter" and "Air" enhancers, the source voicing, "Tube Hype", output trim and the
// latency-compensated dry/wet mix that also carries the power switch.
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"

#include <algorithm>
#include <cmath>

namespace gtui
{
    namespace
    {
        // A full turn in radians, used in the pole formulas for the DC filters below.
        constexpr double twoPi = 6.283185307179586476925286766559;
        constexpr double butterworthQ = 0.70710678118654752440;
        // Every render call handles at most this many samples; monoScratch, both crossfadeBuffer
        // rows and the mixer's prepared block size are all sized to match.
        constexpr int subBlock = 64;

        // Soft knee of width w.
        inline double knee (double w, double y)
        {
            // Quadratic soft knee: 0 below -w/2, y itself above +w/2, and (y + w/2)^2 / (2w) in
            // between, which meets both ends with matching slope. For example w = 6 and y = 0
            // gives 9 / 12 = 0.75.
            if (y <= -0.5 * w)
                return 0.0;
            if (y < 0.5 * w)
                return (y + 0.5 * w) * (y + 0.5 * w) / (2.0 * w);
            return y;
        }

        inline double decibels (double power)
        {
            // The tiny offset keeps the logarithm finite on silence: a power of 0 reads as -200
            // dB.
            return 10.0 * std::log10 (power + 1.0e-20);
        }

        float dbToGain (float db)
        {
            // Levels at or below -100 dB become a gain of 0.
            return juce::Decibels::decibelsToGain (db, -100.0f);
        }

        // The make-up in dB at which the hype stage's trackers start.
        double makeupStartValue()
        {
            // Fixed-point iteration of x = 0.6 * knee(6, 6 - x) + 0.5 * x. The solution lies in
            // the knee, where 10x = (9 - x)^2, so x settles near 3.28 dB. Each step shrinks the
            // error by about 0.07, so 200 steps is far more than enough.
            double x = 3.0;
            for (int i = 0; i < 200; ++i)
                x = 0.6 * knee (6.0, 6.0 - x) + 0.5 * x;
            return x;
        }

        // Linear position of sample i of an n-sample ramp: the value after i + 1 steps.
        struct Ramp
        {
            double from, to, inv;
            // inv is 1/n, so n must be positive; every caller passes a block length of at least 1.
            Ramp (double a, double b, int n) : from (a), to (b), inv (1.0 / (double) n) {}
            // The first sample is already one step past from, and sample n - 1 lands exactly on
            // to. For example, from 0 to 1 with n = 4 gives 0.25, 0.5, 0.75 and 1.0.
            double at (int i) const { return from + (double) (i + 1) * (to - from) * inv; }
        };
    }

    GorvelSourceVoicing getSourceVoicing (int source, int option)
    {
        // The highest option index of each source: none for INPUT, 0..2 for GUITAR, BASS, PIANO
        // and DRUMS, 0..3 for VOCALS and 0..1 for MIX. For example, MIX with option 3 is clamped
        // to 1.
        static constexpr int options[] = { 0, 2, 2, 2, 3, 2, 1 };
        source = juce::jlimit (0, 6, source);
        option = juce::jlimit (0, options[source], option);

        //                 hp    lsHz   lsDb  pkHz    pkQ   pkDb  hsHz     hsDb   lpHz    lpQ   blend trim
        GorvelSourceVoicing v { 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.7f, 0, 0 };
        // Options 1 and 2 add a resonant low-pass with the same frequency and Q as pickup load
        // positions 1 and 2. Option 0 leaves it off because lowPassBlend stays 0.
        const auto withLowPass = [&v] (int opt)
        {
            if (opt == 1) { v.lowPassHz = 5500.0f; v.lowPassQ = 1.15f; v.lowPassBlend = 1.0f; }
            if (opt == 2) { v.lowPassHz = 3400.0f; v.lowPassQ = 1.3f;  v.lowPassBlend = 1.0f; }
        };

        switch (source)
        {
            case 1:   // GUITAR
                v.highPassHz = 60.0f;
                v.peakHz = 2500.0f; v.peakQ = 0.8f; v.peakDb = 1.5f;
                v.trimDb = -0.3f;
                withLowPass (option);
                break;
            case 2:   // BASS
                v.highPassHz = 30.0f;
                v.lowShelfHz = 120.0f; v.lowShelfDb = 2.0f;
                v.peakHz = 700.0f; v.peakQ = 1.0f; v.peakDb = -1.0f;
                v.trimDb = -0.8f;
                withLowPass (option);
                break;
            case 3:   // PIANO
                // For PIANO, DRUMS and MIX the final else covers the highest option left after
                // clamping.
                if (option == 0)      { v.peakHz = 300.0f;  v.peakQ = 0.9f; v.peakDb = 1.0f; v.highShelfHz = 12000.0f; v.highShelfDb = 2.0f; v.trimDb = -0.5f; }
                else if (option == 1) { v.peakHz = 1500.0f; v.peakQ = 1.0f; v.peakDb = 2.0f; v.trimDb = -0.6f; }
                else                  { v.lowShelfHz = 200.0f; v.lowShelfDb = 1.5f; v.peakHz = 500.0f; v.peakQ = 0.9f; v.peakDb = 2.0f;
                                        v.highShelfHz = 8000.0f; v.highShelfDb = -1.5f; v.trimDb = -1.0f; }
                break;
            case 4:   // VOCALS
                // For VOCALS the final else is option 3, the only source that has four options.
                if (option == 0)      { v.highPassHz = 80.0f;  v.peakHz = 4000.0f; v.peakQ = 1.0f; v.peakDb = 1.5f; v.trimDb = -0.4f; }
                else if (option == 1) { v.highPassHz = 70.0f;  v.lowShelfHz = 180.0f; v.lowShelfDb = 1.5f;
                                        v.peakHz = 3000.0f; v.peakQ = 1.0f; v.peakDb = 1.5f; v.trimDb = -0.8f; }
                else if (option == 2) { v.highPassHz = 90.0f;  v.peakHz = 5000.0f; v.peakQ = 2.0f; v.peakDb = -2.5f;
                                        v.highShelfHz = 12000.0f; v.highShelfDb = 1.5f; v.trimDb = 0.3f; }
                else                  { v.highPassHz = 150.0f; v.peakHz = 2000.0f; v.peakQ = 1.0f; v.peakDb = -1.5f;
                                        v.highShelfHz = 10000.0f; v.highShelfDb = -2.0f; v.trimDb = 0.4f; }
                break;
            case 5:   // DRUMS
                if (option == 0)      { v.highPassHz = 100.0f; v.highShelfHz = 9000.0f; v.highShelfDb = -1.5f; v.trimDb = 0.2f; }
                else if (option == 1) { v.lowShelfHz = 120.0f; v.lowShelfDb = 1.5f; v.peakHz = 3000.0f; v.peakQ = 0.9f; v.peakDb = 1.0f; v.trimDb = -0.8f; }
                else                  { v.lowShelfHz = 80.0f;  v.lowShelfDb = 2.0f; v.peakHz = 2500.0f; v.peakQ = 0.9f; v.peakDb = 1.5f; v.trimDb = -1.0f; }
                break;
            case 6:   // MIX
                if (option == 0)      { v.lowShelfHz = 120.0f; v.lowShelfDb = 0.5f; v.highShelfHz = 12000.0f; v.highShelfDb = 1.0f; v.trimDb = -0.3f; }
                else                  { v.lowShelfHz = 100.0f; v.lowShelfDb = 0.5f; v.highShelfHz = 14000.0f; v.highShelfDb = 1.5f; v.trimDb = -0.4f; }
                break;
            // INPUT keeps the all-zero voicing, so setSourceVoicing finds it inactive and every
            // band becomes identity.
            default:  // INPUT
                break;
        }
        return v;
    }

    //==============================================================================
    void GorvelTubeProcessor::prepareToPlay (double newRate, int)
    {
        // A non-positive rate falls back to 48 kHz, so no coefficient formula below divides by
        // zero.
        const double fs = newRate > 0.0 ? newRate : 48000.0;
        sampleRate = fs;

        for (auto& voice : voices)
        {
            voice.setSampleRate (fs);
            voice.prepareOversampler (subBlock);
            // A 5 Hz pole evaluated at four times the host rate.
            voice.setDcCoefficient (std::exp (-twoPi * 5.0 / (4.0 * fs)));
            // Re-applies each voice's present tube after its rate has changed.
            voice.setTube (voice.getTube());
            voice.reset();
        }

        // The latency comes from the first voice and is reported to the host only when it differs
        // from the current value.
        latency = voices[0].getLatency();
        if (getLatencySamples() != latency)
            setLatencySamples (latency);

        // The tube crossfade lasts 20 ms: 960 samples at 48 kHz and 882 at 44.1 kHz. The floor of
        // 1 keeps the division in tube() finite.
        crossfadeLength = std::max (1, (int) std::lround (0.02 * fs));

        mixer.prepare ({ fs, (juce::uint32) subBlock, 2 });
        mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
        // The mixer was built for at most 256 samples of delay, so a longer voice latency is
        // clamped to that.
        mixer.setWetLatency ((float) juce::jlimit (0, 256, latency));

        // Gains, enhancer amounts and the load glide over 20 ms. Hype and power use 50 ms and the
        // voicing 30 ms, which gives the fade that setSourceVoicing promises.
        for (auto* s : { &inputGain, &outputGain, &saturation, &air, &fatter, &loadAmount, &loadFrequency, &loadQ })
            s->reset (fs, 0.02);
        hype.reset (fs, 0.05);
        power.reset (fs, 0.05);
        voicingAmount.reset (fs, 0.03);
        voicingTrim.reset (fs, 0.03);

        // These fixed filters depend only on the rate, so they are designed once here: a double
        // 220 Hz low band for Fatter, 7 kHz high-passes and a 12 kHz low-pass for Air, and the 150
        // Hz detector and 3 kHz peak for Hype.
        designLowPass (fatLowA, fs, 220.0, butterworthQ);
        designLowPass (fatLowB, fs, 220.0, butterworthQ);
        designHighPass (airHighA, fs, 7000.0, butterworthQ);
        designHighPass (airHighB, fs, 7000.0, butterworthQ);
        designLowPass (airLow, fs, 12000.0, butterworthQ);
        designHighPass (hypeDetector, fs, 150.0, butterworthQ);
        designPeak (hypePeak, fs, 3000.0, 0.8, 1.5);

        // One-pole smoothing factor for a time constant in seconds. For example, 10 ms at 48 kHz
        // gives 1 - exp(-1/480), about 0.00208.
        const auto coefficient = [fs] (double seconds) { return 1.0 - std::exp (-1.0 / std::max (seconds * fs, 1.0e-6)); };
        // Pole of the Fatter stage's 8 Hz DC blocker.
        fatDcR = std::exp (-twoPi * 8.0 / fs);
        cFat10 = coefficient (0.010);
        cFat30 = coefficient (0.030);
        cFat250 = coefficient (0.250);
        c50 = coefficient (0.050);
        c300 = coefficient (0.300);
        c3s = coefficient (3.0);
        // A per-sample multiplier, so a held peak decays by 1/e every 300 ms.
        peakDecay = std::exp (-1.0 / (0.3 * fs));
        c20 = coefficient (0.020);
        c8 = coefficient (0.008);
        c150 = coefficient (0.150);
        c2500 = coefficient (2.5);
        c2s = coefficient (2.0);

        makeupStart = makeupStartValue();

        // prepared must be set before reset(), because reset() does nothing until then.
        prepared = true;
        reset();
    }

    void GorvelTubeProcessor::snapSmoothers()
    {
        inputGain.setCurrentAndTargetValue (dbToGain (target (pInput)));
        outputGain.setCurrentAndTargetValue (dbToGain (target (pOutput)));
        saturation.setCurrentAndTargetValue (target (pSaturation) * 0.01f);
        air.setCurrentAndTargetValue (target (pAir) * 0.01f);
        fatter.setCurrentAndTargetValue (target (pFatter) * 0.01f);
        hype.setCurrentAndTargetValue (target (pHype) > 0.5f ? 1.0f : 0.0f);
        power.setCurrentAndTargetValue (target (pPower) > 0.5f ? 1.0f : 0.0f);

        // Load 0 is off, 1 is 5500 Hz with Q 1.15, and 2 is 3400 Hz with Q 1.3. The cached -1
        // values force pickupLoad to redesign its filter on the next block.
        const int load = (int) std::lround (target (pLoad));
        loadAmount.setCurrentAndTargetValue (load <= 0 ? 0.0f : 1.0f);
        loadFrequency.setCurrentAndTargetValue (load >= 2 ? 3400.0f : 5500.0f);
        loadQ.setCurrentAndTargetValue (load >= 2 ? 1.3f : 1.15f);
        loadActive = load > 0;
        loadCachedFrequency = loadCachedQ = -1.0f;
    }

    void GorvelTubeProcessor::reset()
    {
        // A reset before prepareToPlay is ignored, since no rate or coefficients exist yet.
        if (! prepared)
            return;

        snapSmoothers();
        loadFilter.clear();

        // Any crossfade under way is abandoned: voice 0 becomes current with the parameter's tube.
        currentVoice = 0;
        voices[0].setTube (juce::jlimit (0, numGorvelTubes - 1, (int) std::lround (target (pTube))));
        voices[0].reset();
        voices[1].reset();
        crossfadeCountdown = 0;

        clearFatter();
        fatActive = false;
        fatCachedGain = -1.0f;
        clearAir();
        airActive = false;
        airCachedGain = -1.0f;
        clearHypeStates();
        hypeActive = false;

        // The voicing is applied immediately, without the 30 ms fade.
        setSourceVoicing (juce::jlimit (0, 6, (int) std::lround (target (pSource))),
                          juce::jlimit (0, 3, (int) std::lround (target (pSubsource))), true);

        threshold = -30.0;
        // The release starts at 0.5 s until the hype stage's first 32-sample update sets a
        // crest-dependent value.
        releaseA = 1.0 - std::exp (-1.0 / std::max (0.5 * sampleRate, 1.0e-6));
        trackIn = 0.004;
        makeup = makeupStart;
        // trackOut is set so that decibels(trackIn) - decibels(trackOut) equals makeupStart. The
        // first make-up computed in tubeHype therefore continues from about 3.28 dB instead of
        // jumping.
        trackOut = std::pow (10.0, -2.0 * makeupStart / 20.0) * 0.004;
        // Applied gain is 0.3 dB under the make-up: about 2.98 dB, or ×1.41, at the start.
        makeupGain = std::pow (10.0, (makeup - 0.3) / 20.0);

        mixProportion = juce::jlimit (0.0f, 1.0f, target (pMix) * 0.01f);
        // The power target gates the wet share, so with power off the mixer passes only dry.
        mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mixProportion * power.getTargetValue()));
        mixer.reset();
    }

    void GorvelTubeProcessor::clearFatter()
    {
        fatLowA.clear();
        fatLowB.clear();
        fatShelf120.clear();
        fatDynamicShelf.clear();
        // Until fatter() next redesigns it, the dynamic shelf passes the signal unchanged.
        // fatCountdown = 0 forces that redesign on the first processed sample.
        fatDynamicShelf.setIdentity();
        for (int c = 0; c < 2; ++c)
            fatDcPrevious[c] = fatDcOutput[c] = 0.0;
        fatLevel = fatEnvelope = 0.0f;
        fatCountdown = 0;
    }

    void GorvelTubeProcessor::clearAir()
    {
        airHighA.clear();
        airLow.clear();
        airHighB.clear();
        airShelf.clear();
    }

    void GorvelTubeProcessor::clearHypeStates()
    {
        hypeDetector.clear();
        hypePeak.clear();
        // e2 restarts at 0.004 rather than 0: decibels(0.004) - 6 is about -30 dB, which matches
        // the threshold's reset value.
        e2 = 0.004;
        e1 = e3 = peak = level = envA = envB = 0.0;
        hypeCountdown = 0;
    }

    void GorvelTubeProcessor::recoverFromNonFinite()
    {
        // Only recursive filter and envelope state is cleared; smoothers, the mixer and the chosen
        // tube are kept.
        loadFilter.clear();
        for (auto& voice : voices)
            voice.reset();
        clearFatter();
        clearAir();
        clearHypeStates();
        // The voicing filters may hold the same non-finite values: they start again too.
        for (auto* f : { &voicingHighPass, &voicingLowShelf, &voicingPeak, &voicingHighShelf, &voicingLowPass })
            f->clear();
    }

    void GorvelTubeProcessor::setSourceVoicing (int source, int option, bool immediately)
    {
        appliedSource = source;
        appliedOption = option;
        voicing = getSourceVoicing (source, option);
        const auto& v = voicing;

        // The unit is active if any band or the trim changes the signal. INPUT is the one source
        // with none of these.
        voicingActive = v.highPassHz > 0.0f || v.lowShelfDb != 0.0f || v.peakDb != 0.0f || v.highShelfDb != 0.0f
                        || v.trimDb != 0.0f || v.lowPassBlend > 0.0f;

        const double fs = sampleRate;
        // Each band is designed only if it is enabled and is identity otherwise. The clear at 468
        // drops state built under the old coefficients.
        if (v.highPassHz > 0.0f) designHighPass (voicingHighPass, fs, v.highPassHz, butterworthQ);
        else voicingHighPass.setIdentity();
        if (v.lowShelfDb != 0.0f) designLowShelf (voicingLowShelf, fs, v.lowShelfHz, butterworthQ, v.lowShelfDb);
        else voicingLowShelf.setIdentity();
        if (v.peakDb != 0.0f) designPeak (voicingPeak, fs, v.peakHz, v.peakQ, v.peakDb);
        else voicingPeak.setIdentity();
        if (v.highShelfDb != 0.0f) designHighShelf (voicingHighShelf, fs, v.highShelfHz, butterworthQ, v.highShelfDb);
        else voicingHighShelf.setIdentity();
        if (v.lowPassBlend > 0.0f) designLowPass (voicingLowPass, fs, v.lowPassHz, v.lowPassQ);
        else voicingLowPass.setIdentity();
        for (auto* f : { &voicingHighPass, &voicingLowShelf, &voicingPeak, &voicingHighShelf, &voicingLowPass })
            f->clear();

        const float trim = dbToGain (v.trimDb);
        const float amount = voicingActive ? 1.0f : 0.0f;
        // Without the immediate flag, the amount restarts at 0 and ramps over 30 ms, so the
        // freshly cleared filters fade in from the unvoiced signal. A switch to an inactive
        // voicing drops the amount to 0 at once.
        if (immediately)
        {
            voicingTrim.setCurrentAndTargetValue (trim);
            voicingAmount.setCurrentAndTargetValue (amount);
        }
        else
        {
            voicingTrim.setTargetValue (trim);
            voicingAmount.setCurrentAndTargetValue (0.0f);
            voicingAmount.setTargetValue (amount);
        }
    }

    //==============================================================================
    void GorvelTubeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const juce::ScopedNoDenormals noDenormals;

        const int total = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        // An unprepared processor, or an empty buffer, leaves the audio untouched.
        if (! prepared || channels <= 0 || total <= 0)
            return;
        // Only the first two channels are processed; any others are silenced.
        for (int c = 2; c < channels; ++c)
            buffer.clear (c, 0, total);
        const int numChannels = std::min (2, channels);

        // Targets are set once per host block; their ramps advance sub-block by sub-block inside
        // the stages.
        inputGain.setTargetValue (dbToGain (target (pInput)));
        outputGain.setTargetValue (dbToGain (target (pOutput)));
        saturation.setTargetValue (target (pSaturation) * 0.01f);
        air.setTargetValue (target (pAir) * 0.01f);
        fatter.setTargetValue (target (pFatter) * 0.01f);
        hype.setTargetValue (target (pHype) > 0.5f ? 1.0f : 0.0f);
        power.setTargetValue (target (pPower) > 0.5f ? 1.0f : 0.0f);

        const int source = juce::jlimit (0, 6, (int) std::lround (target (pSource)));
        const int option = juce::jlimit (0, 3, (int) std::lround (target (pSubsource)));
        // A source or option change fades in its new voicing.
        if (source != appliedSource || option != appliedOption)
            setSourceVoicing (source, option, false);

        const int load = juce::jlimit (0, 2, (int) std::lround (target (pLoad)));
        if (load > 0)
        {
            const float frequency = load == 1 ? 5500.0f : 3400.0f;
            const float q = load == 1 ? 1.15f : 1.3f;
            // If the load filter was idle, frequency and Q jump to their values and its state is
            // cleared, so only the amount ramps in. If it was already running, they glide.
            if (loadActive)
            {
                loadFrequency.setTargetValue (frequency);
                loadQ.setTargetValue (q);
            }
            else
            {
                loadFrequency.setCurrentAndTargetValue (frequency);
                loadQ.setCurrentAndTargetValue (q);
                loadFilter.clear();
                loadActive = true;
            }
        }
        // Load 0 ramps the amount down; pickupLoad marks the load inactive once it has reached 0.
        loadAmount.setTargetValue (load > 0 ? 1.0f : 0.0f);

        // One tube change at a time: a change asked for during a crossfade waits for its end.
        const int tube = juce::jlimit (0, numGorvelTubes - 1, (int) std::lround (target (pTube)));
        // The other voice takes the new tube from a cleared state. The countdown then runs it in
        // parallel until tube() swaps the two.
        if (crossfadeCountdown == 0 && tube != voices[(size_t) currentVoice].getTube())
        {
            auto& next = voices[(size_t) (1 - currentVoice)];
            next.setTube (tube);
            next.reset();
            crossfadeCountdown = crossfadeLength;
        }

        mixProportion = juce::jlimit (0.0f, 1.0f, target (pMix) * 0.01f);

        auto* const* data = buffer.getArrayOfWritePointers();
        for (int start = 0; start < total; start += subBlock)
        {
            const int n = std::min (subBlock, total - start);
            // A mono buffer passes nullptr as its second channel; renderBlock substitutes
            // monoScratch where the mixer needs two.
            float* part[2] = { data[0] + start, numChannels > 1 ? data[1] + start : nullptr };
            renderGorvelBlock (*this, part, numChannels, n);
        }
    }

    //==============================================================================
    // The stages of one sub-block, in signal order. Each works in place on the block's channels
    // and keeps its running state in the processor.
    struct GorvelStages
    {
        struct Block
        {
            float* const* ch;
            int numChannels, n;
            int last;      // the last channel: the first again when the block is mono
            double fs;
            float* io[2];  // the two channels the mixer sees: a mono block brings a silent second one
        };

        static void renderBlock (GorvelTubeProcessor& p, float* const* ch, int numChannels, int n)
        {
            // Caps the channel count at two and the length at subBlock, so the 64-sample scratch
            // arrays cannot be overrun.
            numChannels = std::min (numChannels, 2);
            n = std::min (n, subBlock);
            if (numChannels <= 0 || n <= 0)
                return;

            // With one channel, last is 0, so detectors that read ch[0] and ch[last] see the same
            // channel twice.
            const Block b { ch, numChannels, n, numChannels - 1, p.sampleRate,
                            { ch[0], numChannels > 1 ? ch[1] : p.monoScratch } };

            silenceNonFinite (b);
            // The dry copy is taken after non-finite samples are silenced but before the input
            // trim, so the dry path never carries the input gain.
            pushDry (p, b);
            inputTrim (p, b);
            if (p.loadActive)
                pickupLoad (p, b);

            // saturation and hype ramp once per sub-block: the tube takes their end values, the
            // compressor (stage 9) the whole hype ramp
            const float saturation = p.saturation.skip (n);
            // hype0 must be read before skip() advances the smoother; the two values bound this
            // sub-block's ramp.
            const double hype0 = p.hype.getCurrentValue();
            const double hype1 = p.hype.skip (n);
            tube (p, b, saturation, (float) hype1);

            fatter (p, b);
            air (p, b);
            voicing (p, b);
            tubeHype (p, b, hype0, hype1);
            outputTrim (p, b);
            mix (p, b);
        }

        // 1. Anything that is not a finite number enters as silence.
        static void silenceNonFinite (const Block& b)
        {
            for (int c = 0; c < b.numChannels; ++c)
                for (int i = 0; i < b.n; ++i)
                    if (! std::isfinite (b.ch[c][i]))
                        b.ch[c][i] = 0.0f;
        }

        // 2. The dry signal, delayed in the mixer by the voices' latency. The mixer always
        // sees two channels; a mono block brings a silent second one.
        static void pushDry (GorvelTubeProcessor& p, const Block& b)
        {
            // The mixer always takes two channels, so a mono block pairs with a zeroed scratch
            // channel.
            if (b.numChannels == 1)
                std::fill (p.monoScratch, p.monoScratch + b.n, 0.0f);
            p.mixer.pushDrySamples (juce::dsp::AudioBlock<float> (b.io, 2, (size_t) b.n));
        }

        // 3. Input trim.
        static void inputTrim (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n;
            const Ramp g (p.inputGain.getCurrentValue(), p.inputGain.skip (n), n);
            for (int c = 0; c < b.numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    b.ch[c][i] = (float) (b.ch[c][i] * g.at (i));
        }

        // 4. Pickup load: a resonant low-pass blended in by the load amount.
        static void pickupLoad (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n;
            // Frequency and Q advance by the whole sub-block. The filter is redesigned only when
            // their end values change, so coefficients step at most once per 64 samples.
            p.loadFrequency.skip (n);
            p.loadQ.skip (n);
            const float f1 = p.loadFrequency.getCurrentValue(), q1 = p.loadQ.getCurrentValue();
            if (f1 != p.loadCachedFrequency || q1 != p.loadCachedQ)
            {
                designLowPass (p.loadFilter, b.fs, f1, q1);
                p.loadCachedFrequency = f1;
                p.loadCachedQ = q1;
            }

            const Ramp amount (p.loadAmount.getCurrentValue(), p.loadAmount.skip (n), n);
            for (int c = 0; c < b.numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const double x = b.ch[c][i];
                    // Crossfades from the input to the resonant low-pass by the ramped amount.
                    b.ch[c][i] = (float) (x + (p.loadFilter.process (x, c) - x) * amount.at (i));
                }

            // Once the amount has settled at 0, the stage is skipped. Turning the load back on
            // clears the filter first.
            if (p.loadAmount.getCurrentValue() == 0.0f && p.loadAmount.getTargetValue() == 0.0f)
                p.loadActive = false;
        }

        // 5. The tube, crossfaded from the current voice to the other during a change.
        static void tube (GorvelTubeProcessor& p, const Block& b, float saturation, float hype)
        {
            const int n = b.n, numChannels = b.numChannels;
            float* const* ch = b.ch;
            auto& current = p.voices[(size_t) p.currentVoice];
            if (p.crossfadeCountdown > 0)
            {
                auto& next = p.voices[(size_t) (1 - p.currentVoice)];
                // Both voices need the same input, so the next voice works on a copy in
                // crossfadeBuffer.
                float* copy[2] = { p.crossfadeBuffer[0], p.crossfadeBuffer[1] };
                for (int c = 0; c < numChannels; ++c)
                    std::copy (ch[c], ch[c] + n, copy[c]);

                current.process (ch, numChannels, n, saturation, hype);
                next.process (copy, numChannels, n, saturation, hype);

                const int countdown = p.crossfadeCountdown;
                const double length = p.crossfadeLength;
                for (int i = 0; i < n; ++i)
                {
                    // g rises linearly and reaches 1 on the countdown's last sample. At 48 kHz,
                    // 960 samples take 15 sub-blocks, and the final one ends with g = 1. At 44.1
                    // kHz, 882 samples leave 50 in the last sub-block; the clamp holds g at 1 past
                    // that, and the countdown falls to -14.
                    const double g = juce::jlimit (0.0, 1.0, 1.0 - (double) (countdown - i - 1) / length);
                    for (int c = 0; c < numChannels; ++c)
                        ch[c][i] = (float) (ch[c][i] + ((double) copy[c][i] - ch[c][i]) * g);
                }

                p.crossfadeCountdown -= n;
                if (p.crossfadeCountdown < 1)
                {
                    // The swap happens once the countdown drops below 1. The old voice stays idle
                    // until the next tube change resets it.
                    p.currentVoice = 1 - p.currentVoice;
                    p.crossfadeCountdown = 0;
                }
            }
            else
            {
                current.process (ch, numChannels, n, saturation, hype);
            }
        }

        // 6. Fatter: low-end harmonics from a soft-clipped low band, and a low shelf that gives
        // back what the level takes away.
        static void fatter (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n, numChannels = b.numChannels, last = b.last;
            float* const* ch = b.ch;
            const double f0 = p.fatter.getCurrentValue(), f1 = p.fatter.skip (n);
            // The stage runs whenever either end of the ramp is above zero, so it also ramps out
            // to exactly 0.
            if (f0 > 0.0 || f1 > 0.0)
            {
                p.fatActive = true;
                if ((float) f1 != p.fatCachedGain)
                {
                    // A 120 Hz low shelf of 3 × amount dB (3 dB at full), redesigned only when the
                    // end value changes.
                    designLowShelf (p.fatShelf120, b.fs, 120.0, butterworthQ, 3.0 * f1);
                    p.fatCachedGain = (float) f1;
                }

                const Ramp f (f0, f1, n);
                const Ramp k (1.5 * f0 + 1.0, 1.5 * f1 + 1.0, n);
                // t = tanh(0.3k) is the shaper's output for silent input, so subtracting it
                // removes its offset. scale = 4 / ((1 - t²)k) gives the shaped curve a slope of
                // exactly 1 at zero.
                const Ramp t (std::tanh (0.3 * (1.5 * f0 + 1.0)), std::tanh (0.3 * (1.5 * f1 + 1.0)), n);
                double level = p.fatLevel, envelope = p.fatEnvelope;

                for (int i = 0; i < n; ++i)
                {
                    const double fi = f.at (i), ki = k.at (i), ti = t.at (i);
                    // The harmonics reach their full level at an amount of 0.25 (25 %).
                    const double mixAmount = std::min (1.0, 4.0 * fi);
                    const double scale = 4.0 / ((1.0 - ti * ti) * ki);

                    double harmonic[2] {}, u[2] {};
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const double low = p.fatLowB.process (p.fatLowA.process (ch[c][i], c), c);
                        // Subtracting low cancels the shaper's unit-slope part, leaving only its
                        // curvature, the added harmonics.
                        const double v = ((std::tanh ((0.25 * low + 0.3) * ki) - ti) * scale - low) * mixAmount;
                        // A one-pole DC blocker with its pole at 8 Hz removes the shaper's
                        // asymmetric offset.
                        const double h = v - p.fatDcPrevious[c] + p.fatDcR * p.fatDcOutput[c];
                        p.fatDcPrevious[c] = v;
                        p.fatDcOutput[c] = h;
                        harmonic[c] = h;
                        // u, the low band plus its harmonics, feeds only the level detector.
                        u[c] = low + h;
                    }

                    // Mean square of both channels, smoothed over 10 ms. A mono block counts
                    // channel 0 twice.
                    level += ((u[0] * u[0] + u[last] * u[last]) * 0.5 - level) * p.cFat10;
                    // w rises with the amount: 0 at an amount of 0 and 1/3 at full.
                    const double w = 1.0 - 1.0 / (0.5 * fi + 1.0);
                    // The shelf cut follows the low band's level above -27 dB through an 8 dB
                    // knee, scaled by w. It rises over 30 ms and recovers over 250 ms.
                    const double goal = w * knee (8.0, decibels (level) + 27.0);
                    envelope += (goal - envelope) * (goal > envelope ? p.cFat30 : p.cFat250);

                    if (p.fatCountdown <= 0)
                    {
                        // The 220 Hz shelf gain is 9w minus the envelope: +3 dB at full amount on
                        // quiet material, less as the low end gets louder. It is redesigned every
                        // 16 samples.
                        designLowShelf (p.fatDynamicShelf, b.fs, 220.0, butterworthQ, 9.0 * w - envelope);
                        p.fatCountdown = 16;
                    }
                    --p.fatCountdown;

                    for (int c = 0; c < numChannels; ++c)
                        ch[c][i] = (float) p.fatDynamicShelf.process (p.fatShelf120.process (ch[c][i] + harmonic[c], c), c);
                }

                p.fatLevel = (float) level;
                p.fatEnvelope = (float) envelope;
            }
            else if (p.fatActive)
            {
                p.clearFatter();
                p.fatActive = false;
            }
        }

        // 7. Air: excited top-end harmonics over a high shelf.
        static void air (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n;
            const double a0 = p.air.getCurrentValue(), a1 = p.air.skip (n);
            if (a0 > 0.0 || a1 > 0.0)
            {
                p.airActive = true;
                if ((float) a1 != p.airCachedGain)
                {
                    designHighShelf (p.airShelf, b.fs, 10000.0, butterworthQ, 6.0 * a1);
                    p.airCachedGain = (float) a1;
                }

                const double t35 = std::tanh (0.35);
                // The same construction as in fatter(): this scale gives tanh(8s + 0.35) -
                // tanh(0.35) a slope of 1 at zero.
                const double scale = 1.0 / ((1.0 - t35 * t35) * 8.0);
                const Ramp amount (a0, a1, n);
                for (int c = 0; c < b.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const double x = b.ch[c][i];
                        // The band excited is 7–12 kHz: high-pass, then low-pass.
                        const double s = p.airLow.process (p.airHighA.process (x, c), c);
                        const double e = (std::tanh (8.0 * s + 0.35) - t35) * scale;
                        // The second 7 kHz high-pass keeps only the upper products of the shaper.
                        const double h = p.airHighB.process (e, c);
                        // The shelf carries the dry top end (+6 dB at 10 kHz at full amount); the
                        // excited band adds 0.12 × amount on top.
                        b.ch[c][i] = (float) (amount.at (i) * 0.12 * h + p.airShelf.process (x, c));
                    }
            }
            else if (p.airActive)
            {
                p.clearAir();
                p.airActive = false;
            }
        }

        // 8. Source voicing, faded in by its amount.
        static void voicing (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n;
            const Ramp amount (p.voicingAmount.getCurrentValue(), p.voicingAmount.skip (n), n);
            const Ramp trim (p.voicingTrim.getCurrentValue(), p.voicingTrim.skip (n), n);
            // When the amount is 0 at both ends, the voicing filters are not run and the signal
            // passes untouched.
            if (amount.from > 0.0 || amount.to > 0.0)
            {
                const double blend = p.voicing.lowPassBlend;
                for (int c = 0; c < b.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const double x = b.ch[c][i];
                        double y = p.voicingHighShelf.process (p.voicingPeak.process (
                                       p.voicingLowShelf.process (p.voicingHighPass.process (x, c), c), c), c);
                        if (blend > 0.0)
                            y += (p.voicingLowPass.process (y, c) - y) * blend;
                        // Fades between the input and the trimmed voiced signal by the ramped
                        // amount.
                        b.ch[c][i] = (float) (x + (y * trim.at (i) - x) * amount.at (i));
                    }
            }
        }

        // 9. Tube Hype: a compressor on the level above the lows, with automatic make-up.
        static void tubeHype (GorvelTubeProcessor& p, const Block& block, double hype0, double hype1)
        {
            const int n = block.n, numChannels = block.numChannels, last = block.last;
            float* const* ch = block.ch;
            const double fs = block.fs;
            const bool active = hype0 > 0.0 || hype1 > 0.0;
            // On switch-on, the trackers restart from the present long-term level so the make-up
            // starts at makeupStart. On switch-off, only the peak filter and gain envelopes are
            // cleared.
            if (active && ! p.hypeActive)
            {
                p.trackIn = std::max (1.0e-6, p.e2);
                p.makeup = p.makeupStart;
                p.trackOut = std::pow (10.0, -2.0 * p.makeupStart / 20.0) * p.trackIn;
                p.hypeActive = true;
            }
            else if (! active && p.hypeActive)
            {
                p.hypePeak.clear();
                p.envA = p.envB = 0.0;
                p.hypeActive = false;
            }

            p.makeupGain = std::pow (10.0, (p.makeup - 0.3) / 20.0);
            const Ramp h (hype0, hype1, n);

            for (int i = 0; i < n; ++i)
            {
                const double a = ch[0][i], b = ch[last][i];
                // msIn is the full-band mean square; ms and pk come after the 150 Hz detector
                // high-pass.
                const double msIn = (a * a + b * b) * 0.5;
                const double ya = p.hypeDetector.process (a, 0);
                // In a mono block the detector's second channel stays unused, and ya stands in for
                // it.
                const double yb = numChannels > 1 ? p.hypeDetector.process (b, 1) : ya;
                const double ms = (ya * ya + yb * yb) * 0.5;
                const double pk = std::max (std::abs (ya), std::abs (yb));

                // The detectors run even while the stage is off, so its threshold is current when
                // it is switched on. e2 rises over 300 ms and falls over 3 s, and it is frozen
                // when the 50 ms level e1 is below 1e-7 (-70 dB), so pauses do not drag the
                // threshold down.
                p.e1 += (ms - p.e1) * p.c50;
                if (p.e1 > 1.0e-7)
                    p.e2 += (p.e1 - p.e2) * (p.e1 > p.e2 ? p.c300 : p.c3s);
                p.e3 += (ms - p.e3) * p.c300;
                p.peak = pk > p.peak ? pk : p.peak * p.peakDecay;

                // Control values are refreshed every 32 samples.
                if (p.hypeCountdown <= 0)
                {
                    p.hypeCountdown = 32;
                    // The threshold sits 6 dB under the long-term level, never lower than -60 dB.
                    p.threshold = std::max (-60.0, decibels (p.e2) - 6.0);
                    // Crest factor mapped to 0..1: a peak 12 dB above the 300 ms mean square gives
                    // (12 - 6) / 12 = 0.5. That gives a release of (0.9 - 0.78 × 0.5) = 0.51 s; a
                    // crest of 0 gives 0.9 s and 1 gives 0.12 s.
                    const double crest = juce::jlimit (0.0, 1.0, (decibels (p.peak * p.peak) - decibels (p.e3) - 6.0) / 12.0);
                    p.releaseA = 1.0 - std::exp (-1.0 / std::max ((0.900 - 0.780 * crest) * fs, 1.0e-6));
                    // The make-up is the average gain reduction, read from the in and out trackers
                    // and kept within 0..9 dB.
                    p.makeup = juce::jlimit (0.0, 9.0, decibels (p.trackIn) - decibels (p.trackOut));
                    p.makeupGain = std::pow (10.0, (p.makeup - 0.3) / 20.0);
                }
                --p.hypeCountdown;

                if (active)
                {
                    // A feedback design: over is measured on level, the already gain-reduced
                    // signal (see 868). A ratio-like factor of 1.2 turns 10 dB over into 12 dB of
                    // reduction, capped at 18 dB.
                    const double over = decibels (p.level) - p.threshold;
                    const double reduction = std::min (18.0, 1.2 * knee (6.0, over));
                    // A fast envelope (8 ms attack, crest-dependent release) and a slow one (150
                    // ms attack, 2.5 s release); the larger reduction wins.
                    p.envA += (reduction - p.envA) * (reduction > p.envA ? p.c8 : p.releaseA);
                    p.envB += (reduction - p.envB) * (reduction > p.envB ? p.c150 : p.c2500);
                    const double g = std::pow (10.0, -std::max (p.envA, p.envB) / 20.0);
                    p.level += (ms * g * g - p.level) * p.c20;
                    if (p.e1 > 1.0e-7)
                    {
                        // Both trackers average over 2 s and stop during near-silence, like e2.
                        // Their dB difference is the mean gain reduction applied.
                        p.trackIn += (msIn - p.trackIn) * p.c2s;
                        p.trackOut += (g * g * msIn - p.trackOut) * p.c2s;
                    }

                    const double hi = h.at (i);
                    // The hype ramp blends the gain between 1 and the compressed, made-up gain.
                    const double gain = (g * p.makeupGain - 1.0) * hi + 1.0;
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const double v = ch[c][i] * gain;
                        // The 3 kHz peak (+1.5 dB) is blended in by the same ramp.
                        ch[c][i] = (float) (v + (p.hypePeak.process (v, c) - v) * hi);
                    }
                }
                else
                {
                    // While off, the feedback level follows the ungained signal, so switching on
                    // starts from the present level.
                    p.level += (ms - p.level) * p.c20;
                }
            }
        }

        // 10. Output trim; a result that is not finite silences the sub-block and starts the
        // recursive parts again.
        static void outputTrim (GorvelTubeProcessor& p, const Block& b)
        {
            const int n = b.n;
            const Ramp g (p.outputGain.getCurrentValue(), p.outputGain.skip (n), n);
            bool finite = true;
            for (int c = 0; c < b.numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float y = (float) (b.ch[c][i] * g.at (i));
                    // A single non-finite sample marks the whole sub-block.
                    finite = finite && std::isfinite (y);
                    b.ch[c][i] = y;
                }

            if (! finite)
            {
                for (int c = 0; c < b.numChannels; ++c)
                    std::fill (b.ch[c], b.ch[c] + n, 0.0f);
                // The sub-block is silenced and the filter and envelope state cleared, so one bad
                // value does not feed back into later blocks.
                p.recoverFromNonFinite();
            }
        }

        // 11. Mix with the delayed dry signal; with the power off only the dry signal remains.
        static void mix (GorvelTubeProcessor& p, const Block& b)
        {
            // Power and the mix proportion set the wet share once per sub-block, from the power
            // ramp's end value.
            const float powerEnd = p.power.skip (b.n);
            p.mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, powerEnd * p.mixProportion));
            // The second channel's wet input is zeroed, as for the dry push.
            if (b.numChannels == 1)
                std::fill (p.monoScratch, p.monoScratch + b.n, 0.0f);
            p.mixer.mixWetSamples (juce::dsp::AudioBlock<float> (b.io, 2, (size_t) b.n));
        }
    };

    void renderGorvelBlock (GorvelTubeProcessor& p, float* const* ch, int numChannels, int n)
    {
        // The free-function entry point into the stages; GorvelStages is a friend of the
        // processor, so it can reach the private state.
        GorvelStages::renderBlock (p, ch, numChannels, n);
    }
}
