// Importing audio files that come from outside: real MP3s decode to what was encoded, crafted
// files neither crash the reader nor fill the tape with silence, and a header's promises claim
// no memory the file does not back.
#include "engine/AudioFileCheck.h"
#include "engine/AudioFormats.h"
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    // Channel c of the test signal at time t: a tone per channel.
    float tone (int c, double t)
    {
        const double frequency[] { 440.0, 660.0, 550.0 };
        const double level[] { 0.5, 0.25, 0.3 };
        return (float) (level[c % 3] * std::sin (2.0 * juce::MathConstants<double>::pi * frequency[c % 3] * t));
    }

    // Writes length samples of the test signal with the given format; returns them mixed to mono.
    std::vector<float> writeTone (const juce::File& file, juce::AudioFormat& format, double rate, int channels,
                                  int length, int bits)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        std::vector<float> mono ((size_t) length, 0.0f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                buffer.setSample (c, i, tone (c, i / rate));
                mono[(size_t) i] += buffer.getSample (c, i) / (float) channels;
            }
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr) << file.getFileName();
        if (writer != nullptr)
        {
            stream.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
        }
        return mono;
    }

    using vzdtest::encodeMp3;

    // Marks every joint-stereo MPEG-1 layer III frame of the file as using intensity stereo, a
    // mode of the format the encoder did not use: a valid file whose frames now ask the decoder
    // for it. Returns how many frames were marked.
    int markIntensityStereo (const juce::File& mp3)
    {
        juce::MemoryBlock data;
        if (! mp3.loadFileAsData (data))
            return 0;
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        const int size = (int) data.getSize();
        const int kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        const int rates[] { 44100, 48000, 32000, 0 };
        int marked = 0;
        for (int i = 0; i + 4 <= size;)
        {
            const bool mpeg1Layer3 = bytes[i] == 0xff && (bytes[i + 1] & 0xfe) == 0xfa;
            const int bitrate = kbps[bytes[i + 2] >> 4], rate = rates[(bytes[i + 2] >> 2) & 3];
            if (! mpeg1Layer3 || bitrate == 0 || rate == 0)
            {
                ++i;
                continue;
            }
            if ((bytes[i + 3] >> 6) == 1)   // joint stereo: set the intensity bit of the mode extension
            {
                bytes[i + 3] |= 0x10;
                ++marked;
            }
            i += 144000 * bitrate / rate + ((bytes[i + 2] >> 1) & 1);
        }
        return mp3.replaceWithData (data.getData(), data.getSize()) ? marked : 0;
    }

    juce::AudioBuffer<float> takeOf (TapeEngine& engine, int track)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (track, take);
        return take;
    }

    void putOldTake (TapeEngine& engine)
    {
        juce::AudioBuffer<float> old (1, 1000);
        old.clear();
        old.setSample (0, 10, 0.5f);
        engine.writeTrack (0, old);
    }

    bool hasOldTake (TapeEngine& engine)
    {
        const auto take = takeOf (engine, 0);
        return take.getNumSamples() == 1000 && take.getSample (0, 10) == 0.5f;
    }

    class UntrustedAudio : public ::testing::Test
    {
    protected:
        void SetUp() override { engine.setTrackCount (2); }
        TapeEngine engine { nullptr };
        vzdtest::TempDir temp;
    };
}

// MP3 files decode through the registered MP3 format to the signal that was encoded: the same
// length (the encoder's delay and padding trimmed) and the same samples within what the codec
// loses, whether the tape runs at the file's rate or another.
TEST_F (UntrustedAudio, Mp3ImportsGiveTheEncodedSignal)
{
    juce::WavAudioFormat wav;
    struct Case { double rate; int channels; double engineRate; };
    for (const auto& c : { Case { 44100, 2, 44100 }, Case { 48000, 1, 48000 }, Case { 44100, 2, 48000 } })
    {
        const auto label = juce::String (c.rate) + " Hz x " + juce::String (c.channels) + " into " + juce::String (c.engineRate);
        SCOPED_TRACE (label);
        const int length = (int) c.rate * 2;
        const auto source = temp / "source.wav";
        auto mono = writeTone (source, wav, c.rate, c.channels, length, 16);
        const auto mp3 = temp / ("tone" + juce::String (c.channels) + ".mp3");
        ASSERT_TRUE (encodeMp3 (source, mp3)) << "lame is needed: run scripts/setup";

        juce::AudioBuffer<float> expected;
        ASSERT_TRUE (TapeEngine::resampleBuffer (mono.data(), length, c.rate, expected, c.engineRate).isEmpty());

        engine.sampleRate = c.engineRate;
        juce::String error;
        ASSERT_TRUE (engine.importFile (1, mp3, error)) << error;
        const auto take = takeOf (engine, 1);
        ASSERT_EQ (take.getNumSamples(), expected.getNumSamples());

        // the error against the source, away from the edges the resampler and codec smear
        double errorEnergy = 0, signalEnergy = 0;
        float worst = 0;
        for (int i = 2048; i < take.getNumSamples() - 2048; ++i)
        {
            const float e = take.getSample (0, i) - expected.getSample (0, i);
            errorEnergy += e * e;
            signalEnergy += expected.getSample (0, i) * expected.getSample (0, i);
            worst = juce::jmax (worst, std::abs (e));
        }
        const double snr = 10.0 * std::log10 (signalEnergy / juce::jmax (errorEnergy, 1e-20));
        EXPECT_GT (snr, 30.0);
        EXPECT_LT (worst, 0.05f);

        // a take opened at the file's rate reads the same way
        juce::AudioBuffer<float> loaded;
        ASSERT_TRUE (loadAudioFile (mp3, loaded, c.rate, error)) << error;
        EXPECT_EQ (loaded.getNumSamples(), length);
    }
}

