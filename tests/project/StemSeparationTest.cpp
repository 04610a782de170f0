/*
 * Tests splitIntoStems, which reads a source audio file, writes four stem WAVs named after it into
 * a folder, reports progress through a callback and stops when an optional cancel flag is set. The
 * local helpers write and read float WAVs, build test signals sample by sample, snapshot a
 * folder's bytes, and measure how much of a reference signal a stem carries. Each test writes its
 * sources into a temporary folder, runs split, and checks the error text, the returned file list,
 * the recorded progress and the stem audio. Together they cover refused inputs, failing reads,
 * output format, how the stems sum, which stem each sound lands in, non-finite input, progress
 * counts, and cleanup after a cancel, an exception or a blocked target.
 */
#include <gtest/gtest.h>
#include "platform/ReplacementSet.h"
#include "project/StemSeparation.h"
#include "project/TapeProject.h"
#include "support/ReadFaults.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    // The order matches the stem index used by stemFile and the order of result.files, so index 2
    // is always VOCALS.
    const char* const stemNames[] = { "DRUMS", "BASS", "VOCALS", "INSTR" };
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Replaces file with audio as a 32-bit WAV at rate. It returns false if the stream cannot open
    // or no writer is made. The file is deleted first because a juce FileOutputStream writes after
    // any existing content.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
    {
        file.deleteFile();
        auto out = std::make_unique<juce::FileOutputStream> (file);
        if (out->failedToOpen())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        // Once the writer exists it owns the stream, so the unique_ptr lets go of it here; the
        // writer's destructor at return finishes the file.
        out.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Holds the decoded audio with the rate, bit depth and float flag the reader reported, so
    // tests can check the stem format.
    struct WavFile
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        unsigned int bits = 0;
        bool isFloat = false;
    };

    // If no reader can be made, it returns a WavFile with no channels and rate 0, so later checks
    // on length or format fail instead of crashing.
    WavFile readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        WavFile w;
        if (reader == nullptr)
            return w;
        w.rate = reader->sampleRate;
        w.bits = reader->bitsPerSample;
        w.isFloat = reader->usesFloatingPointData;
        w.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&w.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return w;
    }

    // Source audio: channels x samples, each channel given by a function of the sample index.
    juce::AudioBuffer<float> makeAudio (int channels, int samples, const std::function<float (int ch, int n)>& f)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                b.setSample (c, n, f (c, n));
        return b;
    }

    // For example, hz 1000 at the default 48000 Hz repeats every 48 samples.
    float tone (double hz, int n, double rate = 48000.0) { return (float) std::sin (twoPi * hz * n / rate); }

    // Holds the result together with every progress fraction in the order it was reported.
    struct SplitRun
    {
        StemSplitResult result;
        std::vector<float> progress;
    };

    // Each fraction is stored before onEach runs, so a callback that sets cancel or throws still
    // leaves its own report in progress. A null cancel means the split has no flag to watch.
    SplitRun split (const juce::File& source, const juce::File& folder, std::atomic<bool>* cancel = nullptr,
                    const std::function<void (float)>& onEach = {})
    {
        SplitRun run;
        run.result = splitIntoStems (source, folder, [&] (float f)
        {
            run.progress.push_back (f);
            if (onEach)
                onEach (f);
        }, cancel);
        return run;
    }

    // For example, base "mix" and stem 2 give folder/mix_VOCALS.wav.
    juce::File stemFile (const juce::File& folder, const juce::String& base, int stem)
    {
        return folder.getChildFile (base + "_" + stemNames[stem] + ".wav");
    }

    // Name -> content of every file in a folder (sub-folders as a marker).
    std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            juce::MemoryBlock content;
            // A folder gets a fixed marker as its content, so a folder appearing where a file
            // stood changes the snapshot even when it is empty.
            if (entry.isDirectory())
                content.append ("<dir>", 5);
            else
                entry.getFile().loadFileAsData (content);
            files[entry.getFile().getFileName()] = content;
        }
        return files;
    }

    // Gain of the stem against the reference over [from, to) of every channel: <stem, ref> / <ref, ref>.
    double gainAgainst (const juce::AudioBuffer<float>& stem, const juce::AudioBuffer<float>& ref, int from, int to)
    {
        double cross = 0.0, energy = 0.0;
        for (int c = 0; c < ref.getNumChannels(); ++c)
            for (int n = from; n < to; ++n)
            {
                cross += (double) stem.getSample (c, n) * ref.getSample (c, n);
                energy += (double) ref.getSample (c, n) * ref.getSample (c, n);
            }
        // For example, a stem equal to 0.36 times the reference gives cross = 0.36 x energy, so
        // the result is 0.36. A silent reference returns 0 instead of dividing by zero.
        return energy > 0.0 ? cross / energy : 0.0;
    }

    // Sum of squares over every channel in [from, to). The residual test divides two of these
    // values.
    double energyOf (const juce::AudioBuffer<float>& b, int from, int to)
    {
        double e = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int n = from; n < to; ++n)
                e += (double) b.getSample (c, n) * b.getSample (c, n);
        return e;
    }
}

