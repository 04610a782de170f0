// Opening projects that are damaged or made to harm: every refusal comes with the clear
// message and leaves the tape in the engine exactly as it was.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "engine/AudioFileCheck.h"
#include "engine/TapeEngine.h"
#include "host/KnownVst3.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "project/AudioFiles.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"
#include "project/TapeProject.h"
#include "support/ReadFaults.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");

    juce::File operator/ (const juce::File& f, const juce::String& child) { return f.getChildFile (child); }

    struct DamagedProject : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        PluginHost host;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;

        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            engine = std::make_unique<TapeEngine> (&host);
            engine->setTrackCount (2);
            project = std::make_unique<TapeProject> (*engine, settings);

            // the tape in memory: a take, a named track, a unit in its chain, a master level
            project->name = "Current";
            juce::AudioBuffer<float> take (1, 3000);
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
            engine->writeTrack (0, take);
            engine->tracks[0]->name = "Vocal";
            engine->masterLevel = 0.3f;
            const auto comp = vzdtest::addKnownVst3 (host, "ZamComp");
            ASSERT_TRUE (comp.name.isNotEmpty());
            ASSERT_EQ (engine->tracks[0]->chain->load (comp), "");
        }

        juce::AudioBuffer<float> read (int track)
        {
            juce::AudioBuffer<float> b;
            engine->readTrack (track, b);
            return b;
        }

        void expectTapeUntouched (const juce::AudioBuffer<float>& before)
        {
            const auto now = read (0);
            ASSERT_EQ (now.getNumSamples(), before.getNumSamples());
            EXPECT_EQ (std::memcmp (now.getReadPointer (0), before.getReadPointer (0), sizeof (float) * (size_t) now.getNumSamples()), 0);
            EXPECT_EQ (project->name, "Current");
            EXPECT_EQ (engine->tracks[0]->name, "Vocal");
            EXPECT_EQ (engine->tracks[0]->chain->getNumSlots(), 1);
            EXPECT_EQ (engine->masterLevel.load(), 0.3f);
            EXPECT_EQ (project->folderInUse, juce::File());
        }

        juce::File folderWith (const juce::String& name, const void* json, size_t size)
        {
            auto dir = projects / name;
            dir.createDirectory();
            (dir / "project.json").replaceWithData (json, size);
            return dir;
        }

        juce::File folderWith (const juce::String& name, const std::string& json)
        {
            return folderWith (name, json.data(), json.size());
        }

        juce::File folderWith (const juce::String& name, const juce::File& json)
        {
            juce::MemoryBlock bytes;
            json.loadFileAsData (bytes);
            return folderWith (name, bytes.getData(), bytes.getSize());
        }
    };

    std::string repeated (const std::string& s, size_t times)
    {
        std::string out;
        for (size_t i = 0; i < times; ++i)
            out += s;
        return out;
    }
}

TEST_F (DamagedProject, RefusedBeforeAnythingChanges)
{
    const auto before = read (0);
    const auto damaged = [&] (const juce::File& dir) { return "project.json is damaged in\n" + dir.getFullPathName() + "\n"; };

    // a take cut short by one 16-bit sample: the header still promises the whole take
    auto cutTake = folderWith ("CutTake", std::string (R"({"name":"Cut","tracks":[{"chain":""}]})"));
    juce::AudioBuffer<float> samples (1, 1000);
    samples.clear();
    ASSERT_TRUE (writeWavFile (cutTake / "track1_raw.wav", samples, 48000, 2));
    {
        juce::MemoryBlock bytes;
        (cutTake / "track1_raw.wav").loadFileAsData (bytes);
        (cutTake / "track1_raw.wav").replaceWithData (bytes.getData(), bytes.getSize() - 2);
    }

    struct Case { juce::File folder; juce::String message; };
    const Case cases[] {
        // JUCE's XML reader read past the end of this chain text, after the tape was erased
        { folderWith ("Ref", inputs / "project-unterminated-char-ref-chain.json"),
          "the chain of track 1 cannot be read (line 1, column 8: unclosed token)" },
        // and overflowed its stack on this one
        { folderWith ("DeepChain", "{\"tracks\":[{\"chain\":\"<chain>" + repeated ("<a>", 100000) + "\"}]}"),
          "the chain of track 1 cannot be read (line 1: elements nested too deeply)" },
        { folderWith ("MasterChain", std::string (R"({"master":{"level":1,"chain":"<chain><slot>"}})")),
          "the chain of the master cannot be read (line 1, column 14: no element found)" },
        // JUCE's JSON reader overflowed its stack on 128 KB of '['
        { folderWith ("Deep", std::string (128 * 1024, '[')), "1:65: error: nested too deeply" },
        { folderWith ("Utf8", inputs / "project-malformed-utf8.json"), "1:11: error: not valid UTF-8 text" },
        { folderWith ("Trailing", std::string ("{\"name\":\"X\"} {")), "1:14: error: unexpected text after the end of the document" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder.getFileName());
        EXPECT_EQ (project->open (c.folder), damaged (c.folder) + c.message);
        expectTapeUntouched (before);
    }

    EXPECT_EQ (project->open (cutTake), juce::String::fromUTF8 ("Can't open \"CutTake\" \xe2\x80\x94 track1_raw.wav is damaged:\n"
                                                                "track1_raw.wav is cut short: the file ends before its audio does.\n"
                                                                "The current tape was left as it is."));
    expectTapeUntouched (before);
}

