#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// The audio files the program reads: WAV and AIFF through our own readers (WavFileFormat,
// AiffFileFormat), FLAC and Ogg Vorbis through JUCE's, MP3 through libmpg123 (Mpg123AudioFormat).
// Every reader of outside audio files registers these.
void registerAudioFormats (juce::AudioFormatManager& formats);