// Frames that ask for intensity stereo made JUCE's own MP3 decoder index past its 576-sample
// arrays: a 14-byte file of one such frame, and a real file with every frame marked so. Each is
// now decoded, or refused with the import's own words, and nothing reads or writes out of bounds
// (the sanitizer stage checks that). The marked real file decodes to a finite, bounded signal.
TEST_F (UntrustedAudio, Mp3FramesAskingForIntensityStereoAreSafe)
{
    juce::WavAudioFormat wav;
    const auto source = temp / "stereo.wav";
    writeTone (source, wav, 44100, 2, 44100, 16);
    const auto marked = temp / "marked.mp3";
    ASSERT_TRUE (encodeMp3 (source, marked, { "-m", "j", "-b", "96" })) << "lame is needed: run scripts/setup";
    ASSERT_GT (markIntensityStereo (marked), 10);

    putOldTake (engine);
    for (const auto& file : { inputs.getChildFile ("mp3-intensity-stereo.mp3"), marked })
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name);
        juce::String error;
        const bool imported = engine.importFile (0, file, error);
        if (imported)
        {
            const auto take = takeOf (engine, 0);
            for (int i = 0; i < take.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (take.getSample (0, i)) && std::abs (take.getSample (0, i)) < 4.0f) << i;
            putOldTake (engine);
        }
        else
        {
            EXPECT_TRUE (error == "Error reading " + name || error == name + " is empty."
                         || error == name + " is cut short: the file ends before its audio does."
                         || error == name + " is an MP3 file that can't be read: it is damaged.") << error;
            EXPECT_TRUE (hasOldTake (engine));
        }
        juce::AudioBuffer<float> loaded;
        loadAudioFile (file, loaded, 48000, error);
    }
    juce::String error;
    ASSERT_TRUE (engine.importFile (1, marked, error)) << error;
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), (juce::int64) std::floor (44100 * 48000.0 / 44100));
}

// FLAC samples below zero are read as they were written (JUCE's reader shifted them left, which
// is undefined for a negative number; the sanitizer stage checks it).
TEST_F (UntrustedAudio, FlacSamplesBelowZeroReadExactly)
{
    juce::FlacAudioFormat flac;
    const auto file = temp / "ramp.flac";
    file.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 48000, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        // every 16-bit value once, from -32768 up, as the writer takes integers (left-justified)
        std::vector<int> ramp (65536);
        for (int i = 0; i < 65536; ++i)
            ramp[(size_t) i] = (i - 32768) * 65536;
        const int* channels[] { ramp.data(), nullptr };
        ASSERT_TRUE (writer->write (channels, 65536));
    }
    juce::String error;
    ASSERT_TRUE (engine.importFile (0, file, error)) << error;
    const auto take = takeOf (engine, 0);
    ASSERT_EQ (take.getNumSamples(), 65536);
    for (int i : { 0, 1, 12345, 32767, 32768, 50000, 65535 })
        EXPECT_EQ (take.getSample (0, i), (float) (i - 32768) / 32768.0f) << i;
}

// A FLAC file that holds only its header, a FLAC file cut off after half its frames and an Ogg
// file whose last page promises ten minutes it does not hold imported and loaded as silence of
// the promised length; so did a FLAC file of 186 bytes whose metadata the decoder stops reading
// at a block it cannot read, declaring a minute, and hands over the rest (a second STREAMINFO,
// of no length) at the first read, which ran on as silence. They are refused now, and the track
// keeps its take; the same files whole import as before. Every way in (IMPORT, a load, OPEN's
// reading of a take) says what a WAV or AIFF file cut short is told: "Error reading" said a disk
// had failed, where nothing failed to read (a read that fails still says so).
TEST_F (UntrustedAudio, CompressedFilesPromisingMoreThanTheyHoldAreCutShort)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeTone (temp / "whole.flac", flac, 44100, 2, 88200, 16);
    writeTone (temp / "whole.ogg", ogg, 44100, 2, 88200, 16);

    juce::MemoryBlock whole;
    ASSERT_TRUE ((temp / "whole.flac").loadFileAsData (whole));
    ASSERT_TRUE ((temp / "cut.flac").replaceWithData (whole.getData(), whole.getSize() / 2));

    putOldTake (engine);
    for (const auto& file : { inputs.getChildFile ("flac-header-only.flac"), temp / "cut.flac",
                              inputs.getChildFile ("flac-streaminfo-after-an-unreadable-block.flac"),
                              inputs.getChildFile ("ogg-granule-beyond-audio.ogg") })
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name);
        const auto cutShort = name + " is cut short: the file ends before its audio does.";
        juce::String error;
        EXPECT_FALSE (engine.importFile (0, file, error));
        EXPECT_EQ (error, cutShort);
        EXPECT_TRUE (hasOldTake (engine));

        juce::AudioBuffer<float> loaded;
        EXPECT_FALSE (loadAudioFile (file, loaded, 48000, error));
        EXPECT_EQ (error, cutShort);

        TapeEngine::ReadyTake take;
        EXPECT_EQ (readTake (engine, file, engine.getTapeLengthSamples(), take, error), TakeReading::refused);
        EXPECT_EQ (error, cutShort);
    }

    for (const auto& name : { "whole.flac", "whole.ogg" })
    {
        juce::String error;
        EXPECT_TRUE (engine.importFile (1, temp / name, error)) << name << ": " << error;
        EXPECT_EQ (engine.tracks[1]->recordedLength.load(), (juce::int64) std::floor (88200 * 48000.0 / 44100)) << name;
    }
}