TEST_F (DamagedProject, OddButReadableDocumentsOpen)
{
    // JUCE's reader never came back from these chain texts; they are XML, so they open (and
    // hold no slot)
    ASSERT_EQ (project->open (folderWith ("Odd chains", inputs / "project-pi-in-chains.json")), "");
    EXPECT_EQ (project->name, "Odd chains");
    EXPECT_EQ (engine->tracks[0]->name, "PI");
    EXPECT_EQ (engine->tracks[0]->chain->getNumSlots(), 0);
    EXPECT_EQ (engine->masterLevel.load(), 0.5f);
    EXPECT_EQ (read (0).getNumSamples(), 0);

    // numbers too long for 64 bits (a signed overflow in JUCE's reader) are read as doubles and
    // clamped like any other value
    ASSERT_EQ (project->open (folderWith ("Long", inputs / "project-long-integers.json")), "");
    EXPECT_EQ (engine->tapeMinutes.load(), 240);
    EXPECT_EQ (project->quality, 0);
    EXPECT_EQ (engine->tracks[0]->input.load(), 63);
    EXPECT_EQ (engine->tracks[0]->level.load(), 1.0f);
    EXPECT_EQ (engine->tracks[0]->pan.load(), -1.0f);
    EXPECT_EQ (engine->masterLevel.load(), 1.0f);

    // an entry past the engine's tracks is never read, so nothing in it can refuse the open
    ASSERT_EQ (project->open (folderWith ("Extra", std::string (R"({"tracks":[{},{},{"chain":"<chain>&#x1"}]})"))), "");
    EXPECT_EQ (project->name, "Extra");
}

// Texts with control characters made the framework's text layout read past its buffers when a
// name was drawn (U+001C..U+001E end a bidi paragraph inside a line); numbers given as text went
// through the framework's number reader, whose exponent wraps past 32 bits ("5e-4294967296" read
// as 5, "2e-4294967295" as 20, "1e4294967296" as 1). Names lose their control characters where
// the document is read; numbers given as text read as what they are.
TEST_F (DamagedProject, ControlCharactersAndNumbersGivenAsTextAreReadSafely)
{
    const auto folder = folderWith ("Tape One", inputs / "project-control-characters-and-text-numbers.json");
    ASSERT_EQ (project->open (folder), "");
    EXPECT_EQ (engine->tracks[0]->name, "Vox");
    EXPECT_EQ (engine->tracks[1]->name, "Bass");
    EXPECT_EQ (engine->tapeMinutes.load(), 240);
    EXPECT_EQ (engine->tracks[0]->level.load(), 0.0f);
    EXPECT_EQ (engine->tracks[0]->pan.load(), -1.0f);
    EXPECT_TRUE (engine->tracks[0]->muted.load());
    EXPECT_EQ (engine->tracks[1]->input.load(), -1);
    EXPECT_EQ (engine->tracks[1]->level.load(), 0.25f);
    EXPECT_EQ (engine->masterLevel.load(), 0.0f);

    // the document's own name (the open gives the tape its folder's name)
    juce::var document;
    ASSERT_EQ (untrusted::readJsonFile (folder / "project.json", document), "");
    ASSERT_TRUE (applyProjectJson (*project, document));
    EXPECT_EQ (project->name, "Tape One");

    // drawn as the deck draws names
    juce::Image image (juce::Image::ARGB, 400, 40, true);
    juce::Graphics g (image);
    for (const auto& text : { project->name, engine->tracks[0]->name, engine->tracks[1]->name })
        g.drawFittedText (text, image.getBounds(), juce::Justification::centredLeft, 1);
}

// A 201-byte WAV that declares 17409 channels made the loader claim a block of 17409 x 65536
// samples (4.5 GB) for 48 samples of audio. Loaded with the address space capped a little above
// what the process already uses, a short file of that many channels loads. That file itself
// gives no sample size (its header's frame of 2 bytes holds no sample of 17409 channels: JUCE's
// reader took it as 0 bits and never wrote a sample into the loader's block); it is refused now
// as no audio file, within the same memory. A well-formed one of 16 bits stands in for it.
namespace
{
    [[noreturn]] void loadUnderMemoryCap (const juce::File& file, const juce::String& refusal)
    {
        vzdtest::capAddressSpace ((size_t) 256 << 20);
        juce::AudioBuffer<float> audio;
        juce::String error;
        const bool loaded = loadAudioFile (file, audio, 48000, error);
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        const bool expected = refusal.isEmpty() ? loaded && audio.getNumSamples() > 0 : ! loaded && error == refusal;
        std::_Exit (expected ? 0 : 1);
    }
}

TEST (DamagedTake, AShortFileWithManyChannelsLoadsWithinLittleMemory)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";

    // the 201-byte file's header with 16-bit samples (and the block align of such a frame), and
    // two frames of them
    juce::MemoryBlock bytes;
    ASSERT_TRUE ((inputs / "many-channels.wav").loadFileAsData (bytes));
    auto* header = static_cast<juce::uint8*> (bytes.getData());
    const int channels = header[0x52] | (header[0x53] << 8);
    ASSERT_EQ (channels, 17409);
    juce::MemoryOutputStream out;
    out.write (header, 0x5c);   // up to the format chunk's block align
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (channels * 2 * 2);
    for (int i = 0; i < channels * 2; ++i)
        out.writeShort ((short) (i % 2000 - 1000));
    auto file = out.getMemoryBlock();
    const auto riffSize = (juce::uint32) file.getSize() - 8;
    std::memcpy (static_cast<char*> (file.getData()) + 4, &riffSize, 4);
    vzdtest::TempDir temp;
    const auto wellFormed = temp / "many-channels-16-bit.wav";
    ASSERT_TRUE (wellFormed.replaceWithData (file.getData(), file.getSize()));

    EXPECT_EXIT (loadUnderMemoryCap (wellFormed, {}), ::testing::ExitedWithCode (0), "");
    EXPECT_EXIT (loadUnderMemoryCap (inputs / "many-channels.wav",
                                     "many-channels.wav is a WAV file whose frame size does not fit its samples: its header is damaged."),
                 ::testing::ExitedWithCode (0), "");
}

// An AIFF file of 118 bytes whose sound data comes before a 4-bit format: JUCE's reader takes it
// with a frame size of 0 bytes and divides by that size when it reads (the program ended with
// SIGFPE on opening a project holding it as a take, after the tape was erased, or on importing
// it). A WAV whose second format chunk, after its data, leaves it without a frame size did the
// same to the cut-short check. Open and import refuse both, saying why.
TEST (DamagedTake, AFileWithoutAFrameSizeIsRefusedByOpenAndImport)
{
    struct Case { const char* name; juce::String refusal; };
    for (const auto& c : { Case { "aiff-without-frame-size.aiff", " is an AIFF file of 4-bit samples, which this program can't read." },
                           Case { "zero-frame-size.wav", " is a WAV file with two format chunks: which of them describes the audio can't be told." } })
    {
        const juce::String name (c.name);
        SCOPED_TRACE (name);
        const auto file = inputs / name;
        juce::String error;
        EXPECT_EQ (openAudioReader (file, 48000, error), nullptr);
        EXPECT_EQ (error, name + c.refusal);
        juce::AudioBuffer<float> audio;
        EXPECT_FALSE (loadAudioFile (file, audio, 48000, error));

        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        EXPECT_FALSE (engine.importFile (0, file, error));
        EXPECT_EQ (error, name + c.refusal);
        EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 0);
    }
}

// A take stored at 1 Hz: 12000 samples that become 576 million at 48 kHz. Opening a project
// holding it claimed 2.3 GB at once for a tape of one minute, and with that memory not to be
// had the take was left out. A take at a rate no audio file has is refused now; one at the
// lowest rate files have, 1000 Hz, grows as much: two million samples become 96 million (384 MB).
// Opened with the address space capped a little above what the process uses, it fills its track
// to the tape's length.
namespace
{
    // Two million 8-bit samples at 1000 Hz: 96 million samples (384 MB) at 48 kHz.
    void writeSlowTake (const juce::File& file)
    {
        juce::AudioBuffer<float> take (1, 2000000);
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (0, i, 0.5f * std::sin ((float) i * 0.3f));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 1000, 1, 8, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()));
    }

    [[noreturn]] void openUnderMemoryCap (TapeProject& project, TapeEngine& engine, const juce::File& folder)
    {
        vzdtest::capAddressSpace ((size_t) 128 << 20);
        const auto error = project.open (folder);
        const auto length = engine.tracks[0]->recordedLength.load();
        std::fprintf (stderr, "open: '%s', take %lld\n", error.toRawUTF8(), (long long) length);
        std::_Exit (error.isEmpty() && length == 48000 * 60 && project.keepsTakeFiles (0) == false ? 0 : 1);
    }
}

