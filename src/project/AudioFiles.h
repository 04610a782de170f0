#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Writes the buffer as a WAV file at the take quality (0 = 32-bit float, 1 = 24-bit, else
// 16-bit) through a temporary file beside the target, which replaces the target only once it
// is complete. True when the target now holds the whole buffer.
bool writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int quality);

// A reader for a file that can be loaded at the target rate; null with the reason in error.
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error);

// The whole file as one channel (the average of its channels) at the target rate. Buffers keep
// the memory they hold: loading file after file into the same destination (and scratch, which
// holds the file's audio before it is resampled) reuses it instead of claiming fresh memory.
bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::AudioBuffer<float>* scratch = nullptr);

// AudioBuffer::setSize / makeCopyOf with a failed allocation answered by false. trySetSize keeps
// the memory the buffer holds when it is large enough.
bool trySetSize (juce::AudioBuffer<float>& buffer, int channels, int samples);
bool tryCopyBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source);