// Every refused case must give its exact message, no files, no progress report, and must leave
// SPLIT absent or empty.
TEST (StemSeparation, RefusesSourcesAndFoldersItCannotUse)
{
    vzdtest::TempDir tmp;
    auto stems = tmp / "SPLIT";

    auto shortWav = tmp / "short.wav";
    // 4095 samples is one less than the 4096-sample source that the format test accepts as the
    // shortest.
    ASSERT_TRUE (writeWav (shortWav, makeAudio (2, 4095, [] (int, int n) { return tone (440.0, n); })));
    auto goodWav = tmp / "mix.wav";
    ASSERT_TRUE (writeWav (goodWav, makeAudio (2, 8000, [] (int, int n) { return tone (440.0, n); })));
    auto notAudio = tmp / "notes.wav";
    ASSERT_TRUE (notAudio.replaceWithText ("these are not samples"));
    auto plainFile = tmp / "plain";
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    // a mix whose header promises more than the file holds: refused before a sample is read
    // (it was read to its end and only then failed)
    auto cutWav = tmp / "cut.wav";
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (goodWav.loadFileAsData (bytes));
        // Dropping the last 4000 bytes leaves the data chunk's declared length longer than the
        // bytes the file holds.
        ASSERT_TRUE (cutWav.replaceWithData (bytes.getData(), bytes.getSize() - 4000));
    }

    // mixes whose header declares a rate no audio file has (the stems were written at it)
    const auto withRate = [&] (const juce::String& name, juce::uint32 rate)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (goodWav.loadFileAsData (bytes));
        auto* b = static_cast<char*> (bytes.getData());
        // In a WAV file the sample rate sits 12 bytes after the "fmt " tag: 4 bytes of tag, 4 of
        // chunk size, 2 of format and 2 of channel count.
        const auto at = std::string (b, bytes.getSize()).find ("fmt ");
        EXPECT_NE (at, std::string::npos);
        // Writes rate little-endian: byte k is rate shifted right by 8k bits.
        for (int k = 0; k < 4; ++k)
            b[at + 12 + (size_t) k] = (char) (rate >> (8 * k));
        auto file = tmp / name;
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    // Each case is a source, a target folder and the exact error text expected.
    struct Case { juce::File source, folder; juce::String error; };
    std::vector<Case> cases {
        { withRate ("one-hertz.wav", 1), stems, "one-hertz.wav has a sample rate no audio file uses (1 Hz)." },
        { withRate ("fast.wav", 788577152), stems, "fast.wav has a sample rate no audio file uses (788577152 Hz)." },
        { tmp / "missing.wav", stems, "Couldn't read that audio file" },
        { notAudio, stems, "Couldn't read that audio file" },
        { tmp.dir, stems, "Couldn't read that audio file" },
        { shortWav, stems, "Source too short to split" },
        { cutWav, stems, "cut.wav is cut short: the file ends before its audio does." },
        { goodWav, plainFile, "Couldn't create the stem folder:\n" + plainFile.getFullPathName() },
        { goodWav, plainFile.getChildFile ("SPLIT"), "Couldn't create the stem folder:\n" + plainFile.getChildFile ("SPLIT").getFullPathName() },
    };
    if (juce::File ("/proc").isDirectory())   // a folder nobody may create files in, even root
        cases.push_back ({ goodWav, juce::File ("/proc"), "Couldn't create stem files" });

    for (const auto& c : cases)
    {
        auto run = split (c.source, c.folder);
        EXPECT_EQ (run.result.error, c.error) << c.source.getFullPathName();
        EXPECT_TRUE (run.result.files.isEmpty());
        EXPECT_TRUE (run.progress.empty());
        // Checked after every case, so no refused split may leave a partial stem in the folder.
        EXPECT_FALSE (stems.exists() && stems.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    }
}