TEST_F (DamagedProject, ATakeAtALowRateOpensWithinLittleMemory)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";
    const auto folder = folderWith ("Slow", std::string (R"({"name":"Slow","tapeMinutes":1,"tracks":[{"chain":""}]})"));
    ASSERT_NO_FATAL_FAILURE (writeSlowTake (folder / "track1_raw.wav"));
    EXPECT_EXIT (openUnderMemoryCap (*project, *engine, folder), ::testing::ExitedWithCode (0), "");
}

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // A mono 16-bit WAV at 48 kHz of 1000 samples whose data chunk declares dataBytes of its
    // 2000, followed by the chunks given (each a whole chunk, header included).
    juce::MemoryBlock wavDeclaring (juce::uint32 dataBytes, const juce::MemoryBlock& after = {})
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + 2000 + after.getSize()));
        out.write ("WAVEfmt ", 8);
        for (int v : { 16, 0x10001, 48000, 96000, 0x100002 })
            out.writeInt (v);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < 1000; ++i)
            out.writeShort ((short) (8000.0 * std::sin (i * 0.05)));
        out << after;
        return out.getMemoryBlock();
    }
}

// A take whose file holds audio its header does not give: the header a writer puts down first,
// declaring no data, with 2000 bytes of samples after it (what a write that did not finish leaves);
// a format chunk whose length runs over the sound data; 32767 channels over less than one frame;
// an RF64 data size of 2^63 or more (read as none, or to the file's end); a data chunk declaring half the samples that
// follow it. Each loaded as nothing (the last as half), OPEN said nothing, and the next SAVE
// deleted the take's files or wrote what had loaded over them. Each is named as a take that could
// not be loaded now, and a save keeps its files, whatever the readers make of it (a reader that
// reads a last data chunk declared empty to the file's end loads the first one whole: that is
// fine too); samples followed by whole chunks load as ever.
TEST_F (DamagedProject, TakesHoldingAudioTheirHeaderDoesNotGiveAreNamedAndKept)
{
    std::vector<juce::String> statusTexts;
    engine->onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };

    juce::MemoryOutputStream listChunk;
    listChunk.write ("LIST", 4);
    listChunk.writeInt (5);
    listChunk.write ("INFOx\0", 6);   // odd length, padded

    enum Outcome { leftOut, loads, loadsWholeOrLeftOut };
    const juce::String notGiven = "track1_raw.wav holds audio its header does not give";
    struct Case { juce::String name; juce::MemoryBlock bytes; Outcome outcome; juce::String why; };
    const Case cases[] {
        { "data-declared-empty", bytesOf (inputs / "wav-data-declared-empty-before-its-samples.wav"), loadsWholeOrLeftOut, notGiven },
        { "format-over-data", bytesOf (inputs / "wav-format-chunk-over-the-data.wav"), leftOut,
          "track1_raw.wav has no sound data where its chunks lead" },
        { "channels-over-frame", bytesOf (inputs / "wav-32767-channels-under-one-frame.wav"), leftOut, notGiven },
        { "rf64-past-2-63", bytesOf (inputs / "wav-rf64-data-size-past-2-to-the-63.wav"), loadsWholeOrLeftOut, notGiven },
        { "data-declared-half", wavDeclaring (1000), leftOut, notGiven },
        { "chunk-after-data", wavDeclaring (2000, listChunk.getMemoryBlock()), loads, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        statusTexts.clear();
        const auto dir = folderWith (c.name, std::string (R"({"name":"X","tracks":[{"chain":""},{"chain":""}]})"));
        ASSERT_TRUE ((dir / "track1_raw.wav").replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ASSERT_TRUE ((dir / "track1_FX.wav").replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        ASSERT_EQ (project->open (dir), "");
        if (c.outcome == loads || (c.outcome == loadsWholeOrLeftOut && statusTexts.empty()))
        {
            EXPECT_TRUE (statusTexts.empty());
            EXPECT_EQ (read (0).getNumSamples(), 1000);
            EXPECT_FALSE (project->keepsTakeFiles (0));
            continue;
        }
        ASSERT_EQ (statusTexts.size(), 1u);
        EXPECT_EQ (statusTexts[0], "Opened \"" + c.name + "\", but couldn't load track 1 (" + c.why + ")"
                                   + dash + "those takes stay on disk and saving keeps them.");
        EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 0);
        EXPECT_TRUE (project->keepsTakeFiles (0));

        // a take recorded on track 2, then SAVE: track 1's files stay as they are, and listed
        juce::AudioBuffer<float> take (1, 500);
        take.clear();
        engine->writeTrack (1, take);
        ASSERT_EQ (project->save ({}), "");
        EXPECT_EQ (bytesOf (dir / "track1_raw.wav"), c.bytes);
        EXPECT_EQ (bytesOf (dir / "track1_FX.wav"), c.bytes);
        EXPECT_TRUE ((dir / "track2_raw.wav").existsAsFile());
        juce::var document;
        ASSERT_EQ (untrusted::readJsonFile (dir / "project.json", document), "");
        EXPECT_EQ (document["tracks"][0]["raw"].toString(), "track1_raw.wav");
    }
}

// A WAV wrapping an Ogg Vorbis stream whose last page promises more audio than it holds passed
// the open's check and failed to read after the tape was erased (the failure only on the status
// line). Every take is read before anything changes now: the open is refused, the take read
// before it (track 1's) dropped, and the tape is as it was.
TEST_F (DamagedProject, ATakeThatFailsToReadLeavesTheTapeAsItWas)
{
    const auto before = read (0);
    const auto dir = folderWith ("OggTake", std::string (R"({"name":"OggTake","tracks":[{"chain":""},{"chain":""}]})"));
    juce::AudioBuffer<float> fine (1, 2000);
    fine.clear();
    ASSERT_TRUE (writeWavFile (dir / "track1_raw.wav", fine, 48000, 2));

    const auto ogg = bytesOf (inputs / "ogg-granule-beyond-audio.ogg");
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt ((int) (4 + 24 + 8 + ogg.getSize()));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort ((short) 0x674f);   // Ogg Vorbis
    wav.writeShort (2);
    for (int v : { 44100, 16000 })
        wav.writeInt (v);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt ((int) ogg.getSize());
    wav << ogg;
    ASSERT_TRUE ((dir / "track2_raw.wav").replaceWithData (wav.getData(), wav.getDataSize()));

    EXPECT_EQ (project->open (dir), "Can't open \"OggTake\"" + dash + "track2_raw.wav is damaged:\n"
                                    "track2_raw.wav is cut short: the file ends before its audio does.\n"
                                    "The current tape was left as it is.");
    expectTapeUntouched (before);
    EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 0);
}