// A header declaring a sample rate no audio file has was resampled to the tape's rate: the 12 KB
// file of 12,000 samples at 1 Hz became 576 million samples (2.3 GB) on the 720-minute tape.
// Rates outside 1000 to 768000 Hz are refused before anything is read, on import and on load,
// and the track keeps its take; the rates at the edges import and load as before.
TEST_F (UntrustedAudio, SampleRatesNoAudioFileHasAreRefused)
{
    juce::WavAudioFormat wav;
    struct Case { juce::File file; juce::String refusal; };
    std::vector<Case> cases {
        { inputs.getChildFile ("wav-one-hertz.wav"), "wav-one-hertz.wav has a sample rate no audio file uses (1 Hz)." },
        { inputs.getChildFile ("flac-huge-rate-header.flac"), "flac-huge-rate-header.flac has a sample rate no audio file uses (1048575 Hz)." },
    };
    for (const auto& [rate, refused] : { std::pair { 999, true }, { 1000, false }, { 768000, false }, { 768001, true } })
    {
        const auto file = temp / (juce::String (rate) + ".wav");
        writeTone (file, wav, rate, 2, rate / 2, 16);
        cases.push_back ({ file, refused ? file.getFileName() + " has a sample rate no audio file uses ("
                                                          + juce::String (rate) + " Hz)." : juce::String() });
    }

    // a WAV header's rate is a count without a sign: its largest is said as it stands, not as -1 Hz
    {
        const auto file = temp / "largest-rate.wav";
        writeTone (file, wav, 44100, 1, 100, 16);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* b = static_cast<char*> (bytes.getData());
        const auto* format = std::search (b, b + bytes.getSize(), "fmt ", "fmt " + 4);
        ASSERT_NE (format, b + bytes.getSize());
        std::memset (b + (format - b) + 12, 0xff, 4);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        cases.push_back ({ file, "largest-rate.wav has a sample rate no audio file uses (4294967295 Hz)." });
    }

    const juce::int64 oneMinute = 48000 * 60;   // as the tracking view loads a take: at most a tape's length
    putOldTake (engine);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        juce::String error;
        juce::AudioBuffer<float> loaded;
        const bool imported = engine.importFile (0, c.file, error);
        if (c.refusal.isNotEmpty())
        {
            EXPECT_FALSE (imported);
            EXPECT_EQ (error, c.refusal);
            EXPECT_TRUE (hasOldTake (engine));
            EXPECT_FALSE (loadAudioFile (c.file, loaded, 48000, error, oneMinute));
            EXPECT_EQ (error, c.refusal);
        }
        else
        {
            EXPECT_TRUE (imported) << error;
            EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 24000);   // half a second at 48 kHz
            EXPECT_TRUE (loadAudioFile (c.file, loaded, 48000, error, oneMinute)) << error;
            EXPECT_EQ (loaded.getNumSamples(), 24000);
            putOldTake (engine);
        }
    }
}

// A WAV header giving 44033 channels: JUCE's reader reads the count as a signed 16-bit number and
// makes it 4294945793, which the loader took for a channel count and its read for a negative one,
// reaching far outside its list of channels (a crash, the sanitizer stage sees it). Opening,
// loading and importing refuse it, and the track keeps its take.
TEST_F (UntrustedAudio, AChannelCountReadAsNegativeIsRefused)
{
    const auto file = inputs.getChildFile ("wav-channel-count-read-as-negative.wav");
    const auto refusal = file.getFileName() + " is a WAV file of 44033 channels, which this program can't read.";
    juce::String error;
    EXPECT_EQ (openAudioReader (file, 48000, error), nullptr);
    EXPECT_EQ (error, refusal);
    juce::AudioBuffer<float> loaded;
    EXPECT_FALSE (loadAudioFile (file, loaded, 44100, error, 1 << 18));
    EXPECT_EQ (error, refusal);

    putOldTake (engine);
    EXPECT_FALSE (engine.importFile (0, file, error));
    EXPECT_TRUE (hasOldTake (engine));
}

