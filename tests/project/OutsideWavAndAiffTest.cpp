// WAV and AIFF files made to harm, each through the three ways a file comes in: loaded as the
// tracking view loads a take (loadAudioFile), imported onto a track (IMPORT) and opened as a
// project's take (OPEN). Each way ends, with the file's audio or with a clear message and the
// tape as it was. Every run happens in a child process the test watches: a way in that never
// ends fails the test when the watchdog's time is up instead of hanging the run, and a crash or a
// sanitizer report fails it too.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    juce::File operator/ (const juce::File& f, const juce::String& child) { return f.getChildFile (child); }

    // An upper bound for work of milliseconds, never a measurement: reached only by a run that
    // does not end.
    constexpr int watchdogSeconds = 120;

    // What one way in made of a file: whether it took the file, its message, and the take it
    // left (the old take when it refused the file).
    struct Outcome
    {
        bool ok = false;
        juce::String error;
        std::vector<float> take;
    };

    void write (juce::MemoryOutputStream& out, bool ok, const juce::String& error, const juce::AudioBuffer<float>& take)
    {
        out.writeBool (ok);
        out.writeString (error);
        const int n = take.getNumChannels() > 0 ? take.getNumSamples() : 0;
        out.writeInt (n);
        if (n > 0)
            out.write (take.getReadPointer (0), sizeof (float) * (size_t) n);
    }

    Outcome readOutcome (juce::MemoryInputStream& in)
    {
        Outcome o;
        o.ok = in.readBool();
        o.error = in.readString();
        o.take.resize ((size_t) juce::jmax (0, in.readInt()));
        in.read (o.take.data(), (int) (sizeof (float) * o.take.size()));
        return o;
    }

    // Runs work in a child process whose address space is capped a little above what the test
    // process uses (not under AddressSanitizer, which needs more), and hands back what it wrote.
    // Empty with the reason in failure when the child crashed, reported an error or did not end
    // within the watchdog's time (it is killed then).
    juce::MemoryBlock runWatched (const std::function<void (juce::MemoryOutputStream&)>& work, juce::String& failure)
    {
        failure = {};
        int fds[2];
        if (pipe (fds) != 0)
        {
            failure = "no pipe";
            return {};
        }
        std::fflush (nullptr);
        const pid_t child = fork();
        if (child == 0)
        {
            // a child that never ends goes with the test process, however that ends
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            close (fds[0]);
            if (! vzdtest::underAddressSanitizer)
            {
                vzdtest::capAddressSpace ((size_t) 256 << 20);
            }
            juce::MemoryOutputStream out;
            work (out);
            const auto* p = static_cast<const char*> (out.getData());
            for (size_t done = 0; done < out.getDataSize();)
            {
                const auto n = ::write (fds[1], p + done, out.getDataSize() - done);
                if (n <= 0)
                    std::_Exit (3);
                done += (size_t) n;
            }
            std::_Exit (0);
        }
        close (fds[1]);
        if (child < 0)
        {
            close (fds[0]);
            failure = "no child process";
            return {};
        }

        juce::MemoryBlock result;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + watchdogSeconds * 1000.0;
        bool ended = false;
        for (;;)
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0)
                break;
            pollfd p { fds[0], POLLIN, 0 };
            if (poll (&p, 1, (int) juce::jmin (left, 1000.0)) <= 0)
                continue;
            char buffer[65536];
            const auto n = read (fds[0], buffer, sizeof (buffer));
            if (n <= 0)
            {
                ended = true;   // the child closed its end: it has exited
                break;
            }
            result.append (buffer, (size_t) n);
        }
        close (fds[0]);
        if (! ended)
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
            failure = "did not end within " + juce::String (watchdogSeconds) + " s (killed)";
            return {};
        }
        int status = 0;
        waitpid (child, &status, 0);
        if (WIFSIGNALED (status))
            failure = "ended by signal " + juce::String (WTERMSIG (status));
        else if (WEXITSTATUS (status) != 0)
            failure = "exited with " + juce::String (WEXITSTATUS (status)) + " (a sanitizer's report, or out of memory)";
        return failure.isEmpty() ? result : juce::MemoryBlock();
    }

    juce::AudioBuffer<float> oldTake()
    {
        juce::AudioBuffer<float> old (1, 1000);
        old.clear();
        old.setSample (0, 10, 0.5f);
        return old;
    }

    // The three ways in, in the child: load, import onto a track holding a take, and the open of
    // a project holding the file as its first take, over a tape holding a take, each at the
    // given rate. First the highest channel type in the layout of the file's reader (-1 for none).
    void readThreeWays (const juce::File& file, const juce::File& folder, juce::MemoryOutputStream& out, double rate = 48000)
    {
        {
            juce::String error;
            int highest = -1;
            if (auto reader = openAudioReader (file, rate, error))
                for (auto type : reader->getChannelLayout().getChannelTypes())
                    highest = juce::jmax (highest, (int) type);
            out.writeInt (highest);
        }
        {
            juce::AudioBuffer<float> loaded;
            juce::String error;
            const bool ok = loadAudioFile (file, loaded, rate, error);
            write (out, ok, error, loaded);
        }
        {
            TapeEngine engine (nullptr);
            engine.setTrackCount (1);
            engine.sampleRate = rate;
            engine.writeTrack (0, oldTake());
            juce::String error;
            const bool ok = engine.importFile (0, file, error);
            juce::AudioBuffer<float> take;
            engine.readTrack (0, take);
            write (out, ok, error, take);
        }
        {
            Settings settings;
            TapeEngine engine (nullptr);
            engine.setTrackCount (1);
            engine.sampleRate = rate;
            engine.writeTrack (0, oldTake());
            TapeProject project (engine, settings);
            folder.createDirectory();
            folder.getChildFile ("project.json").replaceWithText (R"({"name":"Outside","tracks":[{"chain":""}]})");
            file.copyFileTo (folder.getChildFile ("track1_raw.wav"));
            const auto error = project.open (folder);
            juce::AudioBuffer<float> take;
            engine.readTrack (0, take);
            write (out, error.isEmpty(), error, take);
        }
    }

    // How a file stores its samples: 16-bit either way round, 24-bit little-endian packed or in
    // the low three bytes of 4-byte slots, 64-bit floats either way round.
    enum class Samples { s16le, s16be, s24le, s24in4le, f64le, f64be };

    // One sample's value as the readers give it (a 64-bit float as the float nearest it).
    double valueOf (const juce::uint8* p, Samples kind)
    {
        switch (kind)
        {
            case Samples::s16le: return (juce::int16) (p[0] | (p[1] << 8)) / 32768.0;
            case Samples::s16be: return (juce::int16) ((p[0] << 8) | p[1]) / 32768.0;
            case Samples::s24le:
            case Samples::s24in4le: return (juce::int32) ((juce::uint32) p[0] << 8 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 24) / 2147483648.0;
            case Samples::f64le:
            case Samples::f64be:
            {
                juce::uint64 word = 0;
                for (int k = 0; k < 8; ++k)
                    word |= (juce::uint64) p[kind == Samples::f64le ? k : 7 - k] << (8 * k);
                double d;
                std::memcpy (&d, &word, 8);
                return (float) d;
            }
        }
        return 0;
    }

    // A file's frames averaged over its channels, as the readers give them.
    std::vector<float> monoOf (const juce::File& file, juce::int64 dataStart, int channels, int frames, Samples kind)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* p = static_cast<const juce::uint8*> (bytes.getData()) + dataStart;
        const int size = kind == Samples::s16le || kind == Samples::s16be ? 2 : kind == Samples::s24le ? 3 : kind == Samples::s24in4le ? 4 : 8;
        std::vector<float> mono;
        for (int f = 0; f < frames; ++f)
        {
            double sum = 0;
            for (int c = 0; c < channels; ++c, p += size)
                sum += valueOf (p, kind);
            mono.push_back ((float) (sum / channels));
        }
        return mono;
    }

    std::vector<float> monoOf16Bit (const juce::File& file, juce::int64 dataStart, int channels, int frames, bool bigEndian)
    {
        return monoOf (file, dataStart, channels, frames, bigEndian ? Samples::s16be : Samples::s16le);
    }

    // A WAV of 16-bit samples: every channel of every frame a different value.
    juce::File manyChannelWav (const juce::File& file, int channels, int frames)
    {
        juce::MemoryOutputStream out;
        const auto dataBytes = (juce::uint32) (channels * frames * 2);
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (48000);
        out.writeInt ((int) (48000u * (juce::uint32) channels * 2u));   // what it says past 2^31 plays no part
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < channels * frames; ++i)
            out.writeShort ((short) ((i * 7919) % 20001 - 10000));
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