// The takes are checked before anything changes, then read into the memory the erased tape gave
// back: no second tape is held beside the first. A take that finds no memory even then is left
// out, named and kept, and the rest of the tape opens (it refused the open while the takes were
// read beside the tape, and before that order a tape of that size did not open at all).
namespace
{
    [[noreturn]] void openUnderMemoryCapWithATake (TapeProject& project, TapeEngine& engine, const juce::File& folder)
    {
        std::vector<juce::String> statusTexts;
        engine.onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };
        vzdtest::capAddressSpace ((size_t) 128 << 20);
        const auto error = project.open (folder);
        const bool leftOut = engine.tracks[0]->recordedLength.load() == 0 && project.keepsTakeFiles (0) && project.name == "Big"
                          && statusTexts.size() == 1
                          && statusTexts[0] == "Opened \"Big\", but couldn't load track 1 (Not enough memory to load track1_raw.wav)"
                                               + dash + "those takes stay on disk and saving keeps them.";
        std::fprintf (stderr, "open: '%s', left out %d\n", error.toRawUTF8(), (int) leftOut);
        std::_Exit (error.isEmpty() && leftOut ? 0 : 1);
    }
}

TEST_F (DamagedProject, ATakeThatFindsNoMemoryOnTheEmptiedTapeIsLeftOutAndKept)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";
    const auto folder = folderWith ("Big", std::string (R"({"name":"Big","tapeMinutes":40,"tracks":[{"chain":""}]})"));
    ASSERT_NO_FATAL_FAILURE (writeSlowTake (folder / "track1_raw.wav"));   // 384 MB on the tape
    EXPECT_EXIT (openUnderMemoryCapWithATake (*project, *engine, folder), ::testing::ExitedWithCode (0), "");
}

// A FIFO where a file is read (a take, project.json, a file to import, the mix a split reads)
// held the program for good in open(2), waiting for a writer. Each is refused at once now, with
// its message, and the tape is as it was.
TEST_F (DamagedProject, APipeWhereAFileIsReadIsRefusedAtOnce)
{
    const auto before = read (0);
    const auto pipe = [] (const juce::File& at) { EXPECT_EQ (::mkfifo (at.getFullPathName().toRawUTF8(), 0600), 0); return at; };

    // (a pipe at a take's name is a take that could not be loaded: see
    // TakeNamesWhereNoFileCanBeReadAreNamedAndKept)
    const auto jsonFolder = projects / "PipeJson";
    ASSERT_TRUE (jsonFolder.createDirectory());
    const auto json = pipe (jsonFolder / "project.json");
    const auto wav = pipe (projects / "x.wav"), flac = pipe (projects / "x.flac"), mix = pipe (projects / "mix.wav");

    const auto notAFile = [] (const juce::String& name) { return name + " is a pipe, not a file."; };
    const auto import = [this] (const juce::File& file)
    {
        juce::String error;
        EXPECT_FALSE (engine->importFile (1, file, error));
        return error;
    };
    struct Case { const char* way; std::function<juce::String()> run; juce::String message; };
    const Case cases[] {
        { "OPEN, project.json", [&] { return project->open (jsonFolder); },
          "Can't read project.json in\n" + jsonFolder.getFullPathName() + "\nproject.json is a pipe, not a file" },
        { "IMPORT, a WAV", [&] { return import (wav); }, notAFile ("x.wav") },
        { "IMPORT, a FLAC", [&] { return import (flac); }, notAFile ("x.flac") },
        { "a load", [&] { juce::AudioBuffer<float> b; juce::String e; loadAudioFile (wav, b, 48000, e); return e; }, notAFile ("x.wav") },
        { "a stem split", [&] { return splitIntoStems (mix, projects / "SPLIT", {}, nullptr).error; }, "Couldn't read that audio file" },
        { "the cut-short check", [&] { return juce::String (checkAudioFileLayout (mix) == AudioFileLayout::fine ? "fine" : "?"); }, "fine" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.way);
        juce::String message;
        EXPECT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&] { message = c.run(); },
                                                         { json.getFullPathName(), wav.getFullPathName(),
                                                           flac.getFullPathName(), mix.getFullPathName() }, 60000, false));
        EXPECT_EQ (message, c.message);
        expectTapeUntouched (before);
        EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 0);
    }
}