// Chunks of a WAV file that declare more than the file holds: a cue list of 1.3 GB in a file of
// 104 bytes had JUCE's reader count 54 million cue points into its metadata (minutes and
// gigabytes before any audio), and a list of labels longer than the file had it read the end of
// the file over and over, never done. The reader stops where the file does: the first file, which
// has no audio, is refused as no audio file, and the second imports and loads its 480 samples.
TEST_F (UntrustedAudio, ChunksLongerThanTheFileEndWhereItDoes)
{
    const auto cues = inputs.getChildFile ("wav-cue-list-past-the-file.wav");
    juce::String error;
    EXPECT_EQ (openAudioReader (cues, 48000, error), nullptr);
    const auto refusal = cues.getFileName() + " is a WAV file without a format chunk where its chunks lead: its header is damaged.";
    EXPECT_EQ (error, refusal);
    EXPECT_FALSE (engine.importFile (0, cues, error));
    EXPECT_EQ (error, refusal);

    const auto labels = inputs.getChildFile ("wav-label-list-past-the-file.wav");
    ASSERT_TRUE (engine.importFile (0, labels, error)) << error;
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 480);
    juce::AudioBuffer<float> loaded;
    ASSERT_TRUE (loadAudioFile (labels, loaded, 48000, error)) << error;
    EXPECT_EQ (loaded.getNumSamples(), 480);
}

// An AIFF's marker and note chunks count their entries: a count of thousands in a file of 71
// bytes had the reader go on reading past the end for each of them, seconds on every open.
TEST_F (UntrustedAudio, AiffMarkersAndNotesEndWhereTheFileDoes)
{
    for (auto name : { "aiff-markers-past-the-file.aiff", "aiff-notes-past-the-file.aiff" })
    {
        SCOPED_TRACE (name);
        const auto file = inputs.getChildFile (name);
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        // a few bytes hold a few entries, whatever the count says
        EXPECT_LE (reader->metadataValues.size(), 16) << reader->metadataValues.getDescription().substring (0, 200);

        juce::String error;
        EXPECT_EQ (openAudioReader (file, 48000, error), nullptr);
        EXPECT_EQ (error, juce::String (name) + " is cut short: the file ends before its audio does.");
        EXPECT_FALSE (engine.importFile (0, file, error));
        EXPECT_EQ (error, juce::String (name) + " is cut short: the file ends before its audio does.");
    }

    // A file's own markers and notes, as a writer stores them, all read back.
    vzdtest::TempDir temp;
    const auto marked = temp / "marked.aiff";
    juce::StringPairArray values;
    values.set ("NumCuePoints", "3");
    values.set ("NumCueLabels", "3");
    values.set ("NumCueNotes", "2");
    for (int i = 0; i < 3; ++i)
    {
        values.set ("Cue" + juce::String (i) + "Identifier", juce::String (i + 1));
        values.set ("Cue" + juce::String (i) + "Offset", juce::String (100 * i));
        values.set ("CueLabel" + juce::String (i) + "Identifier", juce::String (i + 1));
        values.set ("CueLabel" + juce::String (i) + "Text", i == 1 ? "chorus" : "verse");
    }
    for (int i = 0; i < 2; ++i)
    {
        values.set ("CueNote" + juce::String (i) + "Identifier", juce::String (i + 1));
        values.set ("CueNote" + juce::String (i) + "TimeStamp", "0");
        values.set ("CueNote" + juce::String (i) + "Text", "take " + juce::String (i + 1));
    }
    {
        juce::AiffAudioFormat aiff;
        auto stream = std::make_unique<juce::FileOutputStream> (marked);
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), 48000, 1, 16, values, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> silence (1, 480);
        silence.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, 480));
    }
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (marked.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["Cue2Offset"], "200");
    EXPECT_EQ (reader->metadataValues["CueLabel1Text"], "chorus");
    EXPECT_EQ (reader->metadataValues["CueNote1Text"], "take 2");
    EXPECT_EQ (reader->lengthInSamples, 480);
}

namespace
{
    // The Ogg file's bytes with its last page's granule position (the count of samples up to
    // the page's end) set to the one given, the page's checksum made right again (CRC-32,
    // polynomial 0x04c11db7, most significant bit first, over the page with its checksum zeroed).
    juce::MemoryBlock withLastGranule (juce::MemoryBlock bytes, juce::int64 granule)
    {
        auto* b = static_cast<juce::uint8*> (bytes.getData());
        size_t last = 0;
        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (b + i, "OggS", 4) == 0)
                last = i;
        for (int i = 0; i < 8; ++i)
            b[last + 6 + (size_t) i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));
        std::memset (b + last + 22, 0, 4);
        juce::uint32 crc = 0;
        for (size_t i = last; i < bytes.getSize(); ++i)
        {
            crc ^= (juce::uint32) b[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        for (int i = 0; i < 4; ++i)
            b[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
        return bytes;
    }
}

// An Ogg Vorbis file whose last page (its checksum right) gives a count of samples past 2^32 was
// taken by its count cut to 32 bits: its audio alone where the page gave 2^32 samples more, or
// what the cut left of 2^62. The whole count is taken now: the file ends before the audio it
// gives, and is refused as cut short; the track keeps its take.
TEST_F (UntrustedAudio, AnOggCountOfSamplesPastTwoToThe32IsNotCutTo32Bits)
{
    juce::OggVorbisAudioFormat ogg;
    writeTone (temp / "whole.ogg", ogg, 44100, 2, 4 * 44100, 16);
    juce::MemoryBlock whole;
    ASSERT_TRUE ((temp / "whole.ogg").loadFileAsData (whole));

    struct Case { const char* name; juce::int64 granule; const char* refusal; };
    const Case cases[] {
        { "huge.ogg", (juce::int64) 1 << 62, " is cut short: the file ends before its audio does." },
        { "wrapped.ogg", ((juce::int64) 1 << 32) + 4 * 44100, " is cut short: the file ends before its audio does." },
    };
    putOldTake (engine);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = withLastGranule (whole, c.granule);
        ASSERT_TRUE ((temp / c.name).replaceWithData (bytes.getData(), bytes.getSize()));
        juce::String error;
        EXPECT_FALSE (engine.importFile (0, temp / c.name, error));
        EXPECT_EQ (error, c.name + juce::String (c.refusal));
        EXPECT_TRUE (hasOldTake (engine));
    }
}