// A mix that a failing disk or a dropped mount keeps from being read said "Couldn't read that audio
// file" when the failure came while it was opened: it says "Error reading mix.wav" wherever the
// reading fails, and no stem is written.
TEST (StemSeparation, AReadThatFailsIsAnError)
{
    using vzdtest::ReadFault;
    vzdtest::TempDir tmp;
    const auto stems = tmp / "SPLIT";
    const auto mix = tmp / "mix.wav";
    ASSERT_TRUE (writeWav (mix, makeAudio (2, 8000, [] (int, int n) { return tone (440.0, n); })));
    // Taken before any fault is installed, so the third case can fail reads halfway into the file.
    const auto size = mix.getSize();
    struct Case { ReadFault fault; juce::int64 at; };
    // The faults are a badStretch from byte 10, which lies inside the header, and a dropped read
    // at the start and at the middle. Together they make reads fail while the file is opened as
    // well as part way through.
    for (const auto& c : { Case { ReadFault::badStretch, 10 }, Case { ReadFault::dropped, 0 }, Case { ReadFault::dropped, size / 2 } })
    {
        SCOPED_TRACE (juce::String (vzdtest::toString (c.fault)) + " at byte " + juce::String (c.at));
        // The fault lasts only while faults is in scope. If it is not active, the split would
        // succeed and the case would test nothing.
        const vzdtest::ScopedReadFaults faults (mix, c.fault, c.at);
        ASSERT_TRUE (faults.isActive());
        const auto run = split (mix, stems);
        EXPECT_EQ (run.result.error, "Error reading mix.wav");
        EXPECT_TRUE (run.result.files.isEmpty());
        EXPECT_FALSE (stems.exists() && stems.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    }
}

TEST (StemSeparation, StemsHaveTheSourceLengthRateAndChannelsAsFloatWav)
{
    vzdtest::TempDir tmp;
    struct Case { const char* name; int channels; int samples; double rate; int expectChannels; };
    for (auto c : { Case { "mix.wav", 1, 4096, 44100.0, 1 },          // the shortest source accepted
                    Case { "track3_FX.wav", 2, 10001, 48000.0, 2 },
                    Case { "surround.wav", 3, 6000, 96000.0, 2 } })   // first two channels only
    {
        auto source = tmp / c.name;
        // Each channel gets its own tone, 300 Hz plus 200 Hz per channel index, with a click on
        // every 1500th sample.
        ASSERT_TRUE (writeWav (source, makeAudio (c.channels, c.samples, [] (int ch, int n)
                                                  { return 0.2f * tone (300.0 + 200.0 * ch, n) + (n % 1500 == 0 ? 0.5f : 0.0f); }),
                               c.rate));
        auto folder = tmp / "SPLIT";
        auto run = split (source, folder);
        ASSERT_EQ (run.result.error, "") << c.name;
        ASSERT_EQ (run.result.files.size(), 4);

        for (int s = 0; s < 4; ++s)
        {
            auto expected = stemFile (folder, source.getFileNameWithoutExtension(), s);
            // Paths follow the source's base name and the fixed stem order.
            EXPECT_EQ (run.result.files[s], expected.getFullPathName());
            auto w = readWav (expected);
            EXPECT_EQ (w.audio.getNumChannels(), c.expectChannels) << c.name << " " << stemNames[s];
            EXPECT_EQ (w.audio.getNumSamples(), c.samples) << c.name << " " << stemNames[s];
            EXPECT_EQ (w.rate, c.rate);
            EXPECT_EQ (w.bits, 32u);
            EXPECT_TRUE (w.isFloat);
        }
        // nothing but the four stems in the folder
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4) << c.name;
        // Removed between cases so the count of four only covers this case's stems.
        folder.deleteRecursively();
    }
}