// A take name at which no file can be read: a link to a disk that is not mounted, a loop of
// links, a folder, a socket, a pipe, a file that may not be read. Each opened silently as an
// empty track (the pipe refused the whole tape), and the next SAVE deleted what stood there, the
// link to the take included. Each is a take that could not be loaded now: named on the status
// line, and left as it stands by every later save, which still lists it.
namespace
{
    // What stands at a path, told apart as a later look must find it again.
    std::string entryAt (const juce::File& path)
    {
        const auto p = path.getFullPathName().toStdString();
        struct stat info {};
        if (::lstat (p.c_str(), &info) != 0)
            return "nothing";
        if (S_ISLNK (info.st_mode))
        {
            char target[4096] {};
            const auto n = ::readlink (p.c_str(), target, sizeof (target) - 1);
            return "link to " + std::string (target, n > 0 ? (size_t) n : 0);
        }
        if (S_ISDIR (info.st_mode))
            return "folder";
        if (S_ISFIFO (info.st_mode))
            return "pipe";
        if (S_ISSOCK (info.st_mode))
            return "socket";
        return "file of " + std::to_string (info.st_size) + " bytes, mode " + std::to_string (info.st_mode & 0777);
    }

    bool makeSocket (const juce::File& at)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = at.getFullPathName().toStdString();
        if (path.size() >= sizeof (address.sun_path))
            return false;
        std::memcpy (address.sun_path, path.c_str(), path.size());
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        if (fd >= 0)
            ::close (fd);
        return bound;
    }
}

TEST_F (DamagedProject, TakeNamesWhereNoFileCanBeReadAreNamedAndKept)
{
    std::vector<juce::String> statusTexts;
    engine->onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };

    juce::AudioBuffer<float> samples (1, 1000);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, 0.25f * std::sin ((float) i * 0.02f));

    struct Case { juce::String name; std::function<bool (const juce::File&)> make; juce::String why; bool asRoot; };
    const Case cases[] {
        { "Unmounted", [&] (const juce::File& at) { return (projects / "not mounted" / "take.wav").createSymbolicLink (at, false); },
          "is a link to nothing", true },
        { "Loop", [] (const juce::File& at) { return at.createSymbolicLink (at, false); }, "is a loop of links", true },
        { "Folder", [] (const juce::File& at) { return at.createDirectory().wasOk(); }, "is a folder, not a file", true },
        { "Socket", makeSocket, "is a socket, not a file", true },
        { "Pipe", [] (const juce::File& at) { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; }, "is a pipe, not a file", true },
        { "Locked", [&] (const juce::File& at) { return writeWavFile (at, samples, 48000, 2) && at.setReadOnly (true) &&
                                                        ::chmod (at.getFullPathName().toRawUTF8(), 0) == 0; },
          "may not be read (no permission)", false },   // the superuser reads it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! c.asRoot && ::geteuid() == 0)
            continue;
        const auto dir = folderWith (c.name, std::string (R"({"name":"X","tracks":[{"chain":""},{"chain":""}]})"));
        const auto raw = dir / "track1_raw.wav";
        ASSERT_TRUE (c.make (raw));
        ASSERT_TRUE (writeWavFile (dir / "track1_FX.wav", samples, 48000, 2));
        ASSERT_TRUE (writeWavFile (dir / "track2_raw.wav", samples, 48000, 2));
        const auto standing = entryAt (raw);
        const auto fx = bytesOf (dir / "track1_FX.wav");
        const auto message = "Opened \"" + c.name + "\", but couldn't load track 1 (track1_raw.wav " + c.why + ")"
                           + dash + "those takes stay on disk and saving keeps them.";

        // opened twice: after a save, and after a save of a change
        for (int round = 0; round < 2; ++round)
        {
            statusTexts.clear();
            juce::String error;
            EXPECT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&] { error = project->open (dir); }, { raw.getFullPathName() }, 60000, false));
            ASSERT_EQ (error, "");
            ASSERT_EQ (statusTexts.size(), 1u);
            EXPECT_EQ (statusTexts[0], message);
            EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 0);
            EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 1000);
            EXPECT_TRUE (project->keepsTakeFiles (0));

            if (round == 1)
                engine->tracks[1]->name = "BASS";
            EXPECT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&] { error = project->save ({}); }, { raw.getFullPathName() }, 60000, false));
            ASSERT_EQ (error, "");
            EXPECT_EQ (entryAt (raw), standing);
            EXPECT_EQ (bytesOf (dir / "track1_FX.wav"), fx);
            juce::var document;
            ASSERT_EQ (untrusted::readJsonFile (dir / "project.json", document), "");
            EXPECT_EQ (document["tracks"][0]["raw"].toString(), "track1_raw.wav");
            EXPECT_EQ (document["tracks"][0]["fx"].toString(), "track1_FX.wav");
        }
        ::chmod (raw.getFullPathName().toRawUTF8(), 0600);
    }
}

