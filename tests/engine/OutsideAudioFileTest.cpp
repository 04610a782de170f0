// Outside audio files the program refuses, through each way a file comes in: IMPORT onto a track
// holding a take, a load as the tracking view loads an FX print, and the OPEN of a tape holding
// the file as a take. Each way gives the same message, and it says what the file is and why it
// is refused; a refused import keeps the track's take, a refused open the tape.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "platform/FolderListing.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"
#include "support/FailingReads.h"
#include "support/ReadFaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    juce::File operator/ (const juce::File& f, const juce::String& child) { return f.getChildFile (child); }

    juce::AudioBuffer<float> oldTake()
    {
        juce::AudioBuffer<float> old (1, 1000);
        old.clear();
        old.setSample (0, 10, 0.5f);
        return old;
    }

    bool holdsOldTake (TapeEngine& engine)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        return take.getNumSamples() == 1000 && take.getSample (0, 10) == 0.5f;
    }

    // What each way in made of a file: its message, and whether the take or tape was kept.
    struct Refusals
    {
        juce::String import, load, open;
        bool importKeptTheTake = false, openKeptTheTape = false;
    };

    // IMPORT and a load always; the OPEN of a tape whose track1_raw.wav holds the file's bytes
    // when openAsTake (the file is then named as a take is).
    Refusals refusalsOf (const juce::File& file, const juce::File& folder, bool openAsTake)
    {
        Refusals r;
        {
            TapeEngine engine (nullptr);
            engine.setTrackCount (1);
            engine.sampleRate = 48000;
            engine.writeTrack (0, oldTake());
            EXPECT_FALSE (engine.importFile (0, file, r.import));
            r.importKeptTheTake = holdsOldTake (engine);
        }
        {
            juce::AudioBuffer<float> loaded;
            EXPECT_FALSE (loadAudioFile (file, loaded, 48000, r.load));
        }
        if (openAsTake)
        {
            Settings settings;
            TapeEngine engine (nullptr);
            engine.setTrackCount (1);
            engine.sampleRate = 48000;
            engine.writeTrack (0, oldTake());
            TapeProject project (engine, settings);
            EXPECT_TRUE (folder.createDirectory());
            EXPECT_TRUE (folder.getChildFile ("project.json").replaceWithText (R"({"name":"Outside","tracks":[{"chain":""}]})"));
            EXPECT_TRUE (file.copyFileTo (folder.getChildFile ("track1_raw.wav")));
            r.open = project.open (folder);
            r.openKeptTheTape = holdsOldTake (engine);
        }
        return r;
    }

    juce::File copyOf (const juce::File& source, const juce::File& target)
    {
        EXPECT_TRUE (source.copyFileTo (target));
        return target;
    }

    // A mono 16-bit WAV at 48 kHz of the given chunks after its format.
    juce::File wavWith (const juce::File& file, const std::function<void (juce::MemoryOutputStream&)>& chunks)
    {
        juce::MemoryOutputStream body;
        body.write ("WAVEfmt ", 8);
        for (int v : { 16, 0x10001, 48000, 96000, 0x100002 })
            body.writeInt (v);
        chunks (body);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) body.getDataSize());
        out << body.getMemoryBlock();
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return file;
    }

    void writeSamples (juce::MemoryOutputStream& out, int count)
    {
        for (int i = 0; i < count; ++i)
            out.writeShort ((short) (8000.0 * std::sin (i * 0.05)));
    }
}