// An Ogg Vorbis file whose last page gives a count of samples below zero, or before the count of
// the page ahead of it (its checksum right), was read by that count: the import said "is empty"
// of four seconds of audio, or took a few samples of them, and a link of a chain with such a
// count took its length off the links after it, which then read short without a word. Such a
// file is refused as damaged now; the track keeps its take.
TEST_F (UntrustedAudio, AnOggCountOfSamplesBelowZeroOrGoingBackIsDamaged)
{
    juce::OggVorbisAudioFormat ogg;
    writeTone (temp / "whole.ogg", ogg, 44100, 2, 4 * 44100, 16);
    juce::MemoryBlock whole;
    ASSERT_TRUE ((temp / "whole.ogg").loadFileAsData (whole));
    const auto joined = [] (juce::MemoryBlock a, const juce::MemoryBlock& b) { a.append (b.getData(), b.getSize()); return a; };

    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case cases[] {
        { "below-zero.ogg", withLastGranule (whole, -5) },
        { "far-below-zero.ogg", withLastGranule (whole, -((juce::int64) 1 << 62)) },
        { "none-given.ogg", withLastGranule (whole, -1) },
        { "going-back.ogg", withLastGranule (whole, 1000) },
        { "below-zero-then-whole.ogg", joined (withLastGranule (whole, -5), whole) },
    };
    putOldTake (engine);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE ((temp / c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::String error;
        EXPECT_FALSE (engine.importFile (0, temp / c.name, error));
        EXPECT_EQ (error, c.name + juce::String (" is an Ogg Vorbis file that can't be read: it is damaged."));
        EXPECT_TRUE (hasOldTake (engine));
    }
}

namespace
{
    // Runs in a child process with the address space capped a little above what it uses: imports
    // a FLAC header that declares 2^32 samples and no more, then a real file of five minutes at
    // 44.1 kHz. Exits 0 when the first is refused as cut short, keeping the old take, and the second
    // imported whole.
    [[noreturn]] void importUnderMemoryCap (TapeEngine& engine, const juce::File& header, const juce::File& real)
    {
        // the take of the real file is 55 MB at 48 kHz
        vzdtest::capAddressSpace ((size_t) 100 << 20);

        juce::String error;
        const bool huge = engine.importFile (0, header, error);
        const bool refused = ! huge && error == header.getFileName() + " is cut short: the file ends before its audio does."
                             && hasOldTake (engine);
        std::fprintf (stderr, "header only: %s\n", error.toRawUTF8());

        const bool imported = engine.importFile (1, real, error);
        const auto length = engine.tracks[1]->recordedLength.load();
        std::fprintf (stderr, "real file: %s %lld\n", error.toRawUTF8(), (long long) length);
        std::_Exit (refused && imported && length == (juce::int64) std::floor (44100.0 * 300 * 48000.0 / 44100) ? 0 : 1);
    }
}

// A FLAC header declaring 1,048,575 Hz made the import claim 2.5 GB at once for a file of 42
// bytes, and every import held the file's audio three times over (at its own rate, resampled,
// and in the take). The import now reads, mixes and resamples block by block into the take's
// chunks, which grow only with what the file holds. (That rate is no audio file's and is refused
// now; the same header at 192 kHz, 10 minutes of which are 460 MB, stands in for it.)
TEST_F (UntrustedAudio, ImportsClaimNoMoreMemoryThanTheTakeHolds)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (inputs.getChildFile ("flac-huge-rate-header.flac").loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), 42u);
    auto* streamInfo = static_cast<juce::uint8*> (bytes.getData()) + 8;
    streamInfo[10] = 0x2e;   // the 20-bit rate: 0x2ee00, 192000 Hz
    streamInfo[11] = 0xe0;
    streamInfo[12] = (juce::uint8) (streamInfo[12] & 0x0f);
    const auto header = temp / "header-192k.flac";
    ASSERT_TRUE (header.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::WavAudioFormat wav;
    const auto real = temp / "five-minutes.wav";
    writeTone (real, wav, 44100, 1, 44100 * 300, 16);
    putOldTake (engine);
    EXPECT_EXIT (importUnderMemoryCap (engine, header, real), ::testing::ExitedWithCode (0), "");
}

// An AIFF file whose header stops making sense before its byte order is given: JUCE's reader
// refuses it, but its mapped reader, which the cut-short check asked for, copied the byte order
// left unset (undefined; the sanitizer stage checks it). Only a file the ordinary reader accepts
// is looked at now; this one is refused as no audio file.
TEST_F (UntrustedAudio, AHeaderTheReaderGivesUpOnIsNotLookedAt)
{
    const auto file = inputs.getChildFile ("aiff-unset-byte-order.aiff");
    EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);
    juce::String error;
    EXPECT_EQ (openAudioReader (file, 48000, error), nullptr);
    const auto refusal = "aiff-unset-byte-order.aiff is an AIFF file of audio of an unknown coding, which this program can't read"
                         + dash + "convert it to PCM.";
    EXPECT_EQ (error, refusal);
    EXPECT_FALSE (engine.importFile (0, file, error));
    EXPECT_EQ (error, refusal);
}