TEST (StemSeparation, StemsAddUpToTheSourceOutsideTheBassVocalOverlap)
{
    vzdtest::TempDir tmp;
    // 3 seconds at 48 kHz, so 144000 samples.
    const int len = 3 * 48000;
    // 40 Hz bass, a centred 1 kHz line, a 3 kHz line panned left, 7 kHz on the right, with
    // gentle level changes; nothing between 120 and 300 Hz, where bass and vocal masks overlap.
    auto source = makeAudio (2, len, [] (int ch, int n)
    {
        // The level swings between 0.2 and 1.0 at 0.7 Hz.
        const float env = 0.6f + 0.4f * (float) std::sin (twoPi * 0.7 * n / 48000.0);
        return 0.3f * tone (40.0, n)
             + 0.2f * env * tone (1000.0, n)
             + (ch == 0 ? 0.25f : 0.05f) * tone (3000.0, n)
             + (ch == 1 ? 0.1f * env : 0.0f) * tone (7000.0, n);
    });
    auto file = tmp / "mix.wav";
    ASSERT_TRUE (writeWav (file, source));
    auto run = split (file, tmp / "SPLIT");
    ASSERT_EQ (run.result.error, "");

    juce::AudioBuffer<float> sum (2, len);
    sum.clear();
    // Adds the four stems channel by channel. Each must have the full length first, or addFrom
    // would read past its end.
    for (int s = 0; s < 4; ++s)
    {
        auto w = readWav (juce::File (run.result.files[s]));
        ASSERT_EQ (w.audio.getNumSamples(), len);
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, w.audio, c, 0, len);
    }

    // sample for sample, from the first sample to the last: no delay, no gain change
    juce::AudioBuffer<float> diff (sum);
    for (int c = 0; c < 2; ++c)
        diff.addFrom (c, 0, source, c, 0, len, -1.0f);
    // Energy of the error relative to the source in dB. Below -50 dB means the error holds less
    // than 1/100000 of the source's energy.
    const double residualDb = 10.0 * std::log10 (energyOf (diff, 0, len) / energyOf (source, 0, len));
    EXPECT_LT (residualDb, -50.0);
    // Spot checks at a middle sample and the very last sample catch any offset or loss at the end.
    EXPECT_NEAR (sum.getSample (0, 1234), source.getSample (0, 1234), 1e-3f);
    EXPECT_NEAR (sum.getSample (1, len - 1), source.getSample (1, len - 1), 1e-3f);

    // In the overlap the stems add up to more than the source: 1 + Mh x B x A x Cw^2. For a
    // steady centred 200 Hz tone Mh ~ 1, Cw = 1, B = 0.75, A = 80/130.
    auto overlap = makeAudio (2, len, [] (int, int n) { return 0.3f * tone (200.0, n); });
    auto overlapFile = tmp / "low.wav";
    ASSERT_TRUE (writeWav (overlapFile, overlap));
    auto run2 = split (overlapFile, tmp / "SPLIT");
    ASSERT_EQ (run2.result.error, "");
    // Expected total is 1 + 0.75 x 80 / 130, which is about 1.46.
    double gain = 0.0;
    for (int s = 0; s < 4; ++s)
        gain += gainAgainst (readWav (juce::File (run2.result.files[s])).audio, overlap, 12000, len - 12000);
    EXPECT_NEAR (gain, 1.0 + 0.75 * 80.0 / 130.0, 0.03);
}