// IMPORT said "Couldn't read x.wav — use a WAV, AIFF or FLAC file" for WAVs of u-law, A-law,
// ADPCM, GSM and MP3 samples, a WAV named .aif, Ogg files of Opus or FLAC audio, a socket and a
// loop of links; "is empty" for a WAV whose chunks lead past its data chunk (a writer that left
// out a pad byte), "Read error" for a WAV cut short, "File not found" for a folder; and OPEN and
// a load said other things again. One way in refuses them now, each saying what the file is and
// why it is refused, the same whichever way the file came in.
TEST (OutsideAudioFile, RefusalsSayWhatTheFileIsAndWhy)
{
    vzdtest::TempDir temp;
    const auto pcm = inputs / "wav-piped-arecord.wav";

    const auto socketAt = [] (const juce::File& file)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, file.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        EXPECT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
        return file;
    };
    const auto loopAt = [] (const juce::File& file)
    {
        EXPECT_EQ (::symlink ("loop-b.wav", file.getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (::symlink (file.getFileName().toRawUTF8(), file.getSiblingFile ("loop-b.wav").getFullPathName().toRawUTF8()), 0);
        return file;
    };
    const auto linkToNothing = [] (const juce::File& file)
    {
        EXPECT_EQ (::symlink ("/nowhere/take.wav", file.getFullPathName().toRawUTF8()), 0);
        return file;
    };
    const auto folderAt = [] (const juce::File& file) { EXPECT_TRUE (file.createDirectory()); return file; };
    const auto cutShort = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE ((inputs / "wav-float64-sox.wav").loadFileAsData (bytes));   // its sizes filled in
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() - 3));
        return file;
    };
    // a chunk of odd length written without its pad byte: the chunks lead past the data chunk
    const auto unpaddedChunk = [] (const juce::File& file)
    {
        return wavWith (file, [] (juce::MemoryOutputStream& out)
        {
            out.write ("junk", 4);
            out.writeInt (5);
            out.write ("take1", 5);
            out.write ("data", 4);
            out.writeInt (2000);
            writeSamples (out, 1000);
        });
    };
    const auto text = [] (const juce::File& file) { EXPECT_TRUE (file.replaceWithText ("these are notes, not sound")); return file; };

    const juce::String convert = dash + "convert it to WAV, AIFF, FLAC, Ogg Vorbis or MP3.";
    const juce::String toPcm = ", which this program can't read" + dash + "convert it to PCM.";
    enum Open { notAsTake, refused, leftOut };
    struct Case
    {
        const char* label;
        std::function<juce::File (const juce::File&)> make;
        const char* name;
        juce::String refusal;   // % stands for the file's name
        Open open;
    };
    const Case cases[] {
        { "u-law (sox)", [] (const juce::File& f) { return copyOf (inputs / "wav-u-law-sox.wav", f); }, "x.wav", "% is a WAV file of u-law audio" + toPcm, refused },
        { "A-law (sox)", [] (const juce::File& f) { return copyOf (inputs / "wav-a-law-sox.wav", f); }, "x.wav", "% is a WAV file of A-law audio" + toPcm, refused },
        { "IMA ADPCM (sox)", [] (const juce::File& f) { return copyOf (inputs / "wav-ima-adpcm-sox.wav", f); }, "x.wav", "% is a WAV file of IMA ADPCM audio" + toPcm, refused },
        { "ADPCM (sox)", [] (const juce::File& f) { return copyOf (inputs / "wav-ms-adpcm-sox.wav", f); }, "x.wav", "% is a WAV file of ADPCM audio" + toPcm, refused },
        { "GSM (sox)", [] (const juce::File& f) { return copyOf (inputs / "wav-gsm-full-rate-sox.wav", f); }, "x.wav", "% is a WAV file of GSM 6.10 audio" + toPcm, refused },
        { "MP3 in a WAV (ffmpeg)", [] (const juce::File& f) { return copyOf (inputs / "wav-mp3-ffmpeg.wav", f); }, "x.wav", "% is a WAV file of MP3 audio" + toPcm, refused },
        { "a WAV named .aif", [&pcm] (const juce::File& f) { return copyOf (pcm, f); }, "x.aif",
          "% is a WAV file, but its name ends in .aif" + dash + "rename it to end in .wav.", notAsTake },
        { "Ogg Opus (ffmpeg)", [] (const juce::File& f) { return copyOf (inputs / "ogg-opus-ffmpeg.ogg", f); }, "x.ogg",
          "% is an Ogg file of Opus audio, which this program can't read" + convert, notAsTake },
        { "FLAC in Ogg (ffmpeg)", [] (const juce::File& f) { return copyOf (inputs / "ogg-flac-ffmpeg.ogg", f); }, "x.ogg",
          "% is an Ogg file of FLAC audio, which this program can't read" + convert, notAsTake },
        { "Ogg Opus named .wav", [] (const juce::File& f) { return copyOf (inputs / "ogg-opus-ffmpeg.ogg", f); }, "x.wav",
          "% is an Ogg file of Opus audio, which this program can't read" + convert, refused },
        { "an AIFF named .wav", [] (const juce::File& f) { return copyOf (inputs / "aiff-piped-sox.aiff", f); }, "x.wav",
          "% is an AIFF file, but its name ends in .wav" + dash + "rename it to end in .aiff.", refused },
        { "a chunk without its pad byte before the data", unpaddedChunk, "x.wav", "% has no sound data where its chunks lead", leftOut },
        { "a WAV cut short", cutShort, "x.wav", "% is cut short: the file ends before its audio does.", refused },
        { "a text file", text, "x.wav", "Can't read %" + dash + "not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).", refused },
        { "a folder", folderAt, "x.wav", "% is a folder, not a file.", notAsTake },
        { "a socket", socketAt, "x.wav", "% is a socket, not a file.", notAsTake },
        { "a loop of links", loopAt, "x.wav", "% is a link that leads round in a loop, not to a file.", notAsTake },
        { "a link to nothing", linkToNothing, "x.wav", "% is a link to something that is not there.", notAsTake },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto dir = temp / ("case" + juce::String (n++));
        ASSERT_TRUE (dir.createDirectory());
        const auto file = c.make (dir / c.name);
        const auto folder = temp / ("Tape" + juce::String (n));
        const auto r = refusalsOf (file, folder, c.open != notAsTake);

        const auto expected = c.refusal.replace ("%", c.name);
        EXPECT_EQ (r.import, expected);
        EXPECT_TRUE (r.importKeptTheTake);
        EXPECT_EQ (r.load, expected);
        if (c.open == refused)
        {
            EXPECT_EQ (r.open, "Can't open \"" + folder.getFileName() + "\"" + dash + "track1_raw.wav is damaged:\n"
                                   + c.refusal.replace ("%", "track1_raw.wav") + "\nThe current tape was left as it is.");
            EXPECT_TRUE (r.openKeptTheTape);
        }
        else if (c.open == leftOut)
        {
            EXPECT_EQ (r.open, "");   // opened without the take, which is named on the status line and kept
        }
    }
}

