// What reading an outside audio file costs, counted in the bytes read, never in time: a file is
// read about once however its bytes are laid out, one that holds no audio of its kind is refused
// after a read of a few kilobytes, and a valid file reads as it did, sample for sample.
#include "engine/AudioFormats.h"
#include "engine/Mpg123AudioFormat.h"
#include "engine/OggVorbisFileFormat.h"
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "project/StemSeparation.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    using juce::int64;

    // What a reader asks of the file beyond the file once: the library's look at the ends of a
    // stream, a few blocks read twice.
    constexpr int64 slack = 512 * 1024;
    // What a refusal of a file without audio of its kind may read.
    constexpr int64 refusalBound = 256 * 1024;

    // A stream that counts the bytes read through it into a counter of the test's.
    class CountingStream final : public juce::InputStream
    {
    public:
        CountingStream (std::unique_ptr<juce::InputStream> s, int64& counter) : source (std::move (s)), bytes (counter) {}

        int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        int64 getPosition() override { return source->getPosition(); }
        bool setPosition (int64 position) override { return source->setPosition (position); }

        int read (void* dest, int count) override
        {
            const int got = source->read (dest, count);
            bytes += juce::jmax (0, got);
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        int64& bytes;
    };

    // A file read through a format to its end: whether it opened, whether every read succeeded,
    // its samples and the bytes all of that read.
    struct Reading
    {
        bool opened = false, readAll = false;
        double rate = 0;
        juce::AudioBuffer<float> samples;
        int64 bytesRead = 0;
    };

    Reading readThrough (juce::AudioFormat& format, const juce::File& file)
    {
        Reading r;
        auto* stream = new CountingStream (std::make_unique<juce::FileInputStream> (file), r.bytesRead);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
        if (reader == nullptr)
            return r;
        r.opened = true;
        r.rate = reader->sampleRate;
        r.readAll = reader->lengthInSamples > 0 && reader->lengthInSamples < (1 << 24);
        if (! r.readAll)
            return r;
        r.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        for (int start = 0; start < r.samples.getNumSamples(); start += 65536)
        {
            const int n = juce::jmin (65536, r.samples.getNumSamples() - start);
            r.readAll = reader->read (&r.samples, start, n, start, true, true) && r.readAll;
        }
        return r;
    }

    // The program's own format for the file's name, as every reader of outside files chooses it.
    Reading readAsTheProgramDoes (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        return format != nullptr ? readThrough (*format, file) : Reading {};
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    juce::MemoryBlock writeTone (juce::AudioFormat& format, int channels, double seconds, double frequency, int bits = 16)
    {
        const double rate = 44100;
        juce::AudioBuffer<float> tone (channels, (int) (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, (float) (0.4 / (c + 1) * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (c + 1) * i / rate)));
        juce::MemoryBlock bytes;
        {
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) channels, bits, {}, 4));
            if (writer == nullptr)
            {
                delete stream;
                return {};
            }
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        return bytes;
    }

    // The pages of an Ogg stream as they follow one another from its start.
    std::vector<juce::MemoryBlock> oggPages (const juce::MemoryBlock& stream)
    {
        std::vector<juce::MemoryBlock> pages;
        const auto* b = static_cast<const juce::uint8*> (stream.getData());
        size_t at = 0;
        while (at + 27 <= stream.getSize() && std::memcmp (b + at, "OggS", 4) == 0)
        {
            const int segments = b[at + 26];
            size_t length = 27 + (size_t) segments;
            for (int i = 0; i < segments; ++i)
                length += b[at + 27 + (size_t) i];
            pages.emplace_back (b + at, length);
            at += length;
        }
        return pages;
    }

    juce::MemoryBlock joined (const std::vector<juce::MemoryBlock>& parts)
    {
        juce::MemoryBlock all;
        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    }

    juce::MemoryBlock randomBytes (int count, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::MemoryBlock bytes ((size_t) count);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    // An ID3v2.4 tag of the given size in all, its frames padding.
    juce::MemoryBlock id3Tag (int totalBytes)
    {
        juce::MemoryBlock tag ((size_t) totalBytes, true);
        auto* t = static_cast<char*> (tag.getData());
        std::memcpy (t, "ID3\x04\x00\x00", 6);
        const int body = totalBytes - 10;
        for (int i = 0; i < 4; ++i)
            t[6 + i] = (char) ((body >> (7 * (3 - i))) & 0x7f);
        return tag;
    }

    // A WAV file whose format is Ogg Vorbis (mode 1) and whose data chunk holds the stream.
    juce::MemoryBlock oggInWav (const juce::MemoryBlock& ogg)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 8 + 16 + 8 + ogg.getSize()));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (0x674f);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (16000);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) ogg.getSize());
        out << ogg;
        return out.getMemoryBlock();
    }

    // The file made of bytes, then grown to size with zeros the disk does not hold (a sparse file).
    juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes, int64 size = -1)
    {
        // (JUCE deletes the file for no bytes)
        EXPECT_TRUE (bytes.getSize() > 0 ? file.replaceWithData (bytes.getData(), bytes.getSize())
                                         : file.deleteFile() && file.create().wasOk());
        if (size >= 0)
        {
            EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
        }
        return file;
    }

    // The bytes this process has read through the system so far, from any file.
    int64 bytesReadByThisProcess()
    {
        std::ifstream io ("/proc/self/io");
        std::string key;
        int64 value = 0;
        while (io >> key >> value)
            if (key == "rchar:")
                return value;
        ADD_FAILURE() << "no rchar in /proc/self/io";
        return 0;
    }

    // A WAV or AIFF file of silence in the given layout, with a run of empty chunks (the padding a
    // writer may leave) before its format and after its sound data, to the end of the RIFF or FORM
    // chunk; a WAV's sound data may declare a size its writer never knew (0xFFFFFFFF).
    juce::MemoryBlock pcmFile (bool aiff, int channels, int bits, bool isFloat, int frames, int emptyChunksAfter,
                               int emptyChunksBefore = 0, bool standInSize = false)
    {
        const int frameBytes = channels * bits / 8;
        juce::MemoryOutputStream body;
        const auto writeSize = [&] (int size) { aiff ? body.writeIntBigEndian (size) : body.writeInt (size); };
        const auto writeEmptyChunks = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                body.write (aiff ? "ANNO" : "JUNK", 4);
                writeSize (0);
            }
        };
        body.write (aiff ? "AIFF" : "WAVE", 4);
        writeEmptyChunks (emptyChunksBefore);
        if (aiff)
        {
            body.write ("COMM", 4);
            writeSize (18);
            body.writeShortBigEndian ((short) channels);
            body.writeIntBigEndian (frames);
            body.writeShortBigEndian ((short) bits);
            body.write ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);   // 44100 Hz
            body.write ("SSND", 4);
            writeSize (8 + frames * frameBytes);
            body.writeIntBigEndian (0);
            body.writeIntBigEndian (0);
        }
        else
        {
            body.write ("fmt ", 4);
            writeSize (16);
            body.writeShort ((short) (isFloat ? 3 : 1));
            body.writeShort ((short) channels);
            body.writeInt (44100);
            body.writeInt ((int) (44100u * (juce::uint32) frameBytes));   // wraps past 4 GB a second, as a writer's would
            body.writeShort ((short) (frameBytes & 0xffff));   // a frame past 65535 bytes in its low 16 bits
            body.writeShort ((short) bits);
            body.write ("data", 4);
            writeSize (standInSize ? -1 : frames * frameBytes);
        }
        for (int i = 0; i < frames * frameBytes; ++i)
            body.writeByte ((char) (i * 7));   // audio, not silence: no run of chunks
        writeEmptyChunks (emptyChunksAfter);
        juce::MemoryOutputStream file;
        file.write (aiff ? "FORM" : "RIFF", 4);
        const int formSize = standInSize ? -1 : (int) body.getDataSize();
        aiff ? file.writeIntBigEndian (formSize) : file.writeInt (formSize);
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    class BoundedDecoding : public ::testing::Test
    {
    protected:
        vzdtest::TempDir temp;
        juce::OggVorbisAudioFormat plainOgg;
        juce::FlacAudioFormat plainFlac;
        juce::WavAudioFormat plainWav;
        Mpg123AudioFormat mp3;

        // An MP3 file of a tone, encoded by lame from a WAV file; with an Info frame (the
        // encoder's delay, padding and count of frames) unless told otherwise.
        juce::MemoryBlock mp3Tone (double seconds, bool infoFrame = true)
        {
            const auto wav = temp / "mp3-source.wav";
            const auto mp3File = temp / "encoded.mp3";
            const auto pcm = writeTone (plainWav, 2, seconds, 440.0);
            juce::MemoryBlock bytes;
            if (! wav.replaceWithData (pcm.getData(), pcm.getSize())
                || ! vzdtest::encodeMp3 (wav, mp3File, infoFrame ? juce::StringArray { "-b", "128" } : juce::StringArray { "-b", "128", "-t" })
                || ! mp3File.loadFileAsData (bytes))
                ADD_FAILURE() << "lame is needed: run scripts/setup";
            return bytes;
        }
    };
}