// The five kinds of file that got past JUCE's WAV and AIFF readers:
//  - a frame larger than JUCE's read buffer of 5760 bytes (16 bits, 2881 channels, or 32767):
//    the reader looped for ever on it, which froze the program in an OPEN after the tape was
//    erased, and in every IMPORT;
//  - iXML and aXML chunks, which JUCE's WAV reader parsed as XML: text around a processing
//    instruction made the parser loop for ever, deep nesting overflowed the stack, malformed
//    UTF-8 had it read past its text;
//  - an AIFF instrument chunk declaring 4 GB: JUCE's reader asked for that much memory and, not
//    getting it, wrote through a null pointer;
//  - an AIFF category chunk whose last tag starts a byte before the chunk's end: the reader read
//    past the chunk's copy in memory;
//  - a WAVE_FORMAT_EXTENSIBLE header of 300 channels and no channel mask: the reader made channel
//    types of 256 and up, outside their enumeration (undefined behaviour), for its channel layout.
// None of those chunks carries audio and our readers read none of them: each WAV loads, imports
// and opens with its audio; each AIFF loads and imports with its audio and, named as a take
// (".wav"), is refused by the open as an AIFF file under a WAV file's name, the current tape left
// as it was.
TEST (OutsideWavAndAiff, EachWayInEndsWithTheAudioOrAClearMessage)
{
    vzdtest::TempDir temp;
    const auto mostChannels = manyChannelWav (temp / "wav-32767-channels.wav", 32767, 2);
    juce::MemoryOutputStream deep;
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    const juce::File deepNesting = temp / "wav-ixml-deep-nesting.wav";
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 24 + 8 + deep.getDataSize() + 8 + 8));
        out.write ("WAVEfmt ", 8);
        for (int v : { 16, 0x10001, 48000, 96000, 0x100002 })
            out.writeInt (v);
        out.write ("iXML", 4);
        out.writeInt ((int) deep.getDataSize());
        out << deep.getMemoryBlock();
        out.write ("data", 4);
        out.writeInt (8);
        for (short v : { 1000, -1000, 2000, -2000 })
            out.writeShort (v);
        deepNesting.replaceWithData (out.getData(), out.getDataSize());
    }

    const std::vector<float> fourSamples { 1000 / 32768.0f, -1000 / 32768.0f, 2000 / 32768.0f, -2000 / 32768.0f };
    struct Case { juce::File file; std::vector<float> audio; bool isAiff; };
    const Case cases[] {
        { inputs / "wav-frame-larger-than-the-read-buffer.wav", monoOf16Bit (inputs / "wav-frame-larger-than-the-read-buffer.wav", 44, 2881, 1, false), false },
        { inputs / "aiff-frame-larger-than-the-read-buffer.aiff", monoOf16Bit (inputs / "aiff-frame-larger-than-the-read-buffer.aiff", 54, 2881, 1, true), true },
        { mostChannels, monoOf16Bit (mostChannels, 44, 32767, 2, false), false },
        { inputs / "wav-ixml-text-around-a-processing-instruction.wav", fourSamples, false },
        { inputs / "wav-axml-malformed-utf8.wav", fourSamples, false },
        { deepNesting, fourSamples, false },
        { inputs / "aiff-instrument-chunk-of-4-gb.aiff", { 1000 / 32768.0f, -1000 / 32768.0f }, true },
        { inputs / "aiff-category-tag-at-the-chunk-end.aiff", fourSamples, true },
        { inputs / "wav-extensible-300-channels-without-mask.wav", monoOf16Bit (inputs / "wav-extensible-300-channels-without-mask.wav", 68, 300, 1, false), false },
    };

    const auto old = oldTake();
    const std::vector<float> oldSamples (old.getReadPointer (0), old.getReadPointer (0) + old.getNumSamples());
    const auto expectAudio = [] (const Outcome& o, const std::vector<float>& audio, const char* way)
    {
        EXPECT_TRUE (o.ok) << way << ": " << o.error;
        ASSERT_EQ (o.take.size(), audio.size()) << way;
        for (size_t i = 0; i < audio.size(); ++i)
            EXPECT_NEAR (o.take[i], audio[i], 1e-6f) << way << ", sample " << i;
    };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto name = c.file.getFileName();
        SCOPED_TRACE (name);
        ASSERT_TRUE (c.file.existsAsFile());
        const auto folder = temp / ("Project" + juce::String (n++));
        juce::String failure;
        const auto result = runWatched ([&] (juce::MemoryOutputStream& out) { readThreeWays (c.file, folder, out); }, failure);
        EXPECT_TRUE (failure.isEmpty()) << failure;
        if (failure.isNotEmpty())
            continue;

        juce::MemoryInputStream in (result, false);
        // a channel layout of the reader's (none is fine) holds no type beyond the enumeration's
        EXPECT_LT (in.readInt(), 256) << "a channel type outside juce::AudioChannelSet::ChannelType";
        const auto load = readOutcome (in), import = readOutcome (in), open = readOutcome (in);
        expectAudio (load, c.audio, "load");
        expectAudio (import, c.audio, "import");
        if (c.isAiff)
        {
            EXPECT_FALSE (open.ok);
            EXPECT_EQ (open.error, "Can't open \"" + folder.getFileName() + "\"" + dash + "track1_raw.wav is damaged:\n"
                                   "track1_raw.wav is an AIFF file, but its name ends in .wav" + dash + "rename it to end in .aiff.\n"
                                   "The current tape was left as it is.");
            EXPECT_EQ (open.take, oldSamples);
        }
        else
            expectAudio (open, c.audio, "open");
    }
}