namespace
{
    // In a child process without capabilities: an import of a file that cannot be read, and the
    // open of a folder that cannot be read. Exits 0 when both say so.
    [[noreturn]] void refuseWithoutPermission (const juce::File& file, const juce::File& folder)
    {
        if (! vzdtest::dropCapabilities())
            std::_Exit (2);

        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        engine.writeTrack (0, oldTake());
        juce::String error;
        const bool imported = engine.importFile (0, file, error);
        std::fprintf (stderr, "import: %s\n", error.toRawUTF8());
        const bool importSaysSo = ! imported && error == "x.wav can't be read: permission denied." && holdsOldTake (engine);

        Settings settings;
        TapeProject project (engine, settings);
        const auto opened = project.open (folder);
        std::fprintf (stderr, "open: %s\n", opened.toRawUTF8());
        const bool openSaysSo = opened == "Can't read that folder (permission denied):\n" + folder.getFullPathName();

        std::_Exit (importSaysSo && openSaysSo ? 0 : 1);
    }
}

// A file that cannot be read was "Couldn't read x.wav — use a WAV, AIFF or FLAC file", and a tape
// folder that cannot be read "That folder isn't a VAZI DODU project". Each says it may not be
// read now. (Run without capabilities, so that root is held to the modes too.)
TEST (OutsideAudioFile, WhatMayNotBeReadIsRefusedAsSuch)
{
    vzdtest::TempDir temp;
    const auto file = copyOf (inputs / "wav-piped-arecord.wav", temp / "x.wav");
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    const auto folder = temp / "Locked";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("project.json").replaceWithText (R"({"name":"Locked","tracks":[{"chain":""}]})"));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0), 0);

    EXPECT_EXIT (refuseWithoutPermission (file, folder), ::testing::ExitedWithCode (0), "");
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}