TEST (StemSeparation, MasksRouteEachKindOfSoundToItsStem)
{
    vzdtest::TempDir tmp;
    const int len = 2 * 48000;
    struct Case
    {
        const char* what;
        int channels;
        std::function<float (int, int)> signal;
        double gains[4];   // expected share of the source in DRUMS, BASS, VOCALS, INSTR
    };
    // Each row's shares sum to 1. The mono row's 0.36 is the centre weight 0.6 squared.
    const std::vector<Case> cases {
        // a mono source has centre weight 0.6 everywhere: VOCALS carries 0.36 of a mid tone
        { "mono 1 kHz", 1, [] (int, int n) { return 0.3f * tone (1000.0, n); }, { 0.0, 0.0, 0.36, 0.64 } },
        { "centred 1 kHz", 2, [] (int, int n) { return 0.3f * tone (1000.0, n); }, { 0.0, 0.0, 1.0, 0.0 } },
        { "left-only 1 kHz", 2, [] (int ch, int n) { return ch == 0 ? 0.3f * tone (1000.0, n) : 0.0f; }, { 0.0, 0.0, 0.0, 1.0 } },
        { "centred 60 Hz", 2, [] (int, int n) { return 0.3f * tone (60.0, n); }, { 0.0, 1.0, 0.0, 0.0 } },
        { "centred 12 kHz", 2, [] (int, int n) { return 0.3f * tone (12000.0, n); }, { 0.0, 0.0, 0.0, 1.0 } },
        { "clicks", 2, [] (int, int n) { return n % 24000 == 100 ? 0.9f : 0.0f; }, { 1.0, 0.0, 0.0, 0.0 } },
    };

    for (const auto& c : cases)
    {
        auto source = makeAudio (c.channels, len, c.signal);
        auto file = tmp / "src.wav";
        ASSERT_TRUE (writeWav (file, source));
        auto run = split (file, tmp / "SPLIT");
        ASSERT_EQ (run.result.error, "") << c.what;
        for (int s = 0; s < 4; ++s)
        {
            // The first and last 8192 samples are left out, so only the steady middle of each
            // two-second source is measured.
            const double g = gainAgainst (readWav (juce::File (run.result.files[s])).audio, source, 8192, len - 8192);
            EXPECT_NEAR (g, c.gains[s], 0.05) << c.what << " in " << stemNames[s];
        }
    }
}

TEST (StemSeparation, SilenceNaNAndDenormalsNeverReachAStem)
{
    vzdtest::TempDir tmp;
    const int len = 48000;
    // silence needs all-zero stems; finite needs only finite, non-subnormal samples; tone1k also
    // needs VOCALS to carry the 1 kHz tone.
    enum Expect { silence, finite, tone1k };
    struct Case { const char* what; std::function<float (int, int)> signal; Expect expect; };
    const std::vector<Case> cases {
        { "silence", [] (int, int) { return 0.0f; }, silence },
        { "denormals only", [] (int ch, int n) { return (n + ch) % 2 == 0 ? 1.0e-40f : -3.0e-39f; }, silence },
        { "huge values", [] (int ch, int n) { return (n + ch) % 3 == 0 ? 3.0e38f : -1.0e30f * (float) (n % 7); }, finite },
        { "tone with NaN, infinities and denormal samples", [] (int ch, int n)
          {
              // The offset of 7 per channel puts the bad samples at different positions on each
              // channel: one NaN, two infinities and one subnormal in every 997 samples.
              switch ((n + 7 * ch) % 997)
              {
                  case 0: return std::numeric_limits<float>::quiet_NaN();
                  case 1: return std::numeric_limits<float>::infinity();
                  case 2: return -std::numeric_limits<float>::infinity();
                  case 3: return 1.0e-42f;
                  default: return 0.3f * tone (1000.0, n);
              }
          }, tone1k },
    };

    for (const auto& c : cases)
    {
        auto file = tmp / "src.wav";
        ASSERT_TRUE (writeWav (file, makeAudio (2, len, c.signal)));
        auto run = split (file, tmp / "SPLIT");
        ASSERT_EQ (run.result.error, "") << c.what;

        for (int s = 0; s < 4; ++s)
        {
            auto w = readWav (juce::File (run.result.files[s]));
            ASSERT_EQ (w.audio.getNumSamples(), len);
            int bad = 0, nonZero = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < len; ++n)
                {
                    const float v = w.audio.getSample (ch, n);
                    // A sample counts as bad if it is NaN, infinite or subnormal.
                    bad += (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL) ? 0 : 1;
                    nonZero += v != 0.0f ? 1 : 0;
                }
            EXPECT_EQ (bad, 0) << c.what << " in " << stemNames[s];
            if (c.expect == silence)
            {
                EXPECT_EQ (nonZero, 0) << c.what << " in " << stemNames[s];
            }
            else if (c.expect == tone1k && s == 2)   // the centred tone still comes through between the bad samples
            {
                auto clean = makeAudio (2, len, [] (int, int n) { return 0.3f * tone (1000.0, n); });
                // The gain is measured against a clean tone because the source holds NaN and
                // infinities, which would make a gain against it meaningless.
                EXPECT_GT (gainAgainst (w.audio, clean, 8192, len - 8192), 0.8) << c.what;
            }
        }
    }
}

