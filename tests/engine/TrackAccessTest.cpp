#include "engine/Resampler.h"
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // Writes a test file: channel c sample k = value (c, k).
    void writeFile (const juce::File& file, juce::AudioFormat& format, double rate, int channels, int length,
                    int bits, const std::function<float (int, int)>& value)
    {
        file.deleteFile();
        auto* stream = new juce::FileOutputStream (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) channels,
                                                                                 bits, {}, 0));
        if (writer == nullptr)
            delete stream;
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < length; ++k)
                buffer.setSample (c, k, value (c, k));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
    }


    // A float file as another program writes one: a WAV of format 3 or an AIFC of "fl32" or
    // "fl64", bits 32 or 64, the frames' samples interleaved.
    bool writeFloatFile (const juce::File& file, bool aiff, int bits, juce::uint32 rate, int channels,
                         const std::vector<double>& samples)
    {
        const auto frames = (juce::uint32) (samples.size() / (size_t) channels);
        const auto dataBytes = (juce::uint32) samples.size() * (juce::uint32) (bits / 8);
        juce::MemoryOutputStream out;
        const auto put = [&] (double v)
        {
            if (bits == 64)
                aiff ? out.writeDoubleBigEndian (v) : out.writeDouble (v);
            else
                aiff ? out.writeFloatBigEndian ((float) v) : out.writeFloat ((float) v);
        };
        if (aiff)
        {
            int highest = 31;
            while ((rate >> highest) == 0)
                --highest;
            out.write ("FORM", 4);
            out.writeIntBigEndian ((int) (4 + 12 + 8 + 28 + 16 + dataBytes));
            out.write ("AIFCFVER", 8);
            out.writeIntBigEndian (4);
            out.writeIntBigEndian ((int) 0xa2805140);
            out.write ("COMM", 4);
            out.writeIntBigEndian (27);
            out.writeShortBigEndian ((short) channels);
            out.writeIntBigEndian ((int) frames);
            out.writeShortBigEndian ((short) bits);
            out.writeShortBigEndian ((short) (16383 + highest));   // the rate as an 80-bit float
            out.writeIntBigEndian ((int) (rate << (31 - highest)));
            out.writeIntBigEndian (0);
            out.write (bits == 64 ? "fl64" : "fl32", 4);
            out.write ("\x04none\0", 6);                           // its name, and a pad byte
            out.write ("SSND", 4);
            out.writeIntBigEndian ((int) (8 + dataBytes));
            out.writeIntBigEndian (0);
            out.writeIntBigEndian (0);
        }
        else
        {
            out.write ("RIFF", 4);
            out.writeInt ((int) (4 + 24 + 8 + dataBytes));
            out.write ("WAVEfmt ", 8);
            out.writeInt (16);
            out.writeShort (3);
            out.writeShort ((short) channels);
            out.writeInt ((int) rate);
            out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
            out.writeShort ((short) (channels * bits / 8));
            out.writeShort ((short) bits);
            out.write ("data", 4);
            out.writeInt ((int) dataBytes);
        }
        for (auto v : samples)
            put (v);
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    // Runs in a child process: caps the address space, imports, exits 0 when the import failed
    // cleanly and the old take is still there.
    [[noreturn]] void importUnderMemoryCap (TapeEngine& engine, const juce::File& slow)
    {
        vzdtest::capAddressSpace ((size_t) 64 << 20);
        juce::String error;
        const bool ok = engine.importFile (0, slow, error);
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        const bool kept = take.getNumSamples() == 1000 && take.getSample (0, 10) == 0.5f;
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        std::_Exit (! ok && kept && error.startsWith ("Not enough memory to import slow.wav") ? 0 : 1);
    }

    class TrackAccess : public ::testing::Test
    {
    protected:
        void SetUp() override { engine.setTrackCount (2); }
        TapeEngine engine { nullptr };
        vzdtest::TempDir temp;
        juce::String status;
    };
}

