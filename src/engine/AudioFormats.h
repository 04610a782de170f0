#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// The audio files the program reads: JUCE's basic formats (WAV, AIFF, FLAC, Ogg Vorbis) and MP3
// through libmpg123 (Mpg123AudioFormat). Every reader of outside audio files registers these.
void registerAudioFormats (juce::AudioFormatManager& formats);
