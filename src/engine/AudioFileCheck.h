#pragma once
#include <juce_core/juce_core.h>

// How an uncompressed audio file (WAV or AIFF) holds up against its own header, checked before
// its audio is read, from the layout its reader goes by (PcmFileLayout):
//   cutShort   - the declared size of its audio data is larger than the bytes that actually
//                follow the start of that data in the file (a copy or a write that did not
//                finish, or sound data that never comes): its audio cannot all be read;
//   fine       - anything else, other kinds of file and files no reader accepts included.
// (A file that declares audio without a whole frame size is no file the readers accept.)
enum class AudioFileLayout { fine, cutShort };

AudioFileLayout checkAudioFileLayout (const juce::File& file);
// The same for a file opened already, read from its start (its total length must be known).
AudioFileLayout checkAudioFileLayout (juce::InputStream& file);

// Whether an audio file's header declares a sample rate audio files have (1000 to 768000 Hz). A
// file read at another rate is resampled to the tape's, so a rate of 1 Hz would make a few
// kilobytes of samples fill hours of tape.
bool isAudioFileSampleRate (double rate);

// The message refusing such a file: "<name> has a sample rate no audio file uses (<rate> Hz)."
juce::String sampleRateRefusal (const juce::String& fileName, double rate);
