#pragma once
// Heavy settings of the built-in units for bench_units. Each unit family adds its cases in a file
// of its own in this folder:
//
//     static const RegisterUnitCase zendraWorst { { "orvotech://zendra", "8x, every option on",
//         [] (juce::AudioProcessor& p) { setParameter (p, "os", 1.0f); ... }, nullptr } };
//
// setUp runs once after prepare; perBlock (may be null) runs before every timed block, for cases
// that automate a parameter or switch something while audio runs.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

struct UnitBenchCase
{
    const char* uri;
    const char* label;
    std::function<void (juce::AudioProcessor&)> setUp;
    std::function<void (juce::AudioProcessor&, int blockIndex)> perBlock;
};

std::vector<UnitBenchCase>& unitBenchCases();

struct RegisterUnitCase
{
    explicit RegisterUnitCase (UnitBenchCase c) { unitBenchCases().push_back (std::move (c)); }
};

// Sets the parameter whose id is given to a normalised value (through the host's notification
// path, as an automation would); does nothing when the unit has no such parameter.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalised);