namespace
{
    // A file's samples as the program's MP3 format reads them through to the end: none when it
    // does not open or a read fails.
    struct Mp3Reading
    {
        bool opened = false, readAll = false;
        double rate = 0;
        juce::AudioBuffer<float> samples;
    };

    Mp3Reading readMp3 (const juce::File& file)
    {
        Mp3Reading r;
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return r;
        r.opened = true;
        r.rate = reader->sampleRate;
        r.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        r.readAll = reader->read (&r.samples, 0, r.samples.getNumSamples(), 0, true, true);
        return r;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock b;
        EXPECT_TRUE (file.loadFileAsData (b));
        return b;
    }

    juce::MemoryBlock noise (size_t count, juce::int64 seed)
    {
        juce::MemoryBlock b (count);
        juce::Random (seed).fillBitsRandomly (b.getData(), b.getSize());
        return b;
    }

    juce::MemoryBlock joinedBytes (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;
        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    }

    juce::MemoryBlock part (const juce::MemoryBlock& b, size_t from, size_t to)
    {
        return juce::MemoryBlock (static_cast<const char*> (b.getData()) + from, to - from);
    }

    // An MP3 file of 1.5 s of a tone per channel, encoded by lame with the given options.
    juce::File encodeTone (const vzdtest::TempDir& temp, const juce::String& name, double rate, int channels, double frequency,
                           const juce::StringArray& options)
    {
        const auto source = temp / (name + ".wav");
        juce::AudioBuffer<float> tone (channels, (int) (rate * 1.5));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (c + 1) * i / rate)));
        source.deleteFile();
        {
            juce::WavAudioFormat wav;
            auto stream = std::make_unique<juce::FileOutputStream> (source);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            stream.release();
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        const auto mp3 = temp / (name + ".mp3");
        EXPECT_TRUE (encodeMp3 (source, mp3, options)) << "lame is needed: run scripts/setup";
        return mp3;
    }

    // Whether the samples of b hold a's at the given place, channel for channel (a mono a in
    // every channel of b).
    bool holdsAt (const juce::AudioBuffer<float>& b, int at, const juce::AudioBuffer<float>& a, int from = 0)
    {
        if (at + a.getNumSamples() - from > b.getNumSamples())
            return false;
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (std::memcmp (b.getReadPointer (c, at), a.getReadPointer (juce::jmin (c, a.getNumChannels() - 1), from),
                             sizeof (float) * (size_t) (a.getNumSamples() - from)) != 0)
                return false;
        return true;
    }
}