namespace
{
    // A stereo tone of the given length at 44.1 kHz, written by the format's own writer.
    juce::File toneFile (const juce::File& file, juce::AudioFormat& format, double seconds)
    {
        const double rate = 44100;
        juce::AudioBuffer<float> tone (2, (int) (rate * seconds));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (c + 1) * i / rate)));
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 16, {}, 5));
        EXPECT_NE (writer, nullptr) << file.getFileName();
        if (writer != nullptr)
        {
            stream.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
        }
        return file;
    }
}

// A read that fails part way (a failing disk, a pulled stick, a dropped network mount) in a file
// of any kind: every way in says "Error reading <name>" and keeps the track's take. The stream
// under the readers answered such a read with -1, which JUCE's FLAC reader took for SIZE_MAX
// bytes read (the program ended in libFLAC); the MP3 reader counted the frames before the failure
// and took them for the whole file, and the Ogg reader gave silence for what it could not read.
// The reads fail at the start, amid the headers, half way and near the end of each file.
TEST (OutsideAudioFile, AReadThatFailsIsAnErrorWhateverReadsTheFile)
{
    vzdtest::TempDir temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto source = toneFile (temp / "source.wav", wav, 4.0);
    const juce::File files[] {
        toneFile (temp / "tone.wav", wav, 4.0),
        toneFile (temp / "tone.aiff", aiff, 4.0),
        toneFile (temp / "tone.flac", flac, 4.0),
        toneFile (temp / "tone.ogg", ogg, 4.0),
        temp / "tone.mp3",
    };
    ASSERT_TRUE (vzdtest::encodeMp3 (source, files[4], { "-b", "128" })) << "lame is needed: run scripts/setup";

    for (const auto& file : files)
    {
        const auto name = file.getFileName();
        const auto size = file.getSize();
        ASSERT_GT (size, 4096) << name;
        for (const juce::int64 from : { (juce::int64) 0, (juce::int64) 100, size / 2, size - 1000 })
        {
            SCOPED_TRACE (name + " failing past byte " + juce::String (from));
            TapeEngine engine (nullptr);
            engine.setTrackCount (1);
            engine.sampleRate = 48000;
            engine.writeTrack (0, oldTake());
            juce::String imported, loaded, taken;
            bool importRefused = false, loadRefused = false;
            TakeReading takeReading = TakeReading::read;
            ASSERT_TRUE (vzdtest::runWithReadsFailingPast (from, [&]
            {
                importRefused = ! engine.importFile (0, file, imported);
                juce::AudioBuffer<float> buffer;
                loadRefused = ! loadAudioFile (file, buffer, 48000, loaded);
                TapeEngine::ReadyTake take;
                takeReading = readTake (engine, file, engine.getTapeLengthSamples(), take, taken);
            })) << "the system took no filter of reads";

            const auto expected = "Error reading " + name;
            EXPECT_TRUE (importRefused);
            EXPECT_EQ (imported, expected);
            EXPECT_TRUE (holdsOldTake (engine));
            EXPECT_TRUE (loadRefused);
            EXPECT_EQ (loaded, expected);
            EXPECT_EQ (takeReading, TakeReading::refused);
            EXPECT_EQ (taken, expected);
        }

        // read whole once nothing fails
        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        juce::String error;
        EXPECT_TRUE (engine.importFile (0, file, error)) << error;
    }
}