// Each file is read through the program's format for its name, and what that reads is counted:
//   - a valid file, and a valid file with anything after its audio (zeros of a file grown past
//     its end, bytes of something else), reads as the file alone reads with the library's own
//     reader, sample for sample, reading at most the file once and a little;
//   - a file without the mark of its kind (zeros, a WAV named .flac) is refused after a read of
//     a few kilobytes, however large;
//   - a file with long stretches without a page amid its pages reads the file at most once and
//     the reader's fixed allowance, whatever becomes of it.
TEST_F (BoundedDecoding, EveryFileCostsAtMostOneReadAndOneWithoutAudioAFewKilobytes)
{
    const auto ogg = writeTone (plainOgg, 2, 1.0, 440.0);
    const auto longOgg = writeTone (plainOgg, 2, 6.0, 330.0);
    const auto otherOgg = writeTone (plainOgg, 2, 1.0, 550.0);
    const auto flac = writeTone (plainFlac, 2, 1.0, 440.0);
    const auto wav = writeTone (plainWav, 2, 1.0, 440.0);
    ASSERT_GT (ogg.getSize(), 0u);
    ASSERT_GT (flac.getSize(), 0u);
    ASSERT_GT (wav.getSize(), 0u);

    const auto pages = oggPages (longOgg);
    ASSERT_GT (pages.size(), 5u);
    const auto half = (long) pages.size() / 2;
    const std::vector<juce::MemoryBlock> firstHalf (pages.begin(), pages.begin() + half);
    const std::vector<juce::MemoryBlock> secondHalf (pages.begin() + half, pages.end());
    const std::vector<juce::MemoryBlock> secondHalfLessOne (pages.begin() + half + 1, pages.end());
    const juce::MemoryBlock zeros ((size_t) (4 << 20), true);
    const auto cleanOgg = writeFile (temp / "clean.ogg", ogg);
    const auto cleanFlac = writeFile (temp / "clean.flac", flac);
    const auto mp3Bytes = mp3Tone (1.0), plainMp3Bytes = mp3Tone (1.0, false);
    const auto cleanMp3 = writeFile (temp / "clean.mp3", mp3Bytes), cleanPlainMp3 = writeFile (temp / "clean-plain.mp3", plainMp3Bytes);
    const auto followedBy = [] (const juce::MemoryBlock& file, const juce::MemoryBlock& tail) { return joined ({ file, tail }); };

    enum class Outcome { readsAsTheFileAlone, refused, anything };
    struct Case
    {
        const char* what;
        juce::String name;
        juce::MemoryBlock bytes;
        int64 size;                 // grown to this size with zeros; -1: as the bytes are
        Outcome outcome;
        juce::File alone;           // what it reads as
        juce::AudioFormat* reader;  // the library's own reader of that
    };
    const std::vector<Case> cases {
        { "a valid Ogg Vorbis file", "tone.ogg", ogg, -1, Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "an Ogg Vorbis file grown by 100 KB", "grown-100k.ogg", ogg, (int64) ogg.getSize() + 100000,
          Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "an Ogg Vorbis file grown by 4 MB", "grown-4m.ogg", ogg, (int64) ogg.getSize() + (4 << 20),
          Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "an Ogg Vorbis file grown by 24 MB", "grown-24m.ogg", ogg, (int64) ogg.getSize() + (24 << 20),
          Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "an Ogg Vorbis file followed by 1 MB of noise", "noise-after.ogg", [&] { auto b = ogg; b.append (randomBytes (1 << 20, 7).getData(), 1 << 20); return b; }(),
          -1, Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "an Ogg Vorbis stream in a WAV file grown by 4 MB", "ogg-in-wav.wav", oggInWav (ogg), (int64) oggInWav (ogg).getSize() + (4 << 20),
          Outcome::readsAsTheFileAlone, cleanOgg, &plainOgg },
        { "a valid FLAC file", "tone.flac", flac, -1, Outcome::readsAsTheFileAlone, cleanFlac, &plainFlac },
        { "a FLAC file after an ID3v2 tag", "tagged.flac", [&] { auto b = id3Tag (5000); b.append (flac.getData(), flac.getSize()); return b; }(),
          -1, Outcome::readsAsTheFileAlone, cleanFlac, &plainFlac },
        { "64 MB of zeros named .flac", "zeros.flac", {}, 64 << 20, Outcome::refused, {}, nullptr },
        { "a WAV file named .flac", "wav.flac", wav, -1, Outcome::refused, {}, nullptr },
        { "a WAV file grown by 64 MB named .flac", "wav-grown.flac", wav, (int64) wav.getSize() + (64 << 20), Outcome::refused, {}, nullptr },
        { "an ID3v2 tag and zeros named .flac", "tag-and-zeros.flac", id3Tag (100), 64 << 20, Outcome::refused, {}, nullptr },
        { "64 MB of zeros named .ogg", "zeros.ogg", {}, 64 << 20, Outcome::refused, {}, nullptr },
        { "a FLAC file grown by 64 MB named .ogg", "flac-grown.ogg", flac, (int64) flac.getSize() + (64 << 20), Outcome::refused, {}, nullptr },
        { "a valid MP3 file", "tone.mp3", mp3Bytes, -1, Outcome::readsAsTheFileAlone, cleanMp3, &mp3 },
        { "an MP3 file followed by 4 MB of zeros", "zeros-after.mp3", followedBy (mp3Bytes, zeros), -1,
          Outcome::readsAsTheFileAlone, cleanMp3, &mp3 },
        { "an MP3 file followed by 1 MB of noise", "noise-after.mp3", followedBy (mp3Bytes, randomBytes (1 << 20, 9)), -1,
          Outcome::readsAsTheFileAlone, cleanMp3, &mp3 },
        { "an MP3 file without its Info frame followed by 4 MB of zeros", "plain-zeros-after.mp3", followedBy (plainMp3Bytes, zeros), -1,
          Outcome::readsAsTheFileAlone, cleanPlainMp3, &mp3 },
        { "an MP3 file without its Info frame followed by 1 MB of noise", "plain-noise-after.mp3",
          followedBy (plainMp3Bytes, randomBytes (1 << 20, 13)), -1, Outcome::readsAsTheFileAlone, cleanPlainMp3, &mp3 },
        { "an MP3 file after 100 KB of zeros", "zeros-before.mp3", joined ({ juce::MemoryBlock (100000, true), mp3Bytes }), -1,
          Outcome::readsAsTheFileAlone, cleanMp3, &mp3 },
        { "64 MB of zeros named .mp3", "zeros.mp3", {}, 64 << 20, Outcome::refused, {}, nullptr },
        { "4 MB of noise named .mp3", "noise.mp3", randomBytes (4 << 20, 11), -1, Outcome::refused, {}, nullptr },
        { "Ogg pages with 4 MB of zeros amid them", "gap.ogg", joined ({ joined (firstHalf), zeros, joined (secondHalf) }), -1,
          Outcome::anything, {}, nullptr },
        { "Ogg pages with a page missing and 4 MB of zeros amid them", "gap-and-hole.ogg",
          joined ({ joined (firstHalf), zeros, joined (secondHalfLessOne) }), -1, Outcome::anything, {}, nullptr },
        { "two chained Ogg streams with 4 MB of zeros between them", "chained-gap.ogg", joined ({ ogg, zeros, otherOgg }), -1,
          Outcome::anything, {}, nullptr },
        { "an Ogg stream, 4 MB of zeros and the last page of another", "last-page-other.ogg",
          joined ({ ogg, zeros, oggPages (otherOgg).back() }), -1, Outcome::anything, {}, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeFile (temp / c.name, c.bytes, c.size);
        const auto size = file.getSize();
        const auto r = readAsTheProgramDoes (file);

        switch (c.outcome)
        {
            case Outcome::readsAsTheFileAlone:
            {
                const auto alone = readThrough (*c.reader, c.alone);
                ASSERT_TRUE (alone.opened && alone.readAll);
                EXPECT_TRUE (r.opened);
                EXPECT_TRUE (r.readAll);
                EXPECT_EQ (r.rate, alone.rate);
                EXPECT_TRUE (sameSamples (r.samples, alone.samples));
                EXPECT_LE (r.bytesRead, size + slack) << "of " << size;
                break;
            }
            case Outcome::refused:
                EXPECT_FALSE (r.opened);
                EXPECT_LE (r.bytesRead, refusalBound) << "of " << size;
                break;
            case Outcome::anything:
                EXPECT_LE (r.bytesRead, size + OggVorbisFileFormat::readAllowance + slack) << "of " << size;
                break;
        }
    }
}

// Every way the program reads an outside audio file goes through those formats: IMPORT, OPEN's
// takes, the tracking view and the stem split read a large file without audio of its kind for a
// few kilobytes at most, and the zeros after an Ogg Vorbis stream no more than once.
TEST_F (BoundedDecoding, EveryPathThatReadsOutsideAudioMeetsTheBounds)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 44100.0;

    const auto ogg = writeTone (plainOgg, 2, 1.0, 440.0);
    const int64 tail = 16 << 20;
    const auto clean = writeFile (temp / "clean.ogg", ogg);
    const auto grown = writeFile (temp / "grown.ogg", ogg, (int64) ogg.getSize() + tail);
    const auto zeroFlac = writeFile (temp / "zeros.flac", {}, (int64) 256 << 20);
    const auto wavFlac = writeFile (temp / "wav.flac", writeTone (plainWav, 2, 1.0, 440.0), (int64) 256 << 20);

    struct Path { const char* name; std::function<bool (const juce::File&)> read; };
    const Path paths[] {
        { "import", [&] (const juce::File& f) { juce::String e; return engine.importFile (0, f, e); } },
        { "a take", [&] (const juce::File& f) { juce::String e; TapeEngine::ReadyTake take;
                                                return readTake (engine, f, engine.getTapeLengthSamples(), take, e) == TakeReading::read; } },
        { "the tracking view", [&] (const juce::File& f) { juce::String e; juce::AudioBuffer<float> b; return loadAudioFile (f, b, 48000.0, e); } },
        { "the stem split", [&] (const juce::File& f) { return splitIntoStems (f, temp / "SPLIT", {}, nullptr).error.isEmpty(); } },
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        for (const auto& noAudio : { zeroFlac, wavFlac })
        {
            const auto before = bytesReadByThisProcess();
            EXPECT_FALSE (path.read (noAudio)) << noAudio.getFileName();
            EXPECT_LE (bytesReadByThisProcess() - before, refusalBound) << noAudio.getFileName();
        }

        auto before = bytesReadByThisProcess();
        EXPECT_TRUE (path.read (clean));
        const auto cleanCost = bytesReadByThisProcess() - before;
        before = bytesReadByThisProcess();
        EXPECT_TRUE (path.read (grown));
        EXPECT_LE (bytesReadByThisProcess() - before, cleanCost + tail + slack);
    }
}