TEST_F (TrackAccess, ReadWriteEraseEdges)
{
    juce::AudioBuffer<float> out (2, 10);
    engine.readTrack (0, out);
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 0);
    engine.readTrack (7, out);
    EXPECT_EQ (out.getNumSamples(), 0);

    // Stereo +1 / -1 mixes to a silent take of the same length.
    juce::AudioBuffer<float> stereo (2, 1000);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 1.0f, 1000);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), -1.0f, 1000);
    engine.writeTrack (0, stereo);
    engine.readTrack (0, out);
    ASSERT_EQ (out.getNumSamples(), 1000);
    EXPECT_EQ (out.getMagnitude (0, 1000), 0.0f);

    // Longer than the tape: the tape length is kept; it spans several chunks.
    engine.tapeMinutes = 1;
    const auto tape = (int) engine.getTapeLengthSamples();
    juce::AudioBuffer<float> longer (1, tape + 5000);
    for (int k = 0; k < longer.getNumSamples(); ++k)
        longer.setSample (0, k, (float) (k % 1000) / 1000.0f);
    engine.writeTrack (1, longer);
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), tape);
    EXPECT_EQ (engine.tracks[1]->chunks.size(), 6u);
    engine.readTrack (1, out);
    ASSERT_EQ (out.getNumSamples(), tape);
    for (int k : { 0, 479999, 480000, 1234567, tape - 1 })
        EXPECT_EQ (out.getSample (0, k), (float) (k % 1000) / 1000.0f) << k;

    // Erasing while playing leaves the transport alone.
    engine.play();
    engine.eraseTrack (1);
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 0);
    EXPECT_TRUE (engine.tracks[1]->chunks.empty());
    EXPECT_GE (engine.tracks[1]->chunks.capacity(), 7u);

    engine.position = 999;
    engine.eraseAllTracks();
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 0);
}

TEST_F (TrackAccess, ResampleCopiesNearEqualRatesAndScalesOthers)
{
    std::vector<float> src (44100);
    for (size_t k = 0; k < src.size(); ++k) src[k] = std::sin ((float) k * 0.01f);
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (TapeEngine::resampleBuffer (src.data(), 44100, 48000.0, out, 48000.005).isEmpty());
    ASSERT_EQ (out.getNumSamples(), 44100);
    EXPECT_EQ (out.getSample (0, 1234), src[1234]);
    TapeEngine::resampleBuffer (src.data(), 44100, 44100.0, out, 48000.0);
    EXPECT_EQ (out.getNumSamples(), 48000);
    TapeEngine::resampleBuffer (nullptr, 10, 44100.0, out, 48000.0);
    EXPECT_EQ (out.getNumSamples(), 0);
}

// A resampler that could not be set up was reported as "Not enough memory" (a ratio of 0 asked
// for a buffer of 2^31 samples first), and one of a ratio that is no number never came back from
// libsoxr. Each says what failed now, before any memory is claimed for it.
TEST_F (TrackAccess, AResamplerThatCannotBeSetUpSaysWhatFailed)
{
    std::vector<float> src (480, 0.25f);
    const double rates[] { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0 };
    for (const auto rate : rates)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz to 48000 Hz");
        EXPECT_THROW (Resampler resampler (rate / 48000.0), Resampler::Error);
        juce::AudioBuffer<float> out (1, 10);
        EXPECT_EQ (TapeEngine::resampleBuffer (src.data(), (int) src.size(), rate, out, 48000.0),
                   "Couldn't resample the audio (resampling ratio out of range).");
        EXPECT_EQ (out.getNumSamples(), 0);
    }
}

// An import took floor (length / ratio) samples where an open takes the length rounded up: the
// same file made takes a sample apart, and one to three frames at 192 or 384 kHz made no sample
// at all on a 48 kHz tape, an import that "succeeded" with the track's take gone. Both take the
// length rounded up now, so any audio makes a take, the same whichever way it comes in.
TEST_F (TrackAccess, ImportMakesTheTakeAnOpenMakes)
{
    juce::WavAudioFormat wav;
    struct Case { double rate; int frames; juce::int64 samples; };
    const Case cases[] {
        { 44100, 1000, 1089 },   // 1088.4
        { 192000, 1, 1 }, { 192000, 3, 1 }, { 192000, 5, 2 },
        { 384000, 1, 1 }, { 384000, 2, 1 }, { 384000, 3, 1 },
        { 8000, 7, 42 },
    };
    engine.sampleRate = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames at " + juce::String (c.rate) + " Hz");
        const auto file = temp / "short.wav";
        writeFile (file, wav, c.rate, 1, c.frames, 16, [] (int, int) { return 0.5f; });
        juce::AudioBuffer<float> old (1, 1000);
        old.clear();
        engine.writeTrack (0, old);

        juce::String error;
        EXPECT_TRUE (engine.importFile (0, file, error)) << error;
        EXPECT_EQ (engine.tracks[0]->recordedLength.load(), c.samples);

        juce::AudioBuffer<float> loaded;
        ASSERT_TRUE (loadAudioFile (file, loaded, engine.sampleRate, error)) << error;
        EXPECT_EQ (loaded.getNumSamples(), c.samples);
    }
}

