#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// What a stem split hands back: the four stem files (full paths, in the order DRUMS, BASS,
// VOCALS, INSTR; empty unless all four were written) and an error text, empty on success.
struct StemSplitResult
{
    juce::StringArray files;
    juce::String error;
};

// Splits one audio file into four stems, DRUMS, BASS, VOCALS and INSTR, written as 32-bit float
// WAV files named "<source name>_<STEM>.wav" in stemFolder (created when missing). Works by
// short-time Fourier analysis with median-filtered harmonic/percussive masks, fixed bass and
// vocal band masks and, for stereo, a per-bin centre weight. Streams the source, so memory does
// not grow with its length.
//
// Runs on the calling thread. onProgress (may be empty) is called on this thread with the
// fraction done, 0..1. The split stops at its next hop once *cancel (may be null) reads true or
// the current juce::Thread is asked to exit, and then returns "Cancelled". Stems from an earlier
// split with the same names are replaced only when all four new stems were written.
// Never throws.
// The names of the four stem files of the source, in that order: "<source name>_<STEM>.wav".
juce::StringArray stemFileNames (const juce::File& source);

StemSplitResult splitIntoStems (const juce::File& source,
                                const juce::File& stemFolder,
                                const std::function<void (float)>& onProgress,
                                std::atomic<bool>* cancel);