namespace
{
    // What a track's take holds, sample for sample.
    std::vector<float> takeOf (TapeEngine& engine)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        const auto* samples = take.getReadPointer (0);
        return take.getNumSamples() > 0 ? std::vector<float> (samples, samples + take.getNumSamples()) : std::vector<float>();
    }

    // IMPORT of the file onto a track holding oldTake(): the message and the track's take after it.
    std::pair<juce::String, std::vector<float>> importOf (const juce::File& file, vzdtest::ReadFault fault, juce::int64 at)
    {
        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        engine.writeTrack (0, oldTake());
        juce::String error;
        {
            const vzdtest::ScopedReadFaults faults (file, fault, at);
            EXPECT_TRUE (faults.isActive());
            engine.importFile (0, file, error);
        }
        return { error, takeOf (engine) };
    }

    // OPEN of a tape whose track 1 holds the take, over a tape holding oldTake(): the message and
    // track 1's take after it.
    std::pair<juce::String, std::vector<float>> openOf (const juce::File& take, const juce::File& folder,
                                                       vzdtest::ReadFault fault, juce::int64 at)
    {
        Settings settings;
        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        engine.writeTrack (0, oldTake());
        TapeProject project (engine, settings);
        juce::String error;
        {
            const vzdtest::ScopedReadFaults faults (take, fault, at);
            EXPECT_TRUE (faults.isActive());
            error = project.open (folder);
        }
        return { error, takeOf (engine) };
    }
}