// An import to a lower rate took the file's samples by interpolation alone: a 40 kHz tone in a
// 96 kHz file landed at 8 kHz on a 48 kHz tape at its full level, and a 30 kHz tone at 192 kHz
// the same. What the tape's rate cannot hold is filtered out first now: such a tone comes out at
// -60 dB or less, and one the tape's rate holds keeps its level within 0.1 dB, taken down or up.
TEST_F (TrackAccess, ImportKeepsWhatTheTapesRateHoldsAndNothingElse)
{
    juce::WavAudioFormat wav;
    struct Case { double fileRate, hz, tapeRate; bool held; };
    const Case cases[] {
        { 96000, 40000, 48000, false },
        { 192000, 30000, 48000, false },
        { 48000, 23000, 44100, false },
        { 96000, 1000, 48000, true },
        { 96000, 20000, 48000, true },
        { 192000, 12000, 48000, true },
        { 44100, 1000, 48000, true },    // up
        { 44100, 18000, 48000, true },
        { 48000, 19000, 44100, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.fileRate) + " Hz onto " + juce::String (c.tapeRate) + " Hz");
        const auto file = temp / "tone.wav";
        writeFile (file, wav, c.fileRate, 1, (int) c.fileRate, 32,
                   [&] (int, int k) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * c.hz * k / c.fileRate); });
        engine.sampleRate = c.tapeRate;
        juce::String error;
        ASSERT_TRUE (engine.importFile (0, file, error)) << error;
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        // half a second from the first quarter on: a whole number of the tone's periods
        const int from = (int) c.tapeRate / 4, count = (int) c.tapeRate / 2;
        ASSERT_GE (take.getNumSamples(), from + count);
        const double level = juce::Decibels::gainToDecibels (take.getRMSLevel (0, from, count) / (0.5 / std::sqrt (2.0)), -200.0);
        if (c.held)
            EXPECT_NEAR (level, 0.0, 0.1);
        else
            EXPECT_LE (level, -60.0);
    }
}

