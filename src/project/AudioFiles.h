#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class TapeEngine;

// Writes the buffer as a WAV file at the take quality (0 = 32-bit float, 1 = 24-bit, else
// 16-bit) through a temporary file beside the target, which replaces the target only once it
// is complete. True when the target now holds the whole buffer.
bool writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int quality);

// A reader for a file that can be loaded at the target rate; null with the reason in error.
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error);

// The file as one channel (the average of its channels) at the target rate, at most maxSamples
// of it when maxSamples is not negative. The file is read and resampled block by block straight
// into the destination, which keeps the memory it holds: loading file after file into the same
// destination reuses it instead of claiming fresh memory.
bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::int64 maxSamples = -1);

// Loads the file as loadAudioFile does at the engine's rate, straight into the track's take:
// block by block into the take's chunks, cut at the tape length, so that memory grows with what
// the file holds and never with what its header declares. On false the track keeps its take and
// error holds a message for the user.
bool loadAudioFileIntoTrack (TapeEngine& engine, int track, const juce::File& file, juce::String& error);

// AudioBuffer::setSize / makeCopyOf with a failed allocation answered by false. trySetSize keeps
// the memory the buffer holds when it is large enough.
bool trySetSize (juce::AudioBuffer<float>& buffer, int channels, int samples);
bool tryCopyBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source);