// Reads of a file that answer with fewer bytes than asked for, as a FUSE or network mount may,
// were taken for the end of the file: a file read in pieces of 1000 bytes or of one byte was
// "cut short", "damaged" or "not a supported audio file". And a failing disk, which gives the
// bytes before a bad stretch first and fails at the next read, or a mount that drops, said the
// same untrue things: nothing read on to meet the failure. Every kind of file now reads to the
// same samples in pieces as whole, and a read that fails is "Error reading <name>" at IMPORT and
// at OPEN of a take, which keep the track's take and the tape.
TEST (OutsideAudioFile, ShortReadsReadOnAndFailingReadsAreErrorsForEveryKindOfFile)
{
    using vzdtest::ReadFault;
    vzdtest::TempDir temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto source = toneFile (temp / "source.wav", wav, 0.5);
    const juce::File files[] {
        toneFile (temp / "tone.wav", wav, 0.5),
        toneFile (temp / "tone.aiff", aiff, 0.5),
        toneFile (temp / "tone.flac", flac, 0.5),
        toneFile (temp / "tone.ogg", ogg, 0.5),
        temp / "tone.mp3",
    };
    ASSERT_TRUE (vzdtest::encodeMp3 (source, files[4], { "-b", "128" })) << "lame is needed: run scripts/setup";

    // the WAV file as a take of a tape
    const auto tape = temp / "Faulty";
    const auto take = tape / "track1_raw.wav";
    ASSERT_TRUE (tape.createDirectory());
    ASSERT_TRUE ((tape / "project.json").replaceWithText (R"({"name":"Faulty","tracks":[{"chain":""}]})"));
    ASSERT_TRUE (files[0].copyFileTo (take));
    const auto openedWhole = openOf (take, tape, ReadFault::none, 0);
    ASSERT_EQ (openedWhole.first, "");
    const auto old = oldTake();
    const std::vector<float> kept (old.getReadPointer (0), old.getReadPointer (0) + old.getNumSamples());

    for (const auto& file : files)
    {
        const auto name = file.getFileName();
        const auto size = file.getSize();
        const auto whole = importOf (file, ReadFault::none, 0);
        ASSERT_EQ (whole.first, "") << name;
        ASSERT_GT (whole.second.size(), 20000u) << name;

        struct Case { ReadFault fault; juce::int64 at; };
        const Case cases[] {
            { ReadFault::shortCounts, 0 },
            { ReadFault::oneByte, 0 },
            { ReadFault::badStretch, 100 },          // amid the headers
            { ReadFault::badStretch, size / 2 },     // amid the audio
            { ReadFault::badStretch, size - 100 },   // near the end
            { ReadFault::dropped, 100 },
            { ReadFault::dropped, size / 2 },
            { ReadFault::dropped, size - 100 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (name + ", " + vzdtest::toString (c.fault) + " at byte " + juce::String (c.at));
            const bool fails = c.fault == ReadFault::badStretch || c.fault == ReadFault::dropped;

            const auto imported = importOf (file, c.fault, c.at);
            EXPECT_EQ (imported.first, fails ? "Error reading " + name : juce::String());
            EXPECT_TRUE (imported.second == (fails ? kept : whole.second));

            if (file != files[0])
                continue;
            const auto opened = openOf (take, tape, c.fault, c.at);
            EXPECT_EQ (opened.first, fails ? "Can't open \"Faulty\"" + dash + "Error reading track1_raw.wav\nThe current tape was left as it is."
                                           : juce::String());
            EXPECT_TRUE (opened.second == (fails ? kept : openedWhole.second));
        }
    }

    // a file no reader takes by its name: what it holds, looked at to say why, can't be told
    const auto misnamed = temp / "tone.bin";
    ASSERT_TRUE (files[0].copyFileTo (misnamed));
    for (const auto& [fault, at] : { std::pair { ReadFault::badStretch, (juce::int64) 100 }, { ReadFault::dropped, (juce::int64) 0 } })
    {
        SCOPED_TRACE (vzdtest::toString (fault));
        const auto imported = importOf (misnamed, fault, at);
        EXPECT_EQ (imported.first, "Error reading tone.bin");
        EXPECT_TRUE (imported.second == kept);
    }
}

// A file whose name is not UTF-8 text ("caf\xe9.wav", Latin-1 from an older system) comes to the
// program in its text form of names (each stray byte as U+DC00 + the byte), as the file chooser
// lists it. IMPORT opened the bytes of that text, not of the name, and said "File not found". It
// reaches the file by the name's own bytes: a file whose bytes happen to spell the escape is
// another file, and the messages show the name as it can be drawn.
TEST (OutsideAudioFile, AFileNamedInBytesThatAreNotUtf8IsReachedByThem)
{
    vzdtest::TempDir temp;
    const auto base = temp.dir.getFullPathName().toStdString() + "/";
    ASSERT_EQ (::mkdir ((base + "Caf\xe9").c_str(), 0777), 0);

    // a mono WAV of the given length at the tape's rate, written at the path's bytes
    const auto writeAt = [&] (const std::string& path, const juce::MemoryBlock& bytes)
    {
        const int fd = ::open ((base + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0) << path;
        EXPECT_EQ (::write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        ::close (fd);
    };
    const auto wavOf = [] (int samples)
    {
        juce::MemoryBlock bytes;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 48000, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, samples);
        for (int i = 0; i < samples; ++i)
            tone.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
        writer->writeFromAudioSampleBuffer (tone, 0, samples);
        writer.reset();
        return bytes;
    };
    const auto named = [&] (const std::string& path) { return juce::File (platform::nameFromBytes ((base + path).data(), base.size() + path.size())); };

    struct Case { std::string path; int samples; };
    const Case cases[] {
        { "caf\xe9.wav", 1200 },
        { "caf\xed\xb3\xa9.wav", 2400 },   // bytes that spell the escape of "\xe9": another name
        { "Caf\xe9/tone.wav", 3600 },         // under a folder so named
    };
    for (const auto& c : cases)
        writeAt (c.path, wavOf (c.samples));
    writeAt ("not\xe9s.wav", juce::MemoryBlock ("these are notes", 15));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        juce::String error;
        EXPECT_TRUE (engine.importFile (0, named (c.path), error)) << error;
        EXPECT_EQ (engine.tracks[0]->recordedLength.load(), c.samples);
        juce::AudioBuffer<float> loaded;
        EXPECT_TRUE (loadAudioFile (named (c.path), loaded, 48000, error)) << error;
        EXPECT_EQ (loaded.getNumSamples(), c.samples);
    }

    // refused for what the file holds, in the name as it can be drawn
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::String error;
    EXPECT_FALSE (engine.importFile (0, named ("not\xe9s.wav"), error));
    EXPECT_EQ (error, juce::String::fromUTF8 ("Can't read not\xef\xbf\xbds.wav \xe2\x80\x94 not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3)."));
    EXPECT_FALSE (engine.importFile (0, named ("gone\xe9.wav"), error));
    EXPECT_EQ (error, "File not found: " + platform::shownName (named ("gone\xe9.wav").getFullPathName()));
}