// A WAV or AIFF file is read about once on every way in, whatever its chunks:
//   - what follows the audio is looked at to tell a file that holds audio its header does not
//     give: from each place the audio may end (up to a frame and a pad byte on from the frames
//     given) the chunks there were followed to the file's end, each start on its own. With
//     frames of 32767 channels that was hundreds of thousands of starts, each reading on through
//     the same run of chunks: 69 MB read, eight bytes at a time, for a WAV file of 524 KB. Where
//     the chunks from two starts meet they are followed once now;
//   - the stem split walked the chunks of its source twice, once for its reader and once to
//     check the file is whole: a file with a megabyte of chunks before its audio, or whose sound
//     data runs to the end by a size its writer never knew (its last 4 MiB looked through for a
//     tagger's chunks), read that part twice. The check takes what the reader found now.
TEST_F (BoundedDecoding, EveryWayInReadsAWavOrAiffFileOnceWhateverItsChunks)
{
    struct Case
    {
        const char* what;
        juce::String name;
        juce::MemoryBlock bytes;
        int64 beyond;   // what may be read beyond the file once: a look through its tail
    };
    const auto standIn = pcmFile (false, 2, 16, false, 441000, 0, 0, true);
    const Case cases[] {
        { "a WAV file of 32767 channels of 64-bit float, then 32768 empty chunks", "wide.wav", pcmFile (false, 32767, 64, true, 1, 32768), 0 },
        { "an AIFF file of 32767 channels of 32 bits, then 32768 empty chunks", "wide.aiff", pcmFile (true, 32767, 32, false, 1, 32768), 0 },
        { "a WAV file of 32767 channels of 64-bit float, then nothing", "wide-alone.wav", pcmFile (false, 32767, 64, true, 1, 0), 0 },
        { "a stereo WAV file, then 32768 empty chunks", "chunks-after.wav", pcmFile (false, 2, 16, false, 44100, 32768), 0 },
        { "a stereo WAV file after 131072 empty chunks", "chunks-before.wav", pcmFile (false, 2, 16, false, 44100, 0, 131072), 0 },
        { "a stereo AIFF file after 131072 empty chunks", "chunks-before.aiff", pcmFile (true, 2, 16, false, 44100, 0, 131072), 0 },
        { "a stereo WAV file of 10 s whose sizes its writer never knew", "stand-in.wav", standIn, (int64) standIn.getSize() },
    };

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 44100.0;
    struct Path { const char* name; std::function<void (const juce::File&)> read; };
    const Path paths[] {
        { "import", [&] (const juce::File& f) { juce::String e; engine.importFile (0, f, e); } },
        { "a take", [&] (const juce::File& f) { juce::String e; TapeEngine::ReadyTake take;
                                                readTake (engine, f, engine.getTapeLengthSamples(), take, e); } },
        { "the tracking view", [&] (const juce::File& f) { juce::String e; juce::AudioBuffer<float> b; loadAudioFile (f, b, 48000.0, e); } },
        // each into a folder of its own: stems an earlier split left are read through as they are
        // taken away, which is no read of the file split
        { "the stem split", [&] (const juce::File& f) { splitIntoStems (f, temp / ("SPLIT-" + f.getFileName()), {}, nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeFile (temp / c.name, c.bytes);
        for (const auto& path : paths)
        {
            SCOPED_TRACE (path.name);
            const auto before = bytesReadByThisProcess();
            path.read (file);
            EXPECT_LE (bytesReadByThisProcess() - before, (int64) c.bytes.getSize() + c.beyond + slack) << "of " << c.bytes.getSize();
        }
    }
}

// A chained Ogg stream whose later link has fewer channels than its first reads to its end (the
// reader copied channels from past the decoder's list): the link's own channels hold its samples,
// and each channel it lacks the mean of them.
TEST_F (BoundedDecoding, AChainedOggLinkWithFewerChannelsReadsItsOwnInEveryChannel)
{
    const auto stereo = writeTone (plainOgg, 2, 1.0, 440.0);
    const auto mono = writeTone (plainOgg, 1, 1.0, 550.0);
    const auto monoAlone = readThrough (plainOgg, writeFile (temp / "mono.ogg", mono));
    const auto stereoAlone = readThrough (plainOgg, writeFile (temp / "stereo.ogg", stereo));
    ASSERT_TRUE (monoAlone.readAll && stereoAlone.readAll);

    const auto chained = readAsTheProgramDoes (writeFile (temp / "chained.ogg", joined ({ stereo, mono })));
    ASSERT_TRUE (chained.opened);
    EXPECT_TRUE (chained.readAll);
    const int first = stereoAlone.samples.getNumSamples(), second = monoAlone.samples.getNumSamples();
    ASSERT_EQ (chained.samples.getNumChannels(), 2);
    ASSERT_EQ (chained.samples.getNumSamples(), first + second);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (chained.samples.getReadPointer (c), stereoAlone.samples.getReadPointer (c), sizeof (float) * (size_t) first), 0);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (chained.samples.getReadPointer (c, first), monoAlone.samples.getReadPointer (0), sizeof (float) * (size_t) second), 0);
}

// A file that ends in a hole (grown past its end with truncate, or in space set aside for it: the
// disk holds no bytes there, and they read as zeros) after a valid stream: the zeros were read
// through for the last Ogg page (60 s for a hole of 100 GB) and, for a FLAC stream whose length its
// header does not give (as written to a pipe), searched for frames by libFLAC (7.5 minutes), with
// the deck held all the while. The hole is never read now: every way in reads such a file as it
// reads the stream alone, at the stream's cost.
TEST_F (BoundedDecoding, AHoleAFileEndsInIsNeverRead)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 44100.0;

    // FLAC's STREAMINFO with its count of samples (36 bits from byte 21 on) set to 0: not known
    auto pipedFlac = writeTone (plainFlac, 2, 1.0, 440.0);
    ASSERT_GT (pipedFlac.getSize(), 26u);
    auto* info = static_cast<juce::uint8*> (pipedFlac.getData());
    ASSERT_EQ (std::memcmp (info, "fLaC", 4), 0);
    info[21] &= 0xf0;
    std::memset (info + 22, 0, 4);

    const int64 hole = (int64) 4 << 30;
    struct Stream { const char* what; juce::String name; juce::MemoryBlock bytes; };
    const Stream streams[] {
        { "an Ogg Vorbis stream", "tone.ogg", writeTone (plainOgg, 2, 1.0, 440.0) },
        { "a FLAC stream of unknown length", "piped.flac", pipedFlac },
        { "an Ogg Vorbis stream in a WAV file", "ogg-in-wav.wav", oggInWav (writeTone (plainOgg, 2, 1.0, 440.0)) },
        { "an MP3 stream", "tone.mp3", mp3Tone (1.0) },
        { "an MP3 stream without its Info frame", "plain.mp3", mp3Tone (1.0, false) },
    };

    // what each way in makes of the file: the samples it gives, -1 for none
    struct Path { const char* name; std::function<int64 (const juce::File&)> read; };
    const Path paths[] {
        { "import", [&] (const juce::File& f) { juce::String e; return engine.importFile (0, f, e) ? engine.tracks[0]->recordedLength.load() : -1; } },
        { "a take", [&] (const juce::File& f) { juce::String e; TapeEngine::ReadyTake take;
                                                return readTake (engine, f, engine.getTapeLengthSamples(), take, e) == TakeReading::read ? take.length : -1; } },
        { "the tracking view", [&] (const juce::File& f) { juce::String e; juce::AudioBuffer<float> b;
                                                           return loadAudioFile (f, b, 48000.0, e) ? (int64) b.getNumSamples() : -1; } },
        { "the stem split", [&] (const juce::File& f) { return splitIntoStems (f, temp / "SPLIT", {}, nullptr).error.isEmpty() ? 0 : -1; } },
    };

    for (const auto& s : streams)
    {
        SCOPED_TRACE (s.what);
        const auto alone = writeFile (temp / ("alone-" + s.name), s.bytes);
        const auto holed = writeFile (temp / ("holed-" + s.name), s.bytes, (int64) s.bytes.getSize() + hole);
        for (const auto& path : paths)
        {
            SCOPED_TRACE (path.name);
            auto before = bytesReadByThisProcess();
            const auto fromAlone = path.read (alone);
            const auto aloneCost = bytesReadByThisProcess() - before;
            ASSERT_GE (fromAlone, 0);

            before = bytesReadByThisProcess();
            EXPECT_EQ (path.read (holed), fromAlone);
            EXPECT_LE (bytesReadByThisProcess() - before, aloneCost + slack);
        }
    }
}