// A float file holding one sample that is not a number (a NaN, an infinity of either sign) gives
// silence in its place, before any resampling could spread it over the samples around it: every
// sample on the tape is finite and is what the same file with 0 in that place gives, bit for bit.
// WAV and AIFC, 32- and 64-bit, mono and stereo, at the tape's rate and at 44.1 kHz onto 48 kHz,
// through IMPORT and through the loader of a saved take.
TEST_F (TrackAccess, SamplesThatAreNotNumbersComeOnTheTapeAsSilence)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr int frames = 4410, badFrame = 1000;
    engine.sampleRate = 48000;

    struct Read { juce::AudioBuffer<float> imported, loaded; };
    const auto readBoth = [&] (const juce::File& file, Read& r)
    {
        juce::String error;
        ASSERT_TRUE (engine.importFile (0, file, error)) << error;
        engine.readTrack (0, r.imported);
        ASSERT_TRUE (loadAudioFile (file, r.loaded, 48000, error)) << error;
    };
    const auto notNumbers = [] (const juce::AudioBuffer<float>& take)
    {
        int count = 0;
        for (int k = 0; k < take.getNumSamples(); ++k)
            count += std::isfinite (take.getSample (0, k)) ? 0 : 1;
        return count;
    };
    // the first sample that is not finite or differs from the reference, or -1
    const auto firstWrong = [] (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& want)
    {
        if (got.getNumSamples() != want.getNumSamples())
            return 0;
        for (int k = 0; k < got.getNumSamples(); ++k)
            if (! std::isfinite (got.getSample (0, k))
                || std::memcmp (got.getReadPointer (0, k), want.getReadPointer (0, k), sizeof (float)) != 0)
                return k;
        return -1;
    };

    for (const bool aiff : { false, true })
        for (const int bits : { 32, 64 })
            for (const juce::uint32 rate : { 48000u, 44100u })
                for (const int channels : { 1, 2 })
                    for (const double bad : { std::nan (""), inf, -inf })
                    {
                        SCOPED_TRACE (juce::String (aiff ? "AIFC " : "WAV ") + juce::String (bits) + "-bit float, "
                                      + juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s), "
                                      + juce::String (bad));
                        std::vector<double> samples ((size_t) (frames * channels));
                        for (int k = 0; k < frames; ++k)
                            for (int c = 0; c < channels; ++c)
                                samples[(size_t) (k * channels + c)] = (c == 0 ? 0.5 : 0.3)
                                    * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * k / rate + c);
                        const auto ext = aiff ? ".aiff" : ".wav";
                        samples[(size_t) (badFrame * channels)] = 0.0;
                        ASSERT_TRUE (writeFloatFile (temp / (juce::String ("zero") + ext), aiff, bits, rate, channels, samples));
                        samples[(size_t) (badFrame * channels)] = bad;
                        ASSERT_TRUE (writeFloatFile (temp / (juce::String ("bad") + ext), aiff, bits, rate, channels, samples));

                        Read zero, got;
                        readBoth (temp / (juce::String ("zero") + ext), zero);
                        readBoth (temp / (juce::String ("bad") + ext), got);
                        ASSERT_GT (zero.imported.getNumSamples(), badFrame * 48000 / (int) rate);
                        ASSERT_GT (zero.imported.getMagnitude (0, 0, zero.imported.getNumSamples()), 0.2f);
                        EXPECT_EQ (firstWrong (got.imported, zero.imported), -1) << "imported";
                        EXPECT_EQ (firstWrong (got.loaded, zero.loaded), -1) << "loaded";
                    }

    // Beyond a float's range in both channels of a 64-bit file: the largest float in each, whose
    // sum in the mix to mono is more than a float holds. Still a number on the tape.
    for (const juce::uint32 rate : { 48000u, 44100u })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, 1e300 in both channels");
        std::vector<double> samples ((size_t) (2 * frames), 0.25);
        samples[2 * badFrame] = samples[2 * badFrame + 1] = 1.0e300;
        ASSERT_TRUE (writeFloatFile (temp / "huge.wav", false, 64, rate, 2, samples));
        Read got;
        readBoth (temp / "huge.wav", got);
        for (const auto* take : { &got.imported, &got.loaded })
            EXPECT_EQ (notNumbers (*take), 0);
    }

    // the fuzz inputs of this kind: NaNs of both signs, with a payload and signalling, infinities
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    for (const char* name : { "wav-float32-nan-and-infinities.wav", "wav-float64-nan-and-infinities.wav",
                              "aifc-float32-nan-and-infinities.aifc", "aifc-float64-nan-and-infinities.aifc" })
    {
        SCOPED_TRACE (name);
        Read got;
        readBoth (inputs.getChildFile (name), got);
        for (const auto* take : { &got.imported, &got.loaded })
        {
            ASSERT_GT (take->getNumSamples(), 48);
            EXPECT_GT (take->getMagnitude (0, 0, 8), 0.0f);
            EXPECT_EQ (notNumbers (*take), 0);
        }
    }
}

TEST_F (TrackAccess, ImportsEveryCodecMixedToMono)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case { juce::AudioFormat* format; const char* name; bool lossy; } cases[] = {
        { &wav, "a.wav", false }, { &aiff, "a.aiff", false }, { &flac, "a.flac", false }, { &ogg, "a.ogg", true },
    };
    for (auto& c : cases)
    {
        const auto file = temp / c.name;
        // Left 0.5 and right 0.25 of a slow wave: the mono mix is 0.375 of it.
        writeFile (file, *c.format, 48000, 2, 48000, c.lossy ? 16 : 24,
                   [] (int ch, int k) { return (ch == 0 ? 0.5f : 0.25f) * std::sin ((float) k * 0.02f); });
        juce::String error;
        ASSERT_TRUE (engine.importFile (1, file, error)) << c.name << ": " << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 48000) << c.name;
        juce::AudioBuffer<float> take;
        engine.readTrack (1, take);
        EXPECT_NEAR (take.getSample (0, 1000), 0.375f * std::sin (20.0f), c.lossy ? 0.02f : 1e-5f) << c.name;
    }
}

