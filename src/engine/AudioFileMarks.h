#pragma once
#include <juce_core/juce_core.h>

// The marks compressed audio files open with, looked for before a library's decoder is given the
// file: a decoder that meets a file of another kind searches it for its mark or its frames, to
// the file's end. Each reads a few bytes from the start of the stream, whatever its length, and
// leaves the stream at its start.

// Where the bytes after the ID3v2 tags a file may start with begin (a tagger puts one before a
// FLAC or Ogg stream as before an MP3): 0 without a tag. At most maxId3v2Tags tags are stepped
// over; the tags are not read, only their 10-byte headers.
juce::int64 skipId3v2Tags (juce::InputStream& stream);
constexpr int maxId3v2Tags = 4;

// Whether the stream holds the 4-byte mark ("fLaC", "OggS") right after the ID3v2 tags it starts with.
bool startsWithMark (juce::InputStream& stream, const char* mark);