// A FLAC stream whose length its header does not give (as a writer to a pipe leaves it), followed
// by written bytes: JUCE's reader counts its samples by decoding it to its end, and libFLAC
// searched every byte after the last frame for one more (2 GB of them held the deck for 11.6 s
// at IMPORT). Every way in reads the file as it reads the stream alone now, and reads the bytes
// after the frames only until a run longer than a frame can be has passed without a frame header.
// Where the start of a frame comes back within that run, over and over (a header and the start of
// a subframe, then zeros), libFLAC decoded each through the zeros to the end of the file and went
// back to just after its header to look for the next: the tail was read again for each (133 MB
// of it: 7.9 GB). A header counts only where a whole frame ends now, and the bytes read again
// count too: such a tail costs what one without headers does.
TEST_F (BoundedDecoding, AFlacStreamOfUnknownLengthIsReadNoFurtherThanItsFrames)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 44100.0;

    // FLAC's STREAMINFO with its count of samples (36 bits from byte 21 on) set to 0: not known
    auto piped = writeTone (plainFlac, 2, 2.0, 440.0);
    ASSERT_GT (piped.getSize(), 26u);
    auto* info = static_cast<juce::uint8*> (piped.getData());
    ASSERT_EQ (std::memcmp (info, "fLaC", 4), 0);
    info[21] &= 0xf0;
    std::memset (info + 22, 0, 4);

    // what the bytes after the frames may cost: the run looked through before the view ends, read
    // by the count and once more by the last reads
    constexpr int64 pastTheFrames = 4 << 20;

    // the first 24 bytes of the stream's first frame (its header and the start of its first
    // subframe), after its metadata blocks
    size_t audioStart = 4;
    for (bool last = false; ! last && audioStart + 4 <= piped.getSize();)
    {
        last = (info[audioStart] & 0x80) != 0;
        audioStart += 4 + (((size_t) info[audioStart + 1] << 16) | ((size_t) info[audioStart + 2] << 8) | info[audioStart + 3]);
    }
    ASSERT_LT (audioStart + 24, piped.getSize());
    ASSERT_EQ (info[audioStart], 0xff);
    const juce::MemoryBlock frameStart (info + audioStart, 24);
    const auto everyFrameStart = [&frameStart] (int64 every, int64 size)
    {
        juce::MemoryBlock tail ((size_t) size, true);
        for (int64 at = 0; at + (int64) frameStart.getSize() <= size; at += every)
            tail.copyFrom (frameStart.getData(), (size_t) at, frameStart.getSize());
        return tail;
    };

    struct Tail { const char* what; juce::MemoryBlock bytes; };
    const Tail tails[] {
        { "64 MB of zeros", juce::MemoryBlock ((size_t) 64 << 20, true) },
        { "32 MB of noise", randomBytes (32 << 20, 17) },
        { "18 MB of zeros with the start of a frame every 900 KB", everyFrameStart (900 << 10, 18 << 20) },
        { "8 MB of zeros with the start of a frame every 4 KB", everyFrameStart (4 << 10, 8 << 20) },
    };
    struct Path { const char* name; std::function<int64 (const juce::File&)> read; };
    const Path paths[] {
        { "import", [&] (const juce::File& f) { juce::String e; return engine.importFile (0, f, e) ? engine.tracks[0]->recordedLength.load() : -1; } },
        { "a take", [&] (const juce::File& f) { juce::String e; TapeEngine::ReadyTake take;
                                                return readTake (engine, f, engine.getTapeLengthSamples(), take, e) == TakeReading::read ? take.length : -1; } },
        { "the tracking view", [&] (const juce::File& f) { juce::String e; juce::AudioBuffer<float> b;
                                                           return loadAudioFile (f, b, 48000.0, e) ? (int64) b.getNumSamples() : -1; } },
    };

    const auto alone = writeFile (temp / "piped.flac", piped);
    const auto aloneReading = readAsTheProgramDoes (alone);
    ASSERT_TRUE (aloneReading.opened && aloneReading.readAll);
    for (const auto& tail : tails)
    {
        SCOPED_TRACE (tail.what);
        const auto file = writeFile (temp / "piped-tail.flac", joined ({ piped, tail.bytes }));
        const auto r = readAsTheProgramDoes (file);
        EXPECT_TRUE (r.opened && r.readAll);
        EXPECT_TRUE (sameSamples (r.samples, aloneReading.samples));
        EXPECT_LE (r.bytesRead, aloneReading.bytesRead + pastTheFrames);

        for (const auto& path : paths)
        {
            SCOPED_TRACE (path.name);
            auto before = bytesReadByThisProcess();
            const auto fromAlone = path.read (alone);
            const auto aloneCost = bytesReadByThisProcess() - before;
            ASSERT_GT (fromAlone, 0);

            before = bytesReadByThisProcess();
            EXPECT_EQ (path.read (file), fromAlone);
            EXPECT_LE (bytesReadByThisProcess() - before, aloneCost + pastTheFrames);
        }
    }
}
