#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace platform { class FileHandle; }

// The audio files the program reads: WAV and AIFF through our own readers (WavFileFormat,
// AiffFileFormat), FLAC and Ogg Vorbis through JUCE's (FlacFileFormat, OggVorbisFileFormat: only
// files with their mark, read at most about once), MP3 through libmpg123 (Mpg123AudioFormat).
// Every reader of outside audio files registers these.
void registerAudioFormats (juce::AudioFormatManager& formats);

// A reader for a file opened already (platform::FileHandle::openRegularFile), by the first of the
// registered formats that takes the file's name (its extension) and then its content, as
// juce::AudioFormatManager::createReaderFor chooses for a path; null when none does. The reader
// reads through a handle of its own on the same file, so the file it reads is the one that was
// opened, whatever is put at its name since. A read of the file that fails while a format looks
// at it ends the search: null, with the system's error in readError (0 otherwise) when given.
std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                          const platform::FileHandle& opened, int* readError = nullptr);