// A project.json that stands but cannot be read: a folder, a socket, a link to a disk not
// mounted or round in a loop were "That folder isn't a VAZI DODU project (no project.json)", and a
// pipe or a device "project.json is damaged". Each says what stands there now, and the tape is as
// it was; only a folder without anything at that name has no project.json.
namespace
{
    juce::String openWithProjectJson (TapeProject& project, const juce::File& folder)
    {
        juce::String message;
        EXPECT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&] { message = project.open (folder); },
                                                         { folder.getChildFile ("project.json").getFullPathName(),
                                                           folder.getSiblingFile ("pipe").getFullPathName() }, 60000, false));
        return message;
    }

    // In a child process without capabilities: the open of a folder whose project.json may not
    // be read. Exits 0 when it says so and leaves the tape as it was.
    [[noreturn]] void openUnreadableProjectJson (TapeProject& project, TapeEngine& engine, const juce::File& folder)
    {
        if (! vzdtest::dropCapabilities())
            std::_Exit (2);
        const auto message = project.open (folder);
        std::fprintf (stderr, "open: %s\n", message.toRawUTF8());
        std::_Exit (message == "Can't read project.json in\n" + folder.getFullPathName() + "\nproject.json may not be read (no permission)"
                    && engine.tracks[0]->recordedLength.load() == 3000 && project.name == "Current" ? 0 : 1);
    }
}

TEST_F (DamagedProject, AProjectJsonThatCannotBeReadIsNamedForWhatStandsThere)
{
    const auto before = read (0);
    const auto pipeAt = [] (const juce::File& at) { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; };
    const auto linkTo = [] (const juce::String& target) { return [target] (const juce::File& at) { return juce::File (target).createSymbolicLink (at, false); }; };

    struct Case { const char* name; std::function<bool (const juce::File&)> make; juce::String why; };
    const Case cases[] {
        { "Unmounted", [&] (const juce::File& at) { return (projects / "not mounted" / "project.json").createSymbolicLink (at, false); },
          "project.json is a link to nothing" },
        { "Loop", [] (const juce::File& at) { return at.createSymbolicLink (at, false); }, "project.json is a loop of links" },
        { "Folder", [] (const juce::File& at) { return at.createDirectory().wasOk(); }, "project.json is a folder, not a file" },
        { "Socket", makeSocket, "project.json is a socket, not a file" },
        { "Pipe", pipeAt, "project.json is a pipe, not a file" },
        { "LinkToAPipe", [&] (const juce::File& at) { return pipeAt (at.getParentDirectory().getSiblingFile ("pipe"))
                                                             && at.getParentDirectory().getSiblingFile ("pipe").createSymbolicLink (at, false); },
          "project.json is a pipe, not a file" },
        { "LinkToAFolder", linkTo (VAZIDODU_SOURCE_DIR), "project.json is a folder, not a file" },
        { "LinkToADevice", linkTo ("/dev/zero"), "project.json is a device, not a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dir = projects / c.name;
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (c.make (dir / "project.json"));
        EXPECT_EQ (openWithProjectJson (*project, dir), "Can't read project.json in\n" + dir.getFullPathName() + "\n" + c.why);
        expectTapeUntouched (before);
        dir.getSiblingFile ("pipe").deleteFile();
    }

    const auto none = projects / "Nothing";
    ASSERT_TRUE (none.createDirectory());
    EXPECT_EQ (openWithProjectJson (*project, none), "That folder isn't a VAZI DODU project (no project.json):\n" + none.getFullPathName());
    expectTapeUntouched (before);

    const auto locked = folderWith ("Locked", std::string (R"({"name":"Locked","tracks":[{"chain":""}]})"));
    ASSERT_EQ (::chmod ((locked / "project.json").getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EXIT (openUnreadableProjectJson (*project, *engine, locked), ::testing::ExitedWithCode (0), "");
}

// The takes are checked, then the tape is erased and they are read again: a take file that
// gives other samples the second time (rewritten, cut short, deleted, replaced by a folder
// meanwhile) is not put on the tape. It is named as changed, the other takes open, and the file
// is left as it stands by later saves. The same samples written again open as ever.
TEST_F (DamagedProject, ATakeThatChangesWhileTheTapeOpensIsNamedAndLeftAsItStands)
{
    std::vector<juce::String> statusTexts;
    engine->onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };

    const auto tone = [] (int n, float freq)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.25f * std::sin ((float) i * freq));
        return b;
    };

    struct Case { juce::String name; std::function<void (const juce::File&)> change; bool changed; };
    const Case cases[] {
        { "Same", [&] (const juce::File& f) { EXPECT_TRUE (writeWavFile (f, tone (1000, 0.02f), 48000, 2)); }, false },
        { "Other", [&] (const juce::File& f) { EXPECT_TRUE (writeWavFile (f, tone (1000, 0.03f), 48000, 2)); }, true },
        { "OneSampleOther", [&] (const juce::File& f)
          {
              auto b = tone (1000, 0.02f);
              b.setSample (0, 999, 0.5f);
              EXPECT_TRUE (writeWavFile (f, b, 48000, 2));
          }, true },
        { "Longer", [&] (const juce::File& f) { EXPECT_TRUE (writeWavFile (f, tone (1200, 0.02f), 48000, 2)); }, true },
        { "Cut", [] (const juce::File& f)
          {
              const auto bytes = bytesOf (f);
              EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize() - 10));
          }, true },
        { "Gone", [] (const juce::File& f) { EXPECT_TRUE (f.deleteFile()); }, true },
        { "Folder", [] (const juce::File& f) { EXPECT_TRUE (f.deleteFile() && f.createDirectory()); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dir = folderWith (c.name, std::string (R"({"name":"X","tracks":[{"chain":""},{"chain":""}]})"));
        ASSERT_TRUE (writeWavFile (dir / "track1_raw.wav", tone (800, 0.01f), 48000, 2));
        ASSERT_TRUE (writeWavFile (dir / "track2_raw.wav", tone (1000, 0.02f), 48000, 2));
        ASSERT_TRUE (writeWavFile (dir / "track2_FX.wav", tone (1000, 0.02f), 48000, 2));
        const auto fx = bytesOf (dir / "track2_FX.wav");

        statusTexts.clear();
        int calls = 0;
        project->afterTakesChecked = [&] { ++calls; c.change (dir / "track2_raw.wav"); };
        ASSERT_EQ (project->open (dir), "");
        project->afterTakesChecked = nullptr;
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (project->name, c.name);
        EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 800);
        if (! c.changed)
        {
            EXPECT_TRUE (statusTexts.empty());
            EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 1000);
            EXPECT_FALSE (project->keepsTakeFiles (1));
            continue;
        }
        ASSERT_EQ (statusTexts.size(), 1u);
        EXPECT_EQ (statusTexts[0], "Opened \"" + c.name + "\", but couldn't load track 2 (track2_raw.wav changed while the tape "
                                   "was opened)" + dash + "those takes stay on disk and saving keeps them.");
        EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 0);
        EXPECT_TRUE (project->keepsTakeFiles (1));

        const auto standing = entryAt (dir / "track2_raw.wav");
        ASSERT_EQ (project->save ({}), "");
        EXPECT_EQ (entryAt (dir / "track2_raw.wav"), standing);
        EXPECT_EQ (bytesOf (dir / "track2_FX.wav"), fx);
    }
}