// An MP3 file with more than 1 KB of junk amid its frames was read only up to the junk, and two
// MP3 files joined with cat as the first alone, without a word: libmpg123 gave up its search for
// the next frame after 1,024 bytes, and stopped at the end the first file's Info frame gives. The
// reader reads past junk now, takes each stream of a joined file in turn, and what it cannot read
// as one file (audio that goes on at another rate, frames that the Info frame gives and the file
// does not hold) is refused, saying why and how much could be read.
TEST_F (UntrustedAudio, Mp3JunkAndJoinedFilesReadOnOrSaySo)
{
    const auto a = encodeTone (temp, "a", 48000, 2, 441, { "-b", "128" });
    const auto b = encodeTone (temp, "b", 48000, 2, 660, { "-b", "128" });
    const auto plain = encodeTone (temp, "plain", 48000, 2, 441, { "-b", "128", "-t" });   // no Info frame
    const auto other = encodeTone (temp, "other", 44100, 2, 441, { "-b", "128" });
    const auto mono = encodeTone (temp, "mono", 48000, 1, 550, { "-b", "64" });
    const auto ra = readMp3 (a), rb = readMp3 (b), rplain = readMp3 (plain), rmono = readMp3 (mono);
    ASSERT_TRUE (ra.readAll && rb.readAll && rplain.readAll && rmono.readAll);
    ASSERT_EQ (ra.samples.getNumSamples(), 72000);   // 1.5 s, the encoder's delay and padding trimmed

    const auto ab = bytesOf (a), bb = bytesOf (b), pb = bytesOf (plain);
    const auto half = [] (const juce::MemoryBlock& m) { return (m.getSize() / 2) & ~(size_t) 1; };
    const auto junkAmid = [&] (const juce::MemoryBlock& m, size_t junk)
    {
        return joinedBytes ({ part (m, 0, half (m)), noise (junk, (juce::int64) junk), part (m, half (m), m.getSize()) });
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        std::function<void (const Mp3Reading&)> check;   // for a file that reads
        juce::String refusal;                            // or the import's words, % for the name, * for a number
    };
    // The samples after the junk are those of the file without it, however long the junk: the
    // stream goes on where its frames do (the take as long as the file's).
    const auto readsOnPastJunk = [] (const Mp3Reading& clean)
    {
        return [&clean] (const Mp3Reading& r)
        {
            EXPECT_TRUE (r.readAll);
            const int length = r.samples.getNumSamples(), cleanLength = clean.samples.getNumSamples();
            const int tail = 24000;
            EXPECT_EQ (length, cleanLength);
            EXPECT_TRUE (holdsAt (r.samples, length - tail, clean.samples, cleanLength - tail));
        };
    };
    const std::vector<Case> cases {
        { "1,100 bytes of junk amid an MP3 with an Info frame", junkAmid (ab, 1100), readsOnPastJunk (ra), {} },
        { "1,100 bytes of junk amid an MP3 without one", junkAmid (pb, 1100), readsOnPastJunk (rplain), {} },
        { "40,000 bytes of junk amid an MP3", junkAmid (ab, 40000), readsOnPastJunk (ra), {} },
        { "a megabyte of junk amid an MP3", junkAmid (ab, 1 << 20), readsOnPastJunk (ra), {} },
        { "two MP3 files joined", joinedBytes ({ ab, bb }), [&] (const Mp3Reading& r)
          {
              EXPECT_TRUE (r.readAll);
              EXPECT_EQ (r.samples.getNumSamples(), 144000);
              EXPECT_TRUE (holdsAt (r.samples, 0, ra.samples));
              EXPECT_TRUE (holdsAt (r.samples, 72000, rb.samples));
          }, {} },
        { "an MP3 and one without an Info frame joined", joinedBytes ({ ab, pb }), [&] (const Mp3Reading& r)
          {
              EXPECT_TRUE (r.readAll);
              EXPECT_EQ (r.samples.getNumSamples(), 72000 + rplain.samples.getNumSamples());
              EXPECT_TRUE (holdsAt (r.samples, 0, ra.samples));
              EXPECT_TRUE (holdsAt (r.samples, 72000, rplain.samples));
          }, {} },
        { "three joined, with junk between the second and the third", joinedBytes ({ ab, bb, noise (300000, 3), ab }), [&] (const Mp3Reading& r)
          {
              EXPECT_TRUE (r.readAll);
              EXPECT_EQ (r.samples.getNumSamples(), 216000);
              EXPECT_TRUE (holdsAt (r.samples, 144000, ra.samples));
          }, {} },
        { "a stereo and a mono MP3 joined", joinedBytes ({ ab, bytesOf (mono) }), [&] (const Mp3Reading& r)
          {
              EXPECT_TRUE (r.readAll);
              ASSERT_EQ (r.samples.getNumChannels(), 2);
              EXPECT_EQ (r.samples.getNumSamples(), 72000 + rmono.samples.getNumSamples());
              EXPECT_TRUE (holdsAt (r.samples, 0, ra.samples));
              EXPECT_TRUE (holdsAt (r.samples, 72000, rmono.samples));
          }, {} },
        { "MP3 files of 48 and 44.1 kHz joined", joinedBytes ({ ab, bytesOf (other) }), {},
          "% changes its sample rate after 1.50 s (from 48000 Hz to 44100 Hz, as MP3 files of two rates joined together do): "
          "it can't be read as one file" + dash + "convert it to WAV, AIFF or FLAC first." },
        { "an MP3 cut off at 60 %", part (ab, 0, ab.getSize() * 6 / 10), {},
          "% is damaged: it holds * s of audio where its header gives 1.50 s." },
        { "an MP3 followed by 1 MB of noise", joinedBytes ({ ab, noise (1 << 20, 5) }), [&] (const Mp3Reading& r)
          {
              EXPECT_TRUE (r.readAll);
              EXPECT_EQ (r.samples.getNumSamples(), 72000);
              EXPECT_TRUE (holdsAt (r.samples, 0, ra.samples));
          }, {} },
    };

    engine.sampleRate = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = temp / "case.mp3";
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        putOldTake (engine);
        juce::String error;
        const bool imported = engine.importFile (0, file, error);
        if (c.check != nullptr)
        {
            EXPECT_TRUE (imported) << error;
            c.check (readMp3 (file));
        }
        else
        {
            EXPECT_FALSE (imported);
            EXPECT_TRUE (error.matchesWildcard (c.refusal.replace ("%", "case.mp3"), false)) << error;
            EXPECT_TRUE (hasOldTake (engine));
        }
    }
}

namespace
{
    // The bytes of an MP3 file with the count of frames its Info frame gives changed.
    juce::MemoryBlock withFrameCount (const juce::MemoryBlock& mp3, const std::function<juce::uint32 (juce::uint32)>& change)
    {
        auto changed = mp3;
        auto* bytes = static_cast<juce::uint8*> (changed.getData());
        for (size_t i = 0; i + 12 <= changed.getSize(); ++i)
            if (std::memcmp (bytes + i, "Info", 4) == 0 || std::memcmp (bytes + i, "Xing", 4) == 0)
            {
                EXPECT_NE (bytes[i + 7] & 1, 0) << "a count of frames";
                const auto count = change (juce::ByteOrder::bigEndianInt (bytes + i + 8));
                for (int b = 0; b < 4; ++b)
                    bytes[i + 8 + (size_t) b] = (juce::uint8) (count >> (24 - 8 * b));
                return changed;
            }
        ADD_FAILURE() << "no Info frame";
        return changed;
    }
}

