#pragma once
#include "platform/FileHandle.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// An audio file from outside, opened for reading: the one way in for every audio file the program
// reads, whether imported onto a track, read as a take of a tape being opened or shown by the
// tracking view, with one set of checks and one set of messages. A file that cannot be read is
// refused with a message that says what the file is and why it is refused, in the file's shown
// name (platform::shownName): a folder, a pipe, a link to nothing; a WAV file of u-law samples,
// an Ogg file of Opus audio, a WAV file named as an AIFF file; a file cut short.
class OutsideAudioFile
{
public:
    enum class Result
    {
        opened,          // the reader gives the file's audio
        refused,         // the file cannot be read as audio: error says why
        audioNotGiven    // a WAV or AIFF file that holds audio its header does not give (a write
                         // that did not finish, a data chunk the chunks do not lead to): its
                         // reader would give less than the file holds. error says so.
    };

    OutsideAudioFile() = default;

    // Opens the file as a regular file only (a pipe is never waited on) and makes its reader
    // (registerAudioFormats, createReaderFor). Checked, in this order: the file opens as a
    // regular file; a reader takes it; it has channels; its sample rate is one audio files have
    // (isAudioFileSampleRate); the links of a chained Ogg Vorbis file have one rate; a WAV or
    // AIFF file holds all the audio its header declares (else it is cut short) and no audio past
    // what its header gives (audioNotGiven). error is emptied first and holds the message for
    // anything but Result::opened.
    Result open (const juce::File& file, juce::String& error);

    bool isOpen() const noexcept { return reader != nullptr; }
    juce::AudioFormatReader& getReader() const { return *reader; }
    std::unique_ptr<juce::AudioFormatReader> releaseReader() { return std::move (reader); }

    // The file's name as messages show it.
    const juce::String& getShownName() const noexcept { return shownName; }

    // Whether a read of the file failed under the reader (a failing disk, a dropped network
    // mount): what it read since may be short of the file, or silence, though it answered true.
    static bool readFailed (juce::AudioFormatReader& reader);

    // Messages for what goes wrong once the file is open, shared by every reader of it.
    static juce::String emptyText (const juce::String& shownName);        // "<name> is empty."
    static juce::String readErrorText (const juce::String& shownName);    // "Error reading <name>"
    static juce::String cutShortText (const juce::String& shownName);     // "<name> is cut short: ..."

    // Why a read of the file's audio through its reader stopped before the end: reading the file
    // failed (readErrorText), or the file ended before the audio its header gives, as the FLAC
    // and Ogg Vorbis readers find only when they reach its end (cutShortText).
    static juce::String readStoppedText (juce::AudioFormatReader& reader, const juce::String& shownName);
    static juce::String resampleErrorText (const juce::String& shownName, const char* what);

private:
    platform::FileHandle handle;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String shownName;

    JUCE_DECLARE_NON_COPYABLE (OutsideAudioFile)
};

// The rate of a file's samples over the target's: 1 when the target has no rate.
double audioRateRatio (double fileRate, double targetRate);

// Whether a ratio of rates is 1 (within 1e-9): the samples are then copied as they are.
bool isSameAudioRate (double ratio);

// The samples length input samples make at the target rate: the same when the rates are the same,
// else length / ratio rounded up, so that any audio makes at least one sample. Every reader of
// audio files takes this length, so a file makes the same take however it comes in.
juce::int64 resampledLength (juce::int64 length, double ratio);