// A failing disk or a mount that drops under the tape's folder: a read of project.json that
// failed said "project.json is damaged", and a take whose second reading failed (after every take
// was checked) "changed while the tape was opened". Each says "Error reading <name>" now: the open
// is refused with the tape as it was, or the take is left out, named and kept.
TEST_F (DamagedProject, AReadThatFailsIsSaidAsSuchNotAsDamage)
{
    using vzdtest::ReadFault;
    const auto before = read (0);
    for (const auto fault : { ReadFault::badStretch, ReadFault::dropped })
    {
        SCOPED_TRACE (vzdtest::toString (fault));
        const auto dir = folderWith (juce::String ("Failing") + juce::String ((int) fault),
                                     std::string (R"({"name":"Failing","tracks":[{"chain":""},{"chain":""}]})"));
        {
            const vzdtest::ScopedReadFaults faults (dir / "project.json", fault, 10);
            ASSERT_TRUE (faults.isActive());
            EXPECT_EQ (project->open (dir), "Error reading project.json in\n" + dir.getFullPathName());
        }
        expectTapeUntouched (before);
    }

    std::vector<juce::String> statusTexts;
    engine->onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };
    const auto dir = folderWith ("Dropped", std::string (R"({"name":"Dropped","tracks":[{"chain":""},{"chain":""}]})"));
    juce::AudioBuffer<float> take (1, 1000);
    for (int i = 0; i < take.getNumSamples(); ++i)
        take.setSample (0, i, 0.25f * std::sin ((float) i * 0.02f));
    ASSERT_TRUE (writeWavFile (dir / "track1_raw.wav", take, 48000, 2));
    ASSERT_TRUE (writeWavFile (dir / "track2_raw.wav", take, 48000, 2));
    std::optional<vzdtest::ScopedReadFaults> dropped;
    project->afterTakesChecked = [&] { dropped.emplace (dir / "track2_raw.wav", ReadFault::dropped, 0); };
    ASSERT_EQ (project->open (dir), "");
    project->afterTakesChecked = nullptr;
    ASSERT_TRUE (dropped.has_value() && dropped->isActive());
    dropped.reset();
    ASSERT_EQ (statusTexts.size(), 1u);
    EXPECT_EQ (statusTexts[0], "Opened \"Dropped\", but couldn't load track 2 (Error reading track2_raw.wav)"
                               + dash + "those takes stay on disk and saving keeps them.");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 1000);
    EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 0);
    EXPECT_TRUE (project->keepsTakeFiles (1));
}