TEST_F (TrackAccess, ImportResamplesCutsAndReportsErrors)
{
    juce::WavAudioFormat wav;
    engine.onStatus = [this] (const juce::String& s) { status = s; };

    const auto cd = temp / "cd.wav";
    writeFile (cd, wav, 44100, 1, 441000, 16, [] (int, int k) { return (float) (k % 100) / 200.0f; });
    juce::String error;
    ASSERT_TRUE (engine.importFile (0, cd, error));
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 480000);
    EXPECT_TRUE (status.isEmpty());

    // 72 seconds onto a 1-minute tape.
    engine.tapeMinutes = 1;
    const auto longFile = temp / "long.wav";
    writeFile (longFile, wav, 8000, 1, 8000 * 72, 16, [] (int, int) { return 0.1f; });
    ASSERT_TRUE (engine.importFile (1, longFile, error));
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 48000 * 60);
    EXPECT_EQ (status, "Imported the first 1 min of long.wav (tape length).");

    const auto junk = temp / "junk.wav";
    junk.replaceWithText ("not audio at all");
    // a file's name is outside text: a control character in it never reaches a message
    const auto oddName = temp / utf8 ("odd\x1c" "name.wav");
    oddName.replaceWithText ("not audio either");
    const auto empty = temp / "empty.wav";
    writeFile (empty, wav, 48000, 1, 0, 16, [] (int, int) { return 0.0f; });

    struct { int track; juce::File file; juce::String text; } errors[] = {
        { 5, cd, "No such track." },
        { 0, temp / "missing.wav", "File not found: " + (temp / "missing.wav").getFullPathName() },
        { 0, junk, utf8 ("Can't read junk.wav \xe2\x80\x94 not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).") },
        { 0, empty, "empty.wav is empty." },
        { 0, oddName, utf8 ("Can't read odd\xef\xbf\xbdname.wav \xe2\x80\x94 not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).") },
    };
    for (auto& e : errors)
    {
        EXPECT_FALSE (engine.importFile (e.track, e.file, error));
        EXPECT_EQ (error, e.text);
    }
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 480000);   // old take kept
}

// An import whose memory cannot be had reports it and keeps the old take instead of ending
// the program. Runs in a child process whose address space is capped.
TEST_F (TrackAccess, ImportOutOfMemoryKeepsTheTake)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";

    juce::WavAudioFormat wav;
    const auto slow = temp / "slow.wav";
    // An hour at 1000 Hz on an hour of tape becomes 172.8 million samples (691 MB) at 48 kHz:
    // the take alone is far more than the cap leaves, however much freed memory the process
    // keeps from earlier tests (the import holds nothing but the take and one block).
    engine.tapeMinutes = 60;
    writeFile (slow, wav, 1000, 1, 3600000, 16, [] (int, int) { return 0.2f; });

    juce::AudioBuffer<float> old (1, 1000);
    old.clear();
    old.setSample (0, 10, 0.5f);
    engine.writeTrack (0, old);

    EXPECT_EXIT (importUnderMemoryCap (engine, slow), ::testing::ExitedWithCode (0), "Not enough memory to import slow.wav");
}

namespace
{
    // Runs in a child process: reads a short take into a buffer, caps the address space, then
    // reads a take too long for what is left. Exits 0 when the read failed with bad_alloc and
    // left the buffer empty and usable (it is read into and destroyed again afterwards).
    [[noreturn]] void readTrackUnderMemoryCap (TapeEngine& engine)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        vzdtest::capAddressSpace ((size_t) 32 << 20);
        bool failed = false;
        try { engine.readTrack (1, take); }
        catch (const std::bad_alloc&) { failed = true; }
        const bool empty = take.getNumSamples() == 0;
        engine.readTrack (0, take);
        const bool usable = take.getNumSamples() == 1000 && take.getSample (0, 10) == 0.5f;
        take = juce::AudioBuffer<float>();
        std::fprintf (stderr, "failed %d empty %d usable %d\n", (int) failed, (int) empty, (int) usable);
        std::_Exit (failed && empty && usable ? 0 : 1);
    }
}