// Files other programs write that the readers took for no audio, for less than they hold or for
// other samples than they hold, each through the three ways in: arecord's S24_LE (24-bit samples
// in 4-byte slots: 480 frames read as 640 of noise); 64-bit floats of ffmpeg and sox, in WAV and
// AIFC (refused); files written to a pipe, whose writer could not go back to give their size
// (ffmpeg's 0xFFFFFFFF and 0, espeak-ng's and sox's 0x7FFFF000, lame's 0x7FFFFFFF, arecord's
// 0x80000000, GStreamer's 0x7FFF0000 with an empty LIST after the audio and its AIFF's frames of
// 0x7FFF0000 bytes: read errors); an AIFC named ".aifc" (refused by its name); a WAV with an
// ID3v1 tag after its RIFF chunk (left out of an opened tape as holding audio its header does not
// give, though IMPORT read it). Each gives the audio it holds now; an AIFF, named as a take
// (".wav"), is refused by the open as an AIFF file under a WAV file's name.
TEST (OutsideWavAndAiff, FilesOtherProgramsWriteGiveTheAudioTheyHold)
{
    vzdtest::TempDir temp;
    struct Case { const char* name; juce::int64 dataStart; int channels, frames; Samples kind; double rate; };
    const Case cases[] {
        { "wav-24-bit-in-4-byte-slots-arecord.wav", 44, 2, 480, Samples::s24in4le, 48000 },
        { "wav-float64-ffmpeg.wav", 114, 2, 480, Samples::f64le, 48000 },
        { "wav-float64-sox.wav", 58, 1, 441, Samples::f64le, 44100 },
        { "aifc-float64-sox.aifc", 92, 2, 441, Samples::f64be, 44100 },
        { "aifc-sox.aifc", 86, 2, 441, Samples::s16be, 44100 },
        { "wav-piped-ffmpeg.wav", 78, 2, 480, Samples::s16le, 48000 },
        { "rf64-piped-ffmpeg.wav", 114, 2, 480, Samples::s16le, 48000 },
        { "aiff-piped-ffmpeg.aiff", 54, 2, 480, Samples::s16be, 48000 },
        { "wav-piped-espeak-ng.wav", 44, 1, 2000, Samples::s16le, 22050 },
        { "wav-piped-sox-3-channels.wav", 80, 3, 441, Samples::s24le, 44100 },
        { "aiff-piped-sox.aiff", 88, 2, 441, Samples::s16be, 44100 },
        { "wav-piped-lame-decoder.wav", 44, 2, 2205, Samples::s16le, 44100 },
        { "wav-piped-arecord.wav", 44, 2, 480, Samples::s16le, 48000 },
        { "wav-piped-gstreamer.wav", 44, 1, 4800, Samples::s16le, 48000 },
        { "aiff-piped-gstreamer.aiff", 54, 2, 4410, Samples::s16be, 44100 },
        { "wav-id3v1-tagged-id3tool.wav", 44, 1, 2400, Samples::s16le, 48000 },
    };

    const auto old = oldTake();
    const std::vector<float> oldSamples (old.getReadPointer (0), old.getReadPointer (0) + old.getNumSamples());
    const auto expectAudio = [] (const Outcome& o, const std::vector<float>& audio, const char* way)
    {
        EXPECT_TRUE (o.ok) << way << ": " << o.error;
        ASSERT_EQ (o.take.size(), audio.size()) << way;
        for (size_t i = 0; i < audio.size(); ++i)
            ASSERT_NEAR (o.take[i], audio[i], 1e-6f) << way << ", sample " << i;
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = inputs / c.name;
        ASSERT_TRUE (file.existsAsFile());
        const auto audio = monoOf (file, c.dataStart, c.channels, c.frames, c.kind);
        const auto folder = temp / ("Project" + juce::String (n++));
        juce::String failure;
        const auto result = runWatched ([&] (juce::MemoryOutputStream& out) { readThreeWays (file, folder, out, c.rate); }, failure);
        ASSERT_TRUE (failure.isEmpty()) << failure;

        juce::MemoryInputStream in (result, false);
        in.readInt();
        const auto load = readOutcome (in), import = readOutcome (in), open = readOutcome (in);
        expectAudio (load, audio, "load");
        expectAudio (import, audio, "import");
        if (file.getFileExtension().startsWith (".aif"))
        {
            EXPECT_FALSE (open.ok);
            EXPECT_EQ (open.error, "Can't open \"" + folder.getFileName() + "\"" + dash + "track1_raw.wav is damaged:\n"
                                   "track1_raw.wav is an AIFF file, but its name ends in .wav" + dash + "rename it to end in .aiff.\n"
                                   "The current tape was left as it is.");
            EXPECT_EQ (open.take, oldSamples);
        }
        else
            expectAudio (open, audio, "open");
    }
}