TEST (StemSeparation, ProgressRisesOncePerOutputHopToExactlyOne)
{
    vzdtest::TempDir tmp;
    const int len = 20000;   // ceil (20000 / 2048) = 10 hops of output, then one more
    auto file = tmp / "mix.wav";
    ASSERT_TRUE (writeWav (file, makeAudio (2, len, [] (int, int n) { return 0.2f * tone (500.0, n); })));
    auto run = split (file, tmp / "SPLIT");
    ASSERT_EQ (run.result.error, "");
    ASSERT_EQ (run.progress.size(), 11u);
    // 2048 / 20000 = 0.1024.
    EXPECT_FLOAT_EQ (run.progress.front(), 2048.0f / (float) len);
    for (size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_GE (run.progress[i], run.progress[i - 1]);
    // The tenth hop reaches 20480 samples, past the end of 20000, and reports 1 rather than 1.024.
    // The extra report after the hops is also 1.
    EXPECT_EQ (run.progress[9], 1.0f);
    EXPECT_EQ (run.progress[10], 1.0f);

    // an empty progress function is allowed
    auto quiet = splitIntoStems (file, tmp / "SPLIT2", {}, nullptr);
    EXPECT_EQ (quiet.error, "");
    EXPECT_EQ (quiet.files.size(), 4);
}

TEST (StemSeparation, CancelOrFailureLeavesEarlierStemsAndNoTemporaryFiles)
{
    vzdtest::TempDir tmp;
    auto folder = tmp / "SPLIT";
    const int len = 3 * 48000;
    auto first = tmp / "first.wav";
    ASSERT_TRUE (writeWav (first, makeAudio (2, len, [] (int, int n) { return 0.2f * tone (700.0, n); })));
    auto second = tmp / "mix.wav";
    // Left carries 2500 Hz and right 90 Hz, so its stems differ from those of first.
    ASSERT_TRUE (writeWav (second, makeAudio (2, len, [] (int ch, int n) { return 0.2f * tone (ch ? 90.0 : 2500.0, n); })));

    // stems of an earlier split, under the names the next split will use
    auto earlier = split (first, folder);
    ASSERT_EQ (earlier.result.error, "");
    for (int s = 0; s < 4; ++s)
        ASSERT_TRUE (juce::File (earlier.result.files[s]).moveFileTo (stemFile (folder, "mix", s)));
    const auto before = snapshot (folder);
    ASSERT_EQ (before.size(), 4u);

    // 144000 samples give ceil (144000 / 2048) + 1 = 72 progress reports; cancelling at the last
    // one is seen only after the hop loop
    struct Case { const char* what; int atReport; };
    for (auto c : { Case { "before the first hop", 0 }, Case { "after the first output", 1 },
                    Case { "half way", 36 }, Case { "after the last hop", 72 } })
    {
        // With atReport 0 the flag is set before the call, so the split must stop before its first
        // report.
        std::atomic<bool> cancel { c.atReport == 0 };
        int reports = 0;
        // The callback sets the flag on the atReport-th report.
        auto run = split (second, folder, &cancel, [&] (float) { if (++reports == c.atReport) cancel = true; });
        EXPECT_EQ (run.result.error, "Cancelled") << c.what;
        EXPECT_TRUE (run.result.files.isEmpty()) << c.what;
        // An identical snapshot means the four earlier stems are untouched and no temporary file
        // is left.
        EXPECT_TRUE (snapshot (folder) == before) << c.what;
        // No report may follow the one that set the flag.
        EXPECT_EQ (reports, c.atReport == 72 ? 72 : c.atReport) << c.what;
    }

    // an exception inside the split becomes its error text and cleans up the same way
    struct Case2 { std::function<void (float)> thrower; const char* error; };
    // Each thrower throws once progress passes halfway. A std::exception's message appears in the
    // error, and anything else gets the generic text.
    for (const auto& c : { Case2 { [] (float f) { if (f > 0.5f) throw std::runtime_error ("disk gone"); }, "Split failed: disk gone" },
                           Case2 { [] (float f) { if (f > 0.5f) throw 42; }, "Split failed: unexpected error." } })
    {
        auto run = split (second, folder, nullptr, c.thrower);
        EXPECT_EQ (run.result.error, c.error);
        EXPECT_TRUE (run.result.files.isEmpty());
        EXPECT_TRUE (snapshot (folder) == before);
    }

    // the split thread being asked to exit stops it the same way
    struct SplitThread : juce::Thread
    {
        SplitThread (juce::File s, juce::File f) : juce::Thread ("split"), source (s), folder (f) {}
        void run() override
        {
            result = splitIntoStems (source, folder, [this] (float f) { if (f > 0.3f) signalThreadShouldExit(); }, nullptr);
        }
        juce::File source, folder;
        StemSplitResult result;
    } thread (second, folder);
    ASSERT_TRUE (thread.startThread());
    // Waits up to 60 seconds for the thread to end.
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    EXPECT_EQ (thread.result.error, "Cancelled");
    EXPECT_TRUE (snapshot (folder) == before);

    // a stem that cannot be put in place (a folder in the way) fails the whole split and
    // leaves the three earlier stems as they were
    auto vocals = stemFile (folder, "mix", 2);
    ASSERT_TRUE (vocals.deleteFile());
    // A folder with a child where mix_VOCALS.wav should go, so the stem cannot be put in its
    // place.
    ASSERT_TRUE (vocals.getChildFile ("keep").create().wasOk());
    const auto blocked = snapshot (folder);
    auto failed = split (second, folder);
    EXPECT_EQ (failed.result.error,
               "Couldn't write the stems - check disk space and permissions for\n" + folder.getFullPathName());
    EXPECT_TRUE (failed.result.files.isEmpty());
    EXPECT_TRUE (snapshot (folder) == blocked);

    // a stem that cannot be put in place once the split's journal stands (a folder come to stand
    // in the way): the split says it is half made and that nothing is lost, and the next use of
    // the folder completes it
    ASSERT_TRUE (vocals.deleteRecursively());
    ASSERT_TRUE (vocals.replaceWithText ("earlier vocals"));
    {
        bool placed = false;
        // On the first call with isFolder set, the hook puts a non-empty folder where the vocals
        // stem goes. It returns 0 on every call.
        vzdtest::SyncHook hook ([&] (int, bool isFolder)
        {
            if (isFolder && ! placed)
                placed = vocals.deleteFile() && vocals.getChildFile ("keep").create().wasOk();
            return 0;
        });
        auto half = split (second, folder);
        EXPECT_EQ (half.result.error, "Couldn't finish writing the stems - " + vocals.getFileName()
                                      + " could not be put in its place (Is a directory) in\n" + folder.getFullPathName()
                                      + "\nThe split is half made, and nothing is lost: the next OPEN of the tape, or split into this folder, completes it.");
    }
    // With the obstacle gone, completeInterrupted finishes the journalled replacement and leaves
    // the four stems.
    ASSERT_TRUE (vocals.deleteRecursively());
    const auto completion = platform::ReplacementSet::completeInterrupted (folder, splitFolderFileNames());
    EXPECT_EQ (completion.outcome, platform::ReplacementSet::Completion::Outcome::completed) << completion.why;
    EXPECT_EQ (snapshot (folder).size(), 4u);
    ASSERT_TRUE (vocals.existsAsFile());

    // a split that succeeds replaces all four and leaves nothing else behind
    ASSERT_TRUE (vocals.deleteRecursively());
    auto done = split (second, folder);
    ASSERT_EQ (done.result.error, "");
    const auto after = snapshot (folder);
    EXPECT_EQ (after.size(), 4u);
    // The three stems kept through the failed runs must now hold the second source's stems, not
    // the first's.
    for (int s : { 0, 1, 3 })
    {
        const auto name = stemFile (folder, "mix", s).getFileName();
        EXPECT_FALSE (after.at (name) == before.at (name)) << name;
    }
}
