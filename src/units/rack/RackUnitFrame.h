#pragma once
// What the seven rack units share: their buses and accepted layouts, the per-block parameter
// snapshot, the parameter conventions (every float normalised 0..1 in steps of 0.0001, the
// physical meaning living only in its text functions and the DSP), the percent text pair, and
// the state as the value tree's XML.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vxui
{
    // Mono in and mono out, or stereo in and stereo out.
    bool isRackLayoutSupported (const juce::AudioProcessor::BusesLayout&);

    // A unit's float parameter: range 0..1, interval 0.0001, version 1, with a label and a text pair.
    std::unique_ptr<juce::AudioParameterFloat> makeRackFloat (const char* id, const char* name, float defaultValue,
                                                              const char* label,
                                                              std::function<juce::String (float)> toText,
                                                              std::function<float (const juce::String&)> fromText);

    // The rate a unit runs at: the given rate, never below 8000 Hz (0 and nonsense included).
    float rackSampleRate (double sampleRate) noexcept;

    // The percent pair: the nearest integer of 100 x value (halves away from zero) and " %"; the
    // leading number of a text divided by 100, clamped to 0..1 (no number gives 0).
    juce::String percentText (float value);
    float percentValue (const juce::String& text);

    // The leading number of a text (after white space and an optional sign); 0 when there is none.
    float leadingNumber (const juce::String& text);
    // The number read after dropping every character but "0123456789."; 0 when there is none.
    float digitsNumber (const juce::String& text);

    // printf-style text of one number.
    juce::String formatNumber (const char* format, double value);

    // The block's snapshot of a parameter: a float clamped to 0..1, a bool on at 0.5 and above.
    // A value that is not a finite number reads as the fallback (the parameter's default).
    float snapshotFloat (const std::atomic<float>* raw, float fallback) noexcept;
    bool snapshotBool (const std::atomic<float>* raw, bool fallback) noexcept;

    // Clears the output channels beyond the inputs (those the buffer has) for the whole block.
    void clearExtraOutputs (const juce::AudioProcessor&, juce::AudioBuffer<float>&) noexcept;

    // The state: the value tree's XML in JUCE's binary wrapper, root tag = the state type.
    void writeRackState (juce::AudioProcessorValueTreeState&, juce::MemoryBlock&);

    // Restores a state written by writeRackState. Anything that is not such a state, or whose root
    // tag is not the state type (compared ignoring case), changes nothing. A stored value that is
    // not a finite number restores as that parameter's default.
    void readRackState (juce::AudioProcessorValueTreeState&, const void* data, int sizeInBytes);
}