// MP3 files damaged in ways an outside tester met, read whole where their frames are (sample for
// sample with the undamaged file's decode, away from the frames the damage itself hits) or
// refused in words that name the damage:
//   - 64 KiB or more of zeros before the first frame was refused as no audio file: libmpg123
//     looks no further for a first frame. The reader looks through 128 KiB, in one pass;
//   - a free-format file (no bit rate in its frame headers, as lame --freeformat writes) was cut
//     at junk amid its frames, and a second one joined after it was dropped: the search for
//     frames past junk knew no such frames;
//   - an Info frame whose count of frames is not what the stream holds moved audio: libmpg123
//     trimmed the encoder's padding where the count said the stream ends (half the count: a gap
//     of 13 ms mid-take, the rest decoded afresh; one frame short: the last frame lost), and
//     where the frames it found were not the count (one frame more, none given, or junk that
//     ended its stream early) it trimmed nothing: the take came 23 ms late, the padding left in.
TEST_F (UntrustedAudio, DamagedMp3sReadWhereTheirFramesAreOrSayWhatIsWrong)
{
    const auto tone = encodeTone (temp, "tone", 48000, 2, 441, { "-b", "128" });
    const auto freeTone = encodeTone (temp, "free", 48000, 2, 441, { "--freeformat", "-b", "128" });
    const auto clean = readMp3 (tone), cleanFree = readMp3 (freeTone);
    ASSERT_TRUE (clean.readAll && cleanFree.readAll);
    ASSERT_EQ (clean.samples.getNumSamples(), 72000);
    ASSERT_EQ (cleanFree.samples.getNumSamples(), 72000);
    const auto tb = bytesOf (tone), fb = bytesOf (freeTone);

    // junk that holds a frame header of another rate, in the middle of a file's frames
    const auto junkAmid = [] (const juce::MemoryBlock& mp3)
    {
        juce::MemoryBlock junk (1100, true);
        const juce::uint8 header44k[] { 0xff, 0xfb, 0x90, 0x64 };
        junk.copyFrom (header44k, 500, sizeof (header44k));
        const auto half = mp3.getSize() / 2;
        return joinedBytes ({ part (mp3, 0, half), junk, part (mp3, half, mp3.getSize()) });
    };
    const auto zeros = [] (size_t count) { return juce::MemoryBlock (count, true); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const Mp3Reading* reads;   // the clean decode it reads as, once or more, one after the other
        int times;
        bool damagedAmid;          // but for the frames around its middle
        juce::String refusal;      // or the import's words, % for the name
    };
    const std::vector<Case> cases {
        { "64 KiB of zeros before the first frame", joinedBytes ({ zeros (65536), tb }), &clean, 1, false, {} },
        { "130,000 bytes of zeros before the first frame", joinedBytes ({ zeros (130000), tb }), &clean, 1, false, {} },
        { "200,000 bytes of zeros before the first frame", joinedBytes ({ zeros (200000), tb }), nullptr, 0, false,
          "Can't read %" + dash + "no MP3 audio begins within its first 128 KB: it is damaged, or not an MP3 file." },
        { "a free-format MP3 with junk amid its frames", junkAmid (fb), &cleanFree, 1, true, {} },
        { "two free-format MP3s joined", joinedBytes ({ fb, fb }), &cleanFree, 2, false, {} },
        { "an Info frame counting one frame less than there are", withFrameCount (tb, [] (juce::uint32 n) { return n - 1; }),
          &clean, 1, false, {} },
        { "an Info frame counting half the frames", withFrameCount (tb, [] (juce::uint32 n) { return n / 2; }), &clean, 1, false, {} },
        { "an Info frame counting one frame more than there are", withFrameCount (tb, [] (juce::uint32 n) { return n + 1; }),
          &clean, 1, false, {} },
        { "an Info frame counting no frames", withFrameCount (tb, [] (juce::uint32) { return 0u; }), &clean, 1, false, {} },
        { "junk amid the frames of an MP3 with an Info frame", junkAmid (tb), &clean, 1, true, {} },
    };

    engine.sampleRate = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = temp / "case.mp3";
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        putOldTake (engine);
        juce::String error;
        const bool imported = engine.importFile (0, file, error);
        if (c.reads == nullptr)
        {
            EXPECT_FALSE (imported);
            EXPECT_EQ (error, c.refusal.replace ("%", "case.mp3"));
            EXPECT_TRUE (hasOldTake (engine));
            continue;
        }

        EXPECT_TRUE (imported) << error;
        const auto r = readMp3 (file);
        EXPECT_TRUE (r.readAll);
        const auto& expected = c.reads->samples;
        const int length = expected.getNumSamples();
        EXPECT_EQ (r.samples.getNumSamples(), length * c.times);
        EXPECT_EQ (r.samples.getNumChannels(), expected.getNumChannels());
        if (r.samples.getNumSamples() != length * c.times || r.samples.getNumChannels() != expected.getNumChannels())
            continue;

        // a shift of a sample moves the tone by far more than the decoder's rounding
        const int middle = r.samples.getNumSamples() / 2, damage = c.damagedAmid ? 4 * 1152 : -1;
        int differing = 0, firstDiffering = -1;
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            for (int i = 0; i < r.samples.getNumSamples(); ++i)
                if (std::abs (i - middle) > damage && std::abs (r.samples.getSample (ch, i) - expected.getSample (ch, i % length)) > 1.0e-4f)
                {
                    firstDiffering = firstDiffering < 0 ? i : firstDiffering;
                    ++differing;
                }
        EXPECT_EQ (differing, 0) << "from sample " << firstDiffering;
    }
}