// A tape whose chains name plug-ins this computer cannot make now: not among the plug-ins its
// list knows (a list lost, damaged or from before a scan), or known but failing to load (a bundle
// that no longer loads). OPEN names each on the status line, beside any take it could not load;
// the slots stay as saved, and every later SAVE writes each chain's text as it was, byte for byte.
TEST_F (DamagedProject, PluginsThatCannotBeMadeAreNamedAndKeptByEverySave)
{
    const auto eq = vzdtest::addKnownVst3 (host, "ZamEQ2");
    ASSERT_EQ (engine->masterChain->load (eq), "");
    vzdtest::moveParameters (*engine->tracks[0]->chain->getInstance (0), 0.41f);
    engine->masterChain->setBypassed (0, true);
    ASSERT_EQ (project->save ({}), "");
    const auto compSettings = vzdtest::stateParameters (*engine->tracks[0]->chain->getInstance (0));
    const auto folder = project->folderInUse;
    const auto chainsOf = [&folder]
    {
        juce::var document;
        EXPECT_EQ (untrusted::readJsonFile (folder / "project.json", document), "");
        return std::pair { document["tracks"][0]["chain"].toString(), document["master"]["chain"].toString() };
    };
    const auto saved = chainsOf();
    ASSERT_TRUE (saved.first.contains ("ZamComp") && saved.second.contains ("ZamEQ2")) << saved.first;

    // a copy of each bundle whose library is junk: the list knows it, and it does not load
    vzdtest::TempDir elsewhere;
    const auto knowBrokenCopies = [&elsewhere] (PluginHost& h)
    {
        for (auto name : { "ZamComp", "ZamEQ2" })
        {
            const auto bundle = elsewhere / (juce::String (name) + ".vst3");
            std::error_code error;
            std::filesystem::copy (vzdtest::vst3Path (name).toStdString(), bundle.getFullPathName().toStdString(),
                                   std::filesystem::copy_options::recursive, error);
            ASSERT_FALSE (error) << error.message();
            for (auto* format : h.getFormatManager().getFormats())
            {
                juce::OwnedArray<juce::PluginDescription> types;
                format->findAllTypesForFile (types, bundle.getFullPathName());
                for (auto* t : types)
                    h.getKnownPlugins().addType (*t);
            }
            ASSERT_TRUE ((bundle / "Contents" / "x86_64-linux" / (juce::String (name) + ".so")).replaceWithText ("no library"));
        }
    };

    struct Case { const char* what; std::function<void (PluginHost&)> know; bool unknown; bool takeLeftOut; };
    const Case cases[] = {
        { "the list knows none of them", [] (PluginHost&) {}, true, false },
        { "the list knows them, and they do not load", knowBrokenCopies, false, false },
        { "a take that cannot be loaded beside them", [] (PluginHost&) {}, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto link = folder / "track2_raw.wav";
        if (c.takeLeftOut)
        {
            ASSERT_TRUE ((projects / "not mounted" / "take.wav").createSymbolicLink (link, false));
        }

        PluginHost otherHost;
        ASSERT_NO_FATAL_FAILURE (c.know (otherHost));
        TapeEngine otherEngine (&otherHost);
        otherEngine.setTrackCount (2);
        TapeProject otherProject (otherEngine, settings);
        std::vector<juce::String> statusTexts;
        otherEngine.onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };

        ASSERT_EQ (otherProject.open (folder), "");
        ASSERT_EQ (statusTexts.size(), 1u);
        const std::regex named (R"re(Opened "Current", but couldn't load (track 2 \(track2_raw\.wav is a link to nothing\), )?)re"
                                R"re(ZamComp on track 1 \((.+)\), ZamEQ2 on the master \((.+)\) — )re"
                                R"re((those takes stay on disk, those plug-ins in the tape, and saving keeps them|)re"
                                R"re(those plug-ins stay in the tape and saving keeps them)\.)re");
        std::smatch parts;
        const auto status = statusTexts[0].toStdString();
        ASSERT_TRUE (std::regex_match (status, parts, named)) << status;
        EXPECT_EQ (parts[1].matched, c.takeLeftOut);
        EXPECT_EQ (parts[4].str().find ("those takes") == 0, c.takeLeftOut);
        for (int i : { 2, 3 })
            if (c.unknown)
                EXPECT_EQ (parts[i].str(), "not among the scanned plug-ins");
            else
                EXPECT_TRUE (parts[i].str() != "not among the scanned plug-ins" && ! parts[i].str().empty()) << parts[i].str();
        EXPECT_FALSE (otherProject.hasUnsavedChanges());
        EXPECT_EQ (otherEngine.tracks[0]->chain->getNumSlots(), 1);
        EXPECT_TRUE (otherEngine.masterChain->isBypassed (0));

        // saved after a change, and saved again: the chains as they were
        otherEngine.tracks[1]->name = "BASS";
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_EQ (otherProject.save ({}), "");
            EXPECT_EQ (chainsOf(), saved) << round;
        }
        link.deleteFile();
    }

    // the host that knows them opens the tape with both plug-ins made, ZamComp with its settings
    std::vector<juce::String> statusTexts;
    engine->onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };
    ASSERT_EQ (project->open (folder), "");
    EXPECT_TRUE (statusTexts.empty());
    ASSERT_NE (engine->tracks[0]->chain->getInstance (0), nullptr);
    EXPECT_NE (engine->masterChain->getInstance (0), nullptr);
    const auto compBack = vzdtest::stateParameters (*engine->tracks[0]->chain->getInstance (0));
    ASSERT_EQ (compBack.size(), compSettings.size());
    for (size_t p = 0; p < compBack.size(); ++p)
        EXPECT_NEAR (compBack[p], compSettings[p], 1e-4f) << p;
}

// A tape saved with ZamComp on track 1, then one entry written into the list of known plug-ins
// by another tool, with a Latin-1 name: the next start still knows ZamComp (and the new entry),
// OPEN makes it with nothing to say, and SAVE keeps it.
TEST_F (DamagedProject, AByteThatIsNotTextInTheKnownListCostsTheTapeNothing)
{
    ASSERT_TRUE (host.saveKnownPlugins());
    ASSERT_EQ (project->save ({}), "");
    const auto folder = project->folderInUse;

    juce::MemoryBlock list;
    ASSERT_TRUE (PluginHost::getKnownPluginsFile().loadFileAsData (list));
    auto text = list.toString().toStdString();
    const auto end = text.rfind ("</KNOWNPLUGINS>");
    ASSERT_NE (end, std::string::npos);
    text.insert (end, "<PLUGIN name=\"Caf\xe9 Comp\" format=\"VST3\" category=\"Fx\" manufacturer=\"Acme\" version=\"1\" "
                      "file=\"/usr/lib/vst3/Cafe.vst3\" uniqueId=\"1234\" isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\"/>\r\n");
    ASSERT_TRUE (PluginHost::getKnownPluginsFile().replaceWithData (text.data(), text.size()));

    PluginHost started;
    started.loadKnownPlugins();
    juce::StringArray known;
    for (const auto& type : started.getKnownPlugins().getTypes())
        known.add (juce::String::toHexString (type.name.toRawUTF8(), (int) std::strlen (type.name.toRawUTF8()), 0));
    EXPECT_TRUE (known.contains (juce::String::toHexString ("ZamComp", 7, 0))) << known.joinIntoString (" ");
    EXPECT_TRUE (known.contains (juce::String::toHexString ("Caf\xe9 Comp", 9, 0))) << known.joinIntoString (" ");

    TapeEngine otherEngine (&started);
    otherEngine.setTrackCount (2);
    TapeProject otherProject (otherEngine, settings);
    std::vector<juce::String> statusTexts;
    otherEngine.onStatus = [&] (const juce::String& s) { statusTexts.push_back (s); };
    ASSERT_EQ (otherProject.open (folder), "");
    EXPECT_TRUE (statusTexts.empty());
    ASSERT_EQ (otherEngine.tracks[0]->chain->getNumSlots(), 1);
    EXPECT_NE (otherEngine.tracks[0]->chain->getInstance (0), nullptr);

    ASSERT_EQ (otherProject.save ({}), "");
    juce::var document;
    ASSERT_EQ (untrusted::readJsonFile (folder / "project.json", document), "");
    EXPECT_TRUE (document["tracks"][0]["chain"].toString().contains ("ZamComp")) << document["tracks"][0]["chain"].toString();
}