// A save, a mixdown and an open move take after take through one buffer: each read lands in
// the memory the buffer holds already when it is large enough, and a read that finds no memory
// leaves the buffer empty and usable.
TEST_F (TrackAccess, TakeAfterTakeThroughOneBuffer)
{
    juce::AudioBuffer<float> longTake (1, 96000), shortTake (1, 50000);
    for (int k = 0; k < longTake.getNumSamples(); ++k)
        longTake.setSample (0, k, (float) (k % 100) / 100.0f);
    for (int k = 0; k < shortTake.getNumSamples(); ++k)
        shortTake.setSample (0, k, -(float) (k % 50) / 50.0f);
    engine.writeTrack (0, longTake);
    engine.writeTrack (1, shortTake);

    juce::AudioBuffer<float> take;
    engine.readTrack (0, take);
    const float* memory = take.getReadPointer (0);
    for (int track : { 1, 0, 1 })
    {
        engine.readTrack (track, take);
        ASSERT_EQ (take.getNumSamples(), track == 0 ? 96000 : 50000);
        EXPECT_EQ (take.getReadPointer (0), memory) << "track " << track + 1 << " was read into fresh memory";
        EXPECT_EQ (take.getSample (0, 4321), track == 0 ? 0.21f : -0.42f);
    }

    juce::AudioBuffer<float> small (1, 1000);
    small.clear();
    small.setSample (0, 10, 0.5f);
    engine.writeTrack (0, small);
    engine.tapeMinutes = 20;
    juce::AudioBuffer<float> huge (1, 48000 * 60 * 15);   // 15 minutes: 173 MB to read back
    huge.clear();
    engine.writeTrack (1, huge);
    huge = juce::AudioBuffer<float>();
    if (vzdtest::underAddressSanitizer)
        return;   // an address-space cap leaves AddressSanitizer no room; the reads above still ran
    EXPECT_EXIT (readTrackUnderMemoryCap (engine), ::testing::ExitedWithCode (0), "failed 1 empty 1 usable 1");
}

// A file whose header promises more audio than it holds imported the missing part as silence:
// a 1 KB WAV that declares 2^31 frames filled the whole tape. It is refused as cut short now,
// like a take cut short by a single sample, and the track keeps its take. (2^31 bytes is also the size
// arecord writes when it writes to a pipe and cannot come back to give the real one: such a file
// imports what it holds, and no more.)
TEST_F (TrackAccess, ImportRefusesAFileCutShortAndKeepsTheTake)
{
    juce::AudioBuffer<float> old (1, 1000);
    old.clear();
    old.setSample (0, 10, 0.5f);
    engine.writeTrack (0, old);

    // RIFF header of an 8-bit mono file at 48 kHz whose data chunk declares the given size
    const auto promise = [&] (const juce::File& promised, juce::uint32 size)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (-1);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);          // PCM
        out.writeShort (1);          // mono
        out.writeInt (48000);
        out.writeInt (48000);        // bytes per second
        out.writeShort (1);          // bytes per frame
        out.writeShort (8);          // bits
        out.write ("data", 4);
        out.writeInt ((int) size);
        out.writeRepeatedByte (0x80, 1024 - out.getDataSize());
        ASSERT_TRUE (promised.replaceWithData (out.getData(), out.getDataSize()));
    };
    const auto promised = temp / "promised.wav", piped = temp / "piped.wav";
    promise (promised, 0x7fffff00u);
    promise (piped, 0x80000000u);

    const auto cut = [&] (const juce::File& file, juce::AudioFormat& format, int bytes)
    {
        writeFile (file, format, 48000, 2, 4800, 16, [] (int, int k) { return 0.25f * std::sin ((float) k * 0.05f); });
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize() - (size_t) bytes));
    };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    cut (temp / "one-sample-short.wav", wav, 2);
    cut (temp / "one-frame-short.aiff", aiff, 4);

    for (const auto& file : { promised, temp / "one-sample-short.wav", temp / "one-frame-short.aiff" })
    {
        juce::String error;
        EXPECT_FALSE (engine.importFile (0, file, error));
        EXPECT_EQ (error, file.getFileName() + " is cut short: the file ends before its audio does.");
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        ASSERT_EQ (take.getNumSamples(), 1000);
        EXPECT_EQ (take.getSample (0, 10), 0.5f);
    }

    // the same files whole import as before
    cut (temp / "whole.wav", wav, 0);
    juce::String error;
    EXPECT_TRUE (engine.importFile (1, temp / "whole.wav", error)) << error;
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 4800);
    EXPECT_TRUE (engine.importFile (1, piped, error)) << error;
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 1024 - 44);
}
