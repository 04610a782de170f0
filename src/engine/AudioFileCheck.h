#pragma once
#include <juce_core/juce_core.h>

// True when an uncompressed audio file (WAV or AIFF) holds less audio than its header declares:
// the declared size of its audio data is compared with the bytes that actually follow the start
// of that data in the file. Such a file was cut short (a copy or a write that did not finish),
// and reading it would give silence for the missing part. Other files give false.
bool isAudioFileCutShort (const juce::File& file);
