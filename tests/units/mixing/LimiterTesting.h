#pragma once
// Small helpers for the tests of the limiter and the bus compressor.
#include "units/UnitTesting.h"
#include "units/mixing/clasko/ClaskoProcessor.h"
#include "units/mixing/zendra/ZendraProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vzdtest::limiter
{
    constexpr double twoPi = 6.283185307179586;

    inline juce::RangedAudioParameter& param (forgeline::ForgelineProcessor& unit, const char* id)
    {
        auto* p = unit.parameters.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // Sets a parameter from its raw value (a float's 0..1 position, a choice's item index, 0/1
    // for a switch), as a host would.
    inline void set (forgeline::ForgelineProcessor& unit, const char* id, float raw)
    {
        auto& p = param (unit, id);
        p.setValueNotifyingHost (p.convertTo0to1 (raw));
    }

    inline float raw (forgeline::ForgelineProcessor& unit, const char* id)
    {
        return unit.parameters.getRawParameterValue (id)->load();
    }

    // A prepared unit with "in" on; setUp runs before preparation.
    template <typename Unit>
    std::unique_ptr<Unit> make (double rate = 48000.0, int block = 512, bool mono = false,
                                const std::function<void (Unit&)>& setUp = {})
    {
        return units::makePrepared<Unit> (rate, block, [&] (Unit& unit)
        {
            if (mono)
            {
                unit.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
                unit.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
            }
            set (unit, "in", 1.0f);
            if (setUp)
                setUp (unit);
        });
    }

    using units::allFinite;
    using units::run;

    // A sine at a frequency given as a fraction of the sample rate.
    inline std::vector<float> sine (int samples, double cyclesPerSample, float amplitude = 1.0f, double phase = 0.3)
    {
        std::vector<float> x ((size_t) samples);
        for (int k = 0; k < samples; ++k)
            x[(size_t) k] = amplitude * (float) std::sin (twoPi * cyclesPerSample * k + phase);
        return x;
    }

    // Full-scale white noise, evenly spread over -1..1.
    inline std::vector<float> noise (int samples, int seed = 1, float amplitude = 1.0f)
    {
        juce::Random r (seed);
        std::vector<float> x ((size_t) samples);
        for (auto& v : x)
            v = amplitude * (r.nextFloat() * 2.0f - 1.0f);
        return x;
    }

    inline juce::AudioBuffer<float> buffer (const std::vector<float>& left, const std::vector<float>& right)
    {
        juce::AudioBuffer<float> b (2, (int) left.size());
        std::copy (left.begin(), left.end(), b.getWritePointer (0));
        std::copy (right.begin(), right.end(), b.getWritePointer (1));
        return b;
    }

    inline std::vector<float> channel (const juce::AudioBuffer<float>& b, int c)
    {
        return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
    }

    inline float peakOf (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::abs (v));
        return p;
    }

    // The peak of the band-limited signal the samples stand for, measured apart from the unit:
    // 16 points per sample interval, each interpolated in double precision by a 128-tap
    // Blackman-windowed sinc.
    inline double referenceTruePeak (const std::vector<float>& x)
    {
        constexpr int half = 64, points = 16;
        constexpr double pi = 3.14159265358979323846;
        double peak = 0.0;
        for (float v : x)
            peak = std::max (peak, (double) std::abs (v));

        std::vector<double> taps (2 * half);
        for (int f = 1; f < points; ++f)
        {
            const double frac = (double) f / points;
            for (int k = -half + 1; k <= half; ++k)
            {
                const double t = frac - k;
                const double u = (t + half) / (2.0 * half);
                const double window = 0.42 - 0.5 * std::cos (2 * pi * u) + 0.08 * std::cos (4 * pi * u);
                taps[(size_t) (k + half - 1)] = std::sin (pi * t) / (pi * t) * window;
            }
            for (size_t n = half; n + half < x.size(); ++n)
            {
                double acc = 0.0;
                for (int k = -half + 1; k <= half; ++k)
                    acc += x[n + (size_t) k] * taps[(size_t) (k + half - 1)];
                peak = std::max (peak, std::abs (acc));
            }
        }
        return peak;
    }

    // One parameter as the unit lists it: id, name, default raw value, choices (a choice
    // parameter) and whether it is a switch; any other is a float.
    struct ParameterRow
    {
        const char* id;
        const char* name;
        float defaultRaw;
        juce::StringArray choices;
        bool isBool;
    };

    // The unit lists exactly these parameters, in this order; checkFloat looks further at each
    // float parameter.
    inline void expectParameters (forgeline::ForgelineProcessor& unit, const std::vector<ParameterRow>& rows,
                                  const std::function<void (juce::AudioParameterFloat&)>& checkFloat = {})
    {
        const auto& ps = unit.getParameters();
        ASSERT_EQ (ps.size(), (int) rows.size());
        for (int i = 0; i < ps.size(); ++i)
        {
            const auto& r = rows[(size_t) i];
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (ps[i]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->paramID, r.id);
            EXPECT_EQ (p->getName (100), r.name);
            EXPECT_FLOAT_EQ (raw (unit, r.id), r.defaultRaw) << r.id;
            EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, r.isBool) << r.id;
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            {
                EXPECT_EQ (choice->choices, r.choices) << r.id;
            }
            else if (! r.isBool)
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr) << r.id;
                if (checkFloat)
                    checkFloat (*f);
            }
        }
    }

    using RawValues = std::vector<std::pair<const char*, float>>;

    // Raw values set on source come back in restored through the saved state; then a stored
    // state written by hand (oddState, with values that are not numbers) gives restored the
    // raw values expected.
    inline void expectStateRoundTrip (forgeline::ForgelineProcessor& source, forgeline::ForgelineProcessor& restored,
                                      const RawValues& values, const char* oddState, const RawValues& expected)
    {
        for (auto [id, v] : values)
            set (source, id, v);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        restored.setStateInformation (state.getData(), (int) state.getSize());
        for (auto [id, v] : values)
            EXPECT_FLOAT_EQ (raw (restored, id), v) << id;

        juce::MemoryBlock odd;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (oddState), odd);
        restored.setStateInformation (odd.getData(), (int) odd.getSize());
        for (auto [id, v] : expected)
            EXPECT_FLOAT_EQ (raw (restored, id), v) << id;
    }
}
