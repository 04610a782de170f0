// Our own readers of WAV and AIFF files against JUCE's: on every file JUCE's readers took, ours
// give the same header figures and the same samples, bit for bit, on every path of
// juce::AudioFormatReader::read; what JUCE's took as garbage or never took is refused; the
// cut-short check reads the same layout as the readers.
#include "engine/AiffFileFormat.h"
#include "engine/AudioFileCheck.h"
#include "engine/TapeEngine.h"
#include "engine/WavFileFormat.h"
#include "project/AudioFiles.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    // The bytes of a file, written field by field.
    struct Bytes
    {
        std::vector<juce::uint8> data;

        Bytes& raw (const void* p, size_t n) { auto* b = static_cast<const juce::uint8*> (p); data.insert (data.end(), b, b + n); return *this; }
        Bytes& id (const char* fourCC) { return raw (fourCC, 4); }
        Bytes& le16 (int v) { juce::uint8 b[] { (juce::uint8) v, (juce::uint8) (v >> 8) }; return raw (b, 2); }
        Bytes& le32 (juce::uint32 v) { le16 ((int) (v & 0xffff)); return le16 ((int) (v >> 16)); }
        Bytes& le64 (juce::uint64 v) { le32 ((juce::uint32) v); return le32 ((juce::uint32) (v >> 32)); }
        Bytes& be16 (int v) { juce::uint8 b[] { (juce::uint8) (v >> 8), (juce::uint8) v }; return raw (b, 2); }
        Bytes& be32 (juce::uint32 v) { be16 ((int) (v >> 16)); return be16 ((int) (v & 0xffff)); }
        Bytes& add (const Bytes& other) { return raw (other.data.data(), other.data.size()); }
        size_t size() const { return data.size(); }

        // a chunk: its id, its length, its body and a pad byte after an odd body
        Bytes& riffChunk (const char* fourCC, const Bytes& body)
        {
            id (fourCC).le32 ((juce::uint32) body.size()).add (body);
            if ((body.size() & 1) != 0)
                data.push_back (0);
            return *this;
        }
        Bytes& aiffChunk (const char* fourCC, const Bytes& body)
        {
            id (fourCC).be32 ((juce::uint32) body.size()).add (body);
            if ((size() & 1) != 0)
                data.push_back (0);
            return *this;
        }

        bool writeTo (const juce::File& file) const { return file.replaceWithData (data.data(), data.size()); }
    };

    // The 64-bit float samples of a seed: zeros of both signs, values beyond a 32-bit float's
    // range and infinity, then values within and beyond +-1 that no 32-bit float holds exactly.
    double sample64 (juce::Random& random, int i)
    {
        const double extremes[] { -0.0, 0.0, 1.0e300, -1.0e300, -std::numeric_limits<double>::infinity() };
        if (i < 5)
            return extremes[i];
        return random.nextDouble() * 4.0 - 2.0;
    }

    // Sample bytes of every kind from one seed: integers over their whole range (the extremes
    // first), floats within and beyond +-1 with zeros of both signs. narrowed: 32-bit floats
    // that hold the 64-bit samples of the seed as a reader should give them (the float nearest
    // each, the largest float of its sign for a number beyond a float's range, an infinity as
    // itself).
    Bytes samples (int bits, bool isFloat, bool bigEndian, int channels, int frames, int seed, bool narrowed = false)
    {
        juce::Random random (seed);
        Bytes out;
        const int bytesPerSample = bits / 8;
        for (int i = 0; i < channels * frames; ++i)
        {
            juce::uint64 word;
            if (isFloat && (bits == 64 || narrowed))
            {
                const double d = sample64 (random, i);
                if (bits == 64)
                    std::memcpy (&word, &d, 8);
                else
                {
                    const double largest = std::numeric_limits<float>::max();
                    const float f = std::isfinite (d) ? (float) juce::jlimit (-largest, largest, d) : (float) d;
                    juce::uint32 floatBits;
                    std::memcpy (&floatBits, &f, 4);
                    word = floatBits;
                }
            }
            else if (isFloat)
            {
                float f = i == 0 ? -0.0f : i == 1 ? 0.0f : (random.nextFloat() * 4.0f - 2.0f);
                juce::uint32 floatBits;
                std::memcpy (&floatBits, &f, 4);
                word = floatBits;
            }
            else
            {
                word = i == 0 ? 0x80000000u : i == 1 ? 0x7fffffffu : (juce::uint32) random.nextInt();
                word >>= 32 - juce::jmin (32, bits);   // the low bytes carry the sample
            }
            // (a 24-bit sample in a 4-byte slot: see slotted)
            for (int k = 0; k < bytesPerSample; ++k)
            {
                const int shift = bigEndian ? 8 * (bytesPerSample - 1 - k) : 8 * k;
                out.data.push_back ((juce::uint8) (word >> shift));
            }
        }
        return out;
    }

    // 24-bit little-endian samples, each with a fourth byte above it as ALSA's S24_LE holds them:
    // the sign carried up, or (as a capture may leave it) anything.
    Bytes slotted (const Bytes& packed, bool signExtended)
    {
        Bytes out;
        for (size_t i = 0; i + 3 <= packed.size(); i += 3)
        {
            out.raw (packed.data.data() + i, 3);
            const juce::uint8 top = signExtended ? ((packed.data[i + 2] & 0x80) != 0 ? 0xff : 0x00) : (juce::uint8) (0x5a + i);
            out.raw (&top, 1);
        }
        return out;
    }

    struct Wav
    {
        int channels = 2, bits = 16, frames = 300, rate = 44100;
        int tag = 1;                    // 1 PCM, 3 float, 0xfffe extensible
        juce::uint32 subFormat = 1;     // extensible: 1 PCM, 3 float
        bool ambisonic = false;         // extensible: the ambisonic PCM subformat
        int validBits = 0;              // extensible: what the valid bits field says, when not bits
        int slots = 0;                  // 4: 24-bit samples in 4-byte slots (1: their top byte the sign, 2: anything)
        int blockAlign = -1;            // what the block align field says, when not the frame
        bool narrowed = false;          // 32-bit floats of the 64-bit samples of the seed
        bool rf64 = false;
        const char* id = nullptr;       // the form's id, when not "RIFF" or "RF64"
        juce::int64 dataSize = -1;      // what the data chunk (RF64: its "ds64") says, when not the data's size
        juce::int64 riffSize = -1;      // what the RIFF chunk (RF64: its "ds64") says, when not the form's size
        int formatLength = 16;          // 14: a format without the bit depth
        int bitsField = -1;             // what the bit depth field says, when not bits
        juce::uint32 byteRate = 0;      // what the byte rate field says, when not 0
        bool oddChunkBeforeData = false, listAfterData = false, dataBeforeFormat = false;
        int seed = 1;

        Bytes format() const
        {
            Bytes f;
            const int frame = channels * (slots > 0 ? 4 : bits / 8);
            f.le16 (tag).le16 (channels).le32 ((juce::uint32) rate).le32 (byteRate != 0 ? byteRate : (juce::uint32) rate * (juce::uint32) frame)
             .le16 (blockAlign >= 0 ? blockAlign : frame);
            if (formatLength >= 16)
                f.le16 (bitsField >= 0 ? bitsField : bits);
            if (tag == 0xfffe)
            {
                f.le16 (22).le16 (validBits > 0 ? validBits : bits).le32 (channels == 4 ? 0x33u : 0u);
                if (ambisonic)
                {
                    const juce::uint8 tail[] { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
                    f.le32 (1).le16 (0x0721).le16 (0x11d3).raw (tail, 8);
                }
                else
                {
                    const juce::uint8 tail[] { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                    f.le32 (subFormat).le16 (0).le16 (0x10).raw (tail, 8);
                }
            }
            return f;
        }

        Bytes file() const
        {
            const bool isFloat = tag == 3 || (tag == 0xfffe && subFormat == 3);
            auto audio = samples (bits, isFloat, false, channels, frames, seed, narrowed);
            if (slots > 0)
                audio = slotted (audio, slots == 1);
            Bytes chunks;
            if (rf64)   // the RIFF size (filled in below), the data size, the frames, no table
                chunks.riffChunk ("ds64", Bytes().le64 (0).le64 (dataSize >= 0 ? (juce::uint64) dataSize : audio.size())
                                                 .le64 ((juce::uint64) frames).le32 (0));
            Bytes data;
            data.riffChunk ("data", audio);
            if (rf64)   // an RF64 data chunk states its size in "ds64" only
                std::memset (data.data.data() + 4, 0xff, 4);
            else if (dataSize >= 0)
                for (int k = 0; k < 4; ++k)
                    data.data[4 + (size_t) k] = (juce::uint8) (dataSize >> (8 * k));
            if (dataBeforeFormat)
                chunks.add (data).riffChunk ("fmt ", format());
            else
            {
                chunks.riffChunk ("fmt ", format());
                if (oddChunkBeforeData)
                    chunks.riffChunk ("junk", Bytes().id ("odd").raw ("!", 1).raw ("?", 1));   // five bytes and a pad
                chunks.add (data);
            }
            if (listAfterData)
                chunks.riffChunk ("LIST", Bytes().id ("INFO").riffChunk ("INAM", Bytes().raw ("take one", 9)));

            Bytes out;
            out.id (id != nullptr ? id : rf64 ? "RF64" : "RIFF")
               .le32 (rf64 ? 0xffffffffu : riffSize >= 0 ? (juce::uint32) riffSize : (juce::uint32) (4 + chunks.size())).id ("WAVE").add (chunks);
            if (rf64)
            {
                const juce::uint64 size = riffSize >= 0 ? (juce::uint64) riffSize : out.size() - 8;
                for (int k = 0; k < 8; ++k)
                    out.data[20 + (size_t) k] = (juce::uint8) (size >> (8 * k));
            }
            return out;
        }
    };

    // 80-bit big-endian IEEE extended float of a whole rate.
    Bytes extended (juce::uint32 rate)
    {
        int highest = 31;
        while ((rate >> highest) == 0)
            --highest;
        return Bytes().be16 (16383 + highest).be32 (rate << (31 - highest)).be32 (0);
    }

    struct Aiff
    {
        int channels = 2, bits = 16, frames = 300;
        juce::uint32 rate = 44100;
        const char* compression = nullptr;   // AIFC: "NONE", "twos", "sowt", "fl32", "FL32", "fl64", "FL64"
        juce::uint32 soundOffset = 0;
        juce::int64 declaredFrames = -1;     // what COMM says, when not frames
        juce::int64 soundSize = -1;          // what SSND says, when not its size
        juce::int64 formSize = -1;           // what FORM says, when not its size
        bool oddChunkBeforeSound = false, soundBeforeCommon = false, noSound = false, noAnnotation = false;
        bool narrowed = false;               // 32-bit floats of the 64-bit samples of the seed
        int seed = 2;

        Bytes file() const
        {
            const bool aifc = compression != nullptr;
            const bool isFloat = aifc && (juce::String (compression).equalsIgnoreCase ("fl32") || juce::String (compression).equalsIgnoreCase ("fl64"));
            const bool littleEndian = aifc && juce::String (compression) == "sowt";

            Bytes common;
            common.be16 (channels).be32 ((juce::uint32) (declaredFrames >= 0 ? declaredFrames : frames)).be16 (bits).add (extended (rate));
            if (aifc)
                common.id (compression).raw ("\x04none", 5);   // a pascal string naming it

            Bytes sound;
            sound.be32 (soundOffset).be32 (0);
            for (juce::uint32 i = 0; i < soundOffset; ++i)
                sound.data.push_back (0x55);
            sound.add (samples (bits, isFloat, ! littleEndian, channels, frames, seed, narrowed));

            Bytes chunks;
            if (aifc)
                chunks.aiffChunk ("FVER", Bytes().be32 (0xa2805140));
            if (soundBeforeCommon)
                chunks.aiffChunk ("SSND", sound).aiffChunk ("COMM", common);
            else
            {
                chunks.aiffChunk ("COMM", common);
                if (oddChunkBeforeSound)
                    chunks.aiffChunk ("NAME", Bytes().raw ("take", 4).raw ("!", 1));
                if (! noSound)
                {
                    const auto at = chunks.size();
                    chunks.aiffChunk ("SSND", sound);
                    if (soundSize >= 0)
                        for (int k = 0; k < 4; ++k)
                            chunks.data[at + 4 + (size_t) k] = (juce::uint8) (soundSize >> (24 - 8 * k));
                }
            }
            if (! noAnnotation)
                chunks.aiffChunk ("ANNO", Bytes().raw ("made here", 9));

            Bytes out;
            out.id ("FORM").be32 (formSize >= 0 ? (juce::uint32) formSize : (juce::uint32) (4 + chunks.size())).id (aifc ? "AIFC" : "AIFF").add (chunks);
            return out;
        }
    };

    std::unique_ptr<juce::AudioFormatReader> readerOf (juce::AudioFormat& format, const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
    }

    // The two readers give the same figures and the same samples on every path of read: whole,
    // in windows that start before the file or run past its end, as floats and as integers.
    // sameDepth false: ours reads samples deeper than theirs (64-bit floats against their 32-bit
    // floats), and gives them as theirs does.
    void expectSameReads (juce::AudioFormatReader& theirs, juce::AudioFormatReader& ours, bool sameDepth = true)
    {
        ASSERT_EQ (ours.sampleRate, theirs.sampleRate);
        ASSERT_EQ (ours.numChannels, theirs.numChannels);
        ASSERT_EQ (ours.lengthInSamples, theirs.lengthInSamples);
        if (sameDepth)
        {
            ASSERT_EQ (ours.bitsPerSample, theirs.bitsPerSample);
        }
        ASSERT_EQ (ours.usesFloatingPointData, theirs.usesFloatingPointData);
        ASSERT_GT (theirs.lengthInSamples, 0);

        const int channels = (int) theirs.numChannels;
        const int length = (int) theirs.lengthInSamples;
        struct Window { int start, count; };
        for (const auto& w : { Window { 0, length }, Window { 1, 7 }, Window { length - 3, 10 }, Window { -5, 8 },
                               Window { length + 2, 4 }, Window { length / 3, length / 2 } })
        {
            SCOPED_TRACE ("samples " + std::to_string (w.start) + " + " + std::to_string (w.count));
            for (int asStereo = 0; asStereo < 2; ++asStereo)
            {
                // all the file's channels, then the two-channel path of read
                const int targetChannels = asStereo ? 2 : channels;
                juce::AudioBuffer<float> a (targetChannels, w.count), b (targetChannels, w.count);
                a.clear();
                b.clear();
                ASSERT_TRUE (theirs.read (&a, 0, w.count, w.start, true, true));
                ASSERT_TRUE (ours.read (&b, 0, w.count, w.start, true, true));
                for (int c = 0; c < targetChannels; ++c)
                    ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) w.count), 0)
                        << "channel " << c << (asStereo ? " (stereo read)" : "");
            }

            std::vector<std::vector<int>> ia ((size_t) channels, std::vector<int> ((size_t) w.count)), ib = ia;
            std::vector<int*> pa, pb;
            for (int c = 0; c < channels; ++c)
            {
                pa.push_back (ia[(size_t) c].data());
                pb.push_back (ib[(size_t) c].data());
            }
            ASSERT_TRUE (theirs.read (pa.data(), channels, w.start, w.count, false));
            ASSERT_TRUE (ours.read (pb.data(), channels, w.start, w.count, false));
            EXPECT_EQ (ia, ib);
        }
    }

    juce::String dash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }
}

// Every kind of file JUCE's readers took: the same figures and samples from ours.
TEST (PcmFileReader, ReadsWhatJucesReadersReadSampleForSample)
{
    vzdtest::TempDir temp;
    juce::WavAudioFormat juceWav;
    juce::AiffAudioFormat juceAiff;
    WavFileFormat wav;
    AiffFileFormat aiff;

    const auto wavCase = [] (std::function<void (Wav&)> change) { Wav w; change (w); return w.file(); };
    const auto aiffCase = [] (std::function<void (Aiff&)> change) { Aiff a; change (a); return a.file(); };
    struct Case { const char* label; Bytes bytes; bool isAiff; };
    const Case cases[] {
        { "WAV 8-bit mono", wavCase ([] (Wav& w) { w.bits = 8; w.channels = 1; w.rate = 8000; }), false },
        { "WAV 16-bit stereo", wavCase ([] (Wav&) {}), false },
        { "WAV 24-bit, 6 channels", wavCase ([] (Wav& w) { w.bits = 24; w.channels = 6; w.rate = 96000; }), false },
        { "WAV 32-bit integer stereo", wavCase ([] (Wav& w) { w.bits = 32; }), false },
        { "WAV 32-bit float stereo", wavCase ([] (Wav& w) { w.bits = 32; w.tag = 3; w.rate = 48000; }), false },
        { "WAV 16-bit, 40 channels", wavCase ([] (Wav& w) { w.channels = 40; w.frames = 70; }), false },
        { "WAV extensible 24-bit, 4 channels with a mask", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.bits = 24; w.channels = 4; }), false },
        { "WAV extensible float, 3 channels", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.subFormat = 3; w.bits = 32; w.channels = 3; }), false },
        { "WAV extensible ambisonic 16-bit, 4 channels", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.ambisonic = true; w.channels = 4; }), false },
        { "WAV extensible, 24 valid bits in 32", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.bits = 32; w.validBits = 24; }), false },
        { "RF64 16-bit stereo", wavCase ([] (Wav& w) { w.rf64 = true; }), false },
        { "RF64 32-bit float mono", wavCase ([] (Wav& w) { w.rf64 = true; w.bits = 32; w.tag = 3; w.channels = 1; }), false },
        { "WAV odd-length chunk before the data", wavCase ([] (Wav& w) { w.oddChunkBeforeData = true; }), false },
        { "WAV odd-length data, then a list", wavCase ([] (Wav& w) { w.bits = 8; w.channels = 1; w.frames = 301; w.listAfterData = true; }), false },
        { "WAV 14-byte format (frame from the byte rate)", wavCase ([] (Wav& w) { w.formatLength = 14; w.bits = 24; }), false },
        { "WAV bit depth 0xffff (frame from the byte rate)", wavCase ([] (Wav& w) { w.bitsField = 0xffff; }), false },
        { "AIFF 8-bit mono", aiffCase ([] (Aiff& a) { a.bits = 8; a.channels = 1; a.rate = 11025; }), true },
        { "AIFF 16-bit stereo", aiffCase ([] (Aiff&) {}), true },
        { "AIFF 24-bit, 5 channels", aiffCase ([] (Aiff& a) { a.bits = 24; a.channels = 5; a.rate = 96000; }), true },
        { "AIFF 32-bit stereo", aiffCase ([] (Aiff& a) { a.bits = 32; a.rate = 22050; }), true },
        { "AIFF 16-bit, 40 channels", aiffCase ([] (Aiff& a) { a.channels = 40; a.frames = 70; }), true },
        { "AIFC NONE 16-bit", aiffCase ([] (Aiff& a) { a.compression = "NONE"; a.rate = 48000; }), true },
        { "AIFC twos 24-bit", aiffCase ([] (Aiff& a) { a.compression = "twos"; a.bits = 24; }), true },
        { "AIFC sowt 16-bit stereo", aiffCase ([] (Aiff& a) { a.compression = "sowt"; }), true },
        { "AIFC sowt 24-bit mono", aiffCase ([] (Aiff& a) { a.compression = "sowt"; a.bits = 24; a.channels = 1; }), true },
        { "AIFC sowt 32-bit", aiffCase ([] (Aiff& a) { a.compression = "sowt"; a.bits = 32; }), true },
        { "AIFC fl32 stereo", aiffCase ([] (Aiff& a) { a.compression = "fl32"; a.bits = 32; }), true },
        { "AIFC FL32 mono", aiffCase ([] (Aiff& a) { a.compression = "FL32"; a.bits = 32; a.channels = 1; }), true },
        { "AIFF odd-length chunk before the sound", aiffCase ([] (Aiff& a) { a.oddChunkBeforeSound = true; }), true },
        { "AIFF sound data at an offset", aiffCase ([] (Aiff& a) { a.soundOffset = 6; }), true },
        { "AIFF declaring fewer frames than it holds", aiffCase ([] (Aiff& a) { a.declaredFrames = 250; }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp / (c.isAiff ? "case.aiff" : "case.wav");
        ASSERT_TRUE (c.bytes.writeTo (file));
        auto theirs = readerOf (c.isAiff ? (juce::AudioFormat&) juceAiff : juceWav, file);
        auto ours = readerOf (c.isAiff ? (juce::AudioFormat&) aiff : wav, file);
        ASSERT_NE (theirs, nullptr);
        ASSERT_NE (ours, nullptr);
        expectSameReads (*theirs, *ours);
        EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);
    }
}

// Layouts JUCE's readers never took, each against its twin that they took, holding the same
// samples: 24-bit PCM in 4-byte slots (ALSA's S24_LE, as arecord writes it: JUCE's reader and
// ours before took its frame for 6 bytes, and read 32,001 frames of noise from a file of 24,001)
// against the same samples packed; 64-bit floats (ffmpeg, sox, a DAW's render; refused before)
// against their nearest 32-bit floats; BW64 against the same file as RF64; PCM of a depth that
// is no whole number of bytes (20 bits in 3, 12 in 2: refused before) against the samples of
// the bytes that hold them.
TEST (PcmFileReader, ReadsLayoutsJucesReadersNeverTookAsTheirTwins)
{
    vzdtest::TempDir temp;
    juce::WavAudioFormat juceWav;
    juce::AiffAudioFormat juceAiff;
    WavFileFormat wav;
    AiffFileFormat aiff;

    const auto wavCase = [] (std::function<void (Wav&)> change) { Wav w; change (w); return w.file(); };
    const auto aiffCase = [] (std::function<void (Aiff&)> change) { Aiff a; change (a); return a.file(); };
    struct Case { const char* label; Bytes bytes, twin; bool isAiff; };
    const Case cases[] {
        { "WAV 24-bit in 4-byte slots, stereo, the sign above", wavCase ([] (Wav& w) { w.bits = 24; w.slots = 1; w.rate = 48000; }),
          wavCase ([] (Wav& w) { w.bits = 24; w.rate = 48000; }), false },
        { "WAV 24-bit in 4-byte slots, mono, anything above", wavCase ([] (Wav& w) { w.bits = 24; w.slots = 2; w.channels = 1; }),
          wavCase ([] (Wav& w) { w.bits = 24; w.channels = 1; }), false },
        { "WAV 24-bit in 4-byte slots, 6 channels", wavCase ([] (Wav& w) { w.bits = 24; w.slots = 2; w.channels = 6; }),
          wavCase ([] (Wav& w) { w.bits = 24; w.channels = 6; }), false },
        { "WAV 64-bit float stereo", wavCase ([] (Wav& w) { w.tag = 3; w.bits = 64; }),
          wavCase ([] (Wav& w) { w.tag = 3; w.bits = 32; w.narrowed = true; }), false },
        { "WAV extensible 64-bit float, 3 channels", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.subFormat = 3; w.bits = 64; w.channels = 3; }),
          wavCase ([] (Wav& w) { w.tag = 0xfffe; w.subFormat = 3; w.bits = 32; w.channels = 3; w.narrowed = true; }), false },
        { "RF64 64-bit float mono", wavCase ([] (Wav& w) { w.rf64 = true; w.tag = 3; w.bits = 64; w.channels = 1; }),
          wavCase ([] (Wav& w) { w.rf64 = true; w.tag = 3; w.bits = 32; w.channels = 1; w.narrowed = true; }), false },
        { "BW64 16-bit stereo", wavCase ([] (Wav& w) { w.rf64 = true; w.id = "BW64"; }), wavCase ([] (Wav& w) { w.rf64 = true; }), false },
        { "AIFC fl64 stereo", aiffCase ([] (Aiff& a) { a.compression = "fl64"; a.bits = 64; }),
          aiffCase ([] (Aiff& a) { a.compression = "fl32"; a.bits = 32; a.narrowed = true; }), true },
        { "AIFC FL64 mono", aiffCase ([] (Aiff& a) { a.compression = "FL64"; a.bits = 64; a.channels = 1; }),
          aiffCase ([] (Aiff& a) { a.compression = "FL32"; a.bits = 32; a.channels = 1; a.narrowed = true; }), true },
        { "WAV 20-bit in 3-byte containers, stereo", wavCase ([] (Wav& w) { w.bits = 24; w.bitsField = 20; }),
          wavCase ([] (Wav& w) { w.bits = 24; }), false },
        { "WAV 12-bit in 2-byte containers, 3 channels", wavCase ([] (Wav& w) { w.bitsField = 12; w.channels = 3; }),
          wavCase ([] (Wav& w) { w.channels = 3; }), false },
        { "WAV 18-bit in 3-byte containers, mono", wavCase ([] (Wav& w) { w.bits = 24; w.bitsField = 18; w.channels = 1; }),
          wavCase ([] (Wav& w) { w.bits = 24; w.channels = 1; }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp / (c.isAiff ? "case.aiff" : "case.wav");
        const auto twin = temp / (c.isAiff ? "twin.aiff" : "twin.wav");
        ASSERT_TRUE (c.bytes.writeTo (file));
        ASSERT_TRUE (c.twin.writeTo (twin));
        auto theirs = readerOf (c.isAiff ? (juce::AudioFormat&) juceAiff : juceWav, twin);
        auto ours = readerOf (c.isAiff ? (juce::AudioFormat&) aiff : wav, file);
        ASSERT_NE (theirs, nullptr);
        ASSERT_NE (ours, nullptr);
        expectSameReads (*theirs, *ours, false);
        EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);
    }
}

namespace
{
    // The file with what a tagger appends after its audio: an odd-length LIST of INFO, a "bext"
    // and an "id3 " chunk (WAV), or an "ID3 " chunk (AIFF), each whole (an odd one padded).
    Bytes withTags (Bytes file, bool aiff)
    {
        Bytes id3;
        id3.id ("ID3").raw ("\x04\x00\x00\x00\x00\x00\x09", 7).id ("TIT2").raw ("\x00\x00\x00\x05\x00\x00\x00" "Demo", 11);
        if (aiff)
            return file.aiffChunk ("ID3 ", id3);
        Bytes bext;
        bext.raw ("A take of the demo", 18);
        while (bext.size() < 602)
            bext.data.push_back (0);
        return file.riffChunk ("LIST", Bytes().id ("INFO").riffChunk ("INAM", Bytes().raw ("Demo", 5)))
                   .riffChunk ("bext", bext).riffChunk ("id3 ", id3);
    }
}

// A writer to a pipe cannot go back to the header to give the size of what it wrote: it leaves a
// stand-in there, and each of those read as a read error (an ffmpeg or espeak-ng WAV, a sox
// AIFF, GStreamer's WAV and AIFF) or as nothing at all. Each reads to its end now, as the same
// file with its sizes filled in reads through JUCE's reader; a size that is only a stand-in's
// when no chunk follows where it ends stands where one does. Chunks a tagger appends after such
// audio (they end where the file does) are no audio: they read as 15 to 17 frames of noise before.
TEST (PcmFileReader, SizesLeftByWritersToAPipeRunToTheEnd)
{
    vzdtest::TempDir temp;
    juce::WavAudioFormat juceWav;
    juce::AiffAudioFormat juceAiff;
    WavFileFormat wav;
    AiffFileFormat aiff;

    const auto wavCase = [] (std::function<void (Wav&)> change) { Wav w; change (w); return w.file(); };
    const auto aiffCase = [] (std::function<void (Aiff&)> change) { Aiff a; a.noAnnotation = true; change (a); return a.file(); };
    Wav threeChannels;
    threeChannels.tag = 0xfffe;
    threeChannels.bits = 24;
    threeChannels.channels = 3;
    Aiff plain;
    plain.noAnnotation = true;
    Aiff none = plain;
    none.compression = "NONE";

    struct Case { const char* label; Bytes bytes, whole; bool isAiff; };
    const Case cases[] {
        { "WAV of ffmpeg: 0xFFFFFFFF", wavCase ([] (Wav& w) { w.dataSize = w.riffSize = 0xffffffff; }), Wav().file(), false },
        { "WAV of lame's decoder: 0x7FFFFFFF", wavCase ([] (Wav& w) { w.dataSize = 0x7fffffff; w.riffSize = 0x80000023; }), Wav().file(), false },
        { "WAV of arecord: 0x80000000", wavCase ([] (Wav& w) { w.dataSize = 0x80000000; w.riffSize = 0x80000024; }), Wav().file(), false },
        { "WAV of sox and espeak-ng: the frames of 0x7FFFF000 bytes", wavCase ([] (Wav& w) { w.dataSize = 0x7ffff000; w.riffSize = 0x7ffff024; }), Wav().file(), false },
        { "WAV of sox, frames of 9 bytes", wavCase ([] (Wav& w) { w = Wav(); w.tag = 0xfffe; w.bits = 24; w.channels = 3; w.dataSize = 0x7fffefff; }), threeChannels.file(), false },
        { "WAV never filled in: 0", wavCase ([] (Wav& w) { w.dataSize = w.riffSize = 0; }), Wav().file(), false },
        { "RF64 of ffmpeg: 0 in its ds64", wavCase ([] (Wav& w) { w.rf64 = true; w.dataSize = w.riffSize = 0; }), wavCase ([] (Wav& w) { w.rf64 = true; }), false },
        { "AIFF of sox: the frames of 0x7F000000 bytes", aiffCase ([] (Aiff& a) { a.formSize = 0x7f00004e; a.declaredFrames = 0x1fc00000; a.soundSize = 0x7f000008; }),
          plain.file(), true },
        { "AIFC of sox", aiffCase ([] (Aiff& a) { a.compression = "NONE"; a.formSize = 0x7f00004e; a.declaredFrames = 0x1fc00000; a.soundSize = 0x7f000008; }),
          none.file(), true },
        { "AIFF of ffmpeg: 0", aiffCase ([] (Aiff& a) { a.formSize = a.declaredFrames = a.soundSize = 0; }), plain.file(), true },
        { "WAV of GStreamer: 0x7FFF0000, an empty list after the data", wavCase ([] (Wav& w) { w.dataSize = 0x7fff0000; w.riffSize = 0x7fff0024; w.listAfterData = true; }),
          wavCase ([] (Wav& w) { w.listAfterData = true; }), false },
        { "AIFF of GStreamer: the frames of 0x7FFF0000 bytes", aiffCase ([] (Aiff& a) { a.formSize = 0x7fff002e; a.declaredFrames = 0x7fff0000 / 4; a.soundSize = 0x7fff0008; }),
          plain.file(), true },
        { "WAV of ffmpeg, then a tagger's LIST, bext and id3 chunks", withTags (wavCase ([] (Wav& w) { w.dataSize = w.riffSize = 0xffffffff; }), false),
          Wav().file(), false },
        { "WAV of arecord, 8-bit mono of odd length, then a tagger's chunks", withTags (wavCase ([] (Wav& w) { w.bits = 8; w.channels = 1; w.frames = 301; w.dataSize = 0x80000000; }), false),
          wavCase ([] (Wav& w) { w.bits = 8; w.channels = 1; w.frames = 301; }), false },
        { "AIFF of sox, then a tagger's ID3 chunk", withTags (aiffCase ([] (Aiff& a) { a.formSize = 0x7f00004e; a.declaredFrames = 0x1fc00000; a.soundSize = 0x7f000008; }), true),
          plain.file(), true },
        { "AIFF of ffmpeg, then a tagger's chunks", withTags (aiffCase ([] (Aiff& a) { a.formSize = a.declaredFrames = a.soundSize = 0; }), true),
          plain.file(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp / (c.isAiff ? "piped.aiff" : "piped.wav");
        const auto whole = temp / (c.isAiff ? "whole.aiff" : "whole.wav");
        ASSERT_TRUE (c.bytes.writeTo (file));
        ASSERT_TRUE (c.whole.writeTo (whole));
        auto theirs = readerOf (c.isAiff ? (juce::AudioFormat&) juceAiff : juceWav, whole);
        auto ours = readerOf (c.isAiff ? (juce::AudioFormat&) aiff : wav, file);
        ASSERT_NE (theirs, nullptr);
        ASSERT_NE (ours, nullptr);
        expectSameReads (*theirs, *ours);
        EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);
    }

    // an empty data chunk and a list after it: the list is no audio
    Wav empty;
    empty.frames = 0;
    empty.listAfterData = true;
    ASSERT_TRUE (empty.file().writeTo (temp / "empty.wav"));
    auto reader = readerOf (wav, temp / "empty.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);

    // a size that is a stand-in's but that of the whole data, a list after it: read as it says
    // (a sparse file of 2 GiB)
    auto header = Wav().file();
    header.data.resize (44);
    const juce::uint32 dataSize = 0x7ffff000;
    const Bytes list = Bytes().riffChunk ("LIST", Bytes().id ("INFO").riffChunk ("INAM", Bytes().raw ("take", 5)));
    for (int k = 0; k < 4; ++k)
    {
        header.data[40 + (size_t) k] = (juce::uint8) (dataSize >> (8 * k));
        header.data[4 + (size_t) k] = (juce::uint8) ((36 + dataSize + list.size()) >> (8 * k));
    }
    {
        juce::FileOutputStream out (temp / "full.wav");
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.write (header.data.data(), header.size()));
        ASSERT_TRUE (out.setPosition (44 + (juce::int64) dataSize));
        ASSERT_TRUE (out.write (list.data.data(), list.size()));
    }
    reader = readerOf (wav, temp / "full.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, dataSize / 4);
}

// A plain WAV holds at most 4 GiB: sox writes the audio of a longer one all the same, its 32-bit
// sizes wrapped, and 4 h of audio read as the 87 s those sizes come to, without a word. The data
// runs to the end of the file now when it is the last chunk: the file here is sparse, its sizes
// those of 1000 frames, its audio 2^30 frames more; the samples at its end read as written, and
// an import fills the tape, saying the file was longer.
TEST (PcmFileReader, AWavOver4GiBWhoseSizesWrappedReadsToItsEnd)
{
    vzdtest::TempDir temp;
    Wav head;
    head.frames = 1000;
    const auto bytes = head.file();   // 16-bit stereo: 4000 bytes of audio after 44 of header
    ASSERT_EQ (bytes.size(), 44u + 4000u);
    const auto file = temp / "wrapped.wav";
    const juce::int64 size = 44 + ((juce::int64) 1 << 32) + 4000;
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.write (bytes.data.data(), bytes.size()));
        ASSERT_TRUE (out.setPosition (size - 4000));
        ASSERT_TRUE (out.write (bytes.data.data() + 44, 4000));   // the same 1000 frames again, at the end
        out.flush();
    }
    ASSERT_EQ (file.getSize(), size);

    WavFileFormat wav;
    auto reader = readerOf (wav, file);
    ASSERT_NE (reader, nullptr);
    const juce::int64 frames = (((juce::int64) 1 << 32) + 4000) / 4;
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);

    juce::AudioBuffer<float> first (2, 1000), last (2, 1000), hole (2, 1000);
    ASSERT_TRUE (reader->read (&first, 0, 1000, 0, true, true));
    ASSERT_TRUE (reader->read (&last, 0, 1000, frames - 1000, true, true));
    ASSERT_TRUE (reader->read (&hole, 0, 1000, frames / 2, true, true));
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (first.getReadPointer (c), last.getReadPointer (c), 1000 * sizeof (float)), 0);
    EXPECT_GT (first.getMagnitude (0, 1000), 0.0f);
    EXPECT_EQ (hole.getMagnitude (0, 1000), 0.0f);
    reader.reset();

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 44100;
    engine.tapeMinutes = 1;
    juce::String error, status;
    engine.onStatus = [&] (const juce::String& s) { status = s; };
    ASSERT_TRUE (engine.importFile (0, file, error)) << error;
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 44100 * 60);
    EXPECT_EQ (status, "Imported the first 1 min of wrapped.wav (tape length).");
}

// Chunk orders JUCE's readers got wrong: a WAV whose data comes before its format read as empty,
// and JUCE's AIFF reader took the frame size of an AIFF whose sound data comes first from memory
// it never set. Both read the same samples as the file in the usual order.
TEST (PcmFileReader, SoundDataBeforeTheFormatReadsAsInTheUsualOrder)
{
    vzdtest::TempDir temp;
    WavFileFormat wav;
    AiffFileFormat aiff;

    Wav usualWav, earlyWav;
    earlyWav.dataBeforeFormat = true;
    Aiff usualAiff, earlyAiff;
    earlyAiff.soundBeforeCommon = true;
    struct Case { const char* label; Bytes usual, early; juce::AudioFormat& format; };
    for (const auto& c : { Case { "WAV", usualWav.file(), earlyWav.file(), wav }, Case { "AIFF", usualAiff.file(), earlyAiff.file(), aiff } })
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (c.usual.writeTo (temp / "usual"));
        ASSERT_TRUE (c.early.writeTo (temp / "early"));
        auto usual = readerOf (c.format, temp / "usual");
        auto early = readerOf (c.format, temp / "early");
        ASSERT_NE (usual, nullptr);
        ASSERT_NE (early, nullptr);
        expectSameReads (*usual, *early);
    }
}

// What the readers refuse: what JUCE's refused too (64-bit integers, compressions it had no
// decoder for, no channels, a rate of 0, RF64 without its sizes); a block align that is neither
// the samples packed nor 24-bit samples in 4-byte slots (the frame is the block align: read by
// the bit depth alone, such a file read as noise); a format without a bit depth
// whose byte rate makes no frame of whole samples (one below zero made the depth's sum overflow;
// found by fuzzing); what JUCE's took but read as garbage or never wrote into the caller's buffer
// (float samples that are not 32 bits, depths that are not whole bytes); channel counts JUCE's
// read as negative; and a file with two format or two sound data chunks (JUCE's took its length
// from one and its samples by the other). Opening such a file says what it is and why it is refused.
TEST (PcmFileReader, RefusesWhatItCannotReadAsTheHeaderSays)
{
    vzdtest::TempDir temp;
    WavFileFormat wav;
    AiffFileFormat aiff;

    const auto wavCase = [] (std::function<void (Wav&)> change) { Wav w; change (w); return w.file(); };
    const auto aiffCase = [] (std::function<void (Aiff&)> change) { Aiff a; change (a); return a.file(); };
    const auto twice = [] (Bytes file, const char* fourCC, bool isAiff)
    {
        // the file with the named chunk repeated at its end
        for (size_t i = 12; i + 8 <= file.size();)
        {
            const auto* p = file.data.data() + i;
            const auto size = isAiff ? juce::ByteOrder::bigEndianInt (p + 4) : juce::ByteOrder::littleEndianInt (p + 4);
            const size_t whole = 8 + size + (size & 1);
            if (std::memcmp (p, fourCC, 4) == 0)
            {
                Bytes copy;
                copy.raw (p, whole);
                file.add (copy);
                const auto formSize = (juce::uint32) file.size() - 8;
                for (int k = 0; k < 4; ++k)
                    file.data[4 + (size_t) k] = (juce::uint8) (formSize >> (isAiff ? 24 - 8 * k : 8 * k));
                break;
            }
            i += whole;
        }
        return file;
    };

    // what follows the file's name in the message that refuses it
    const juce::String unreadable = ", which this program can't read.";
    const juce::String damagedFrame = " file whose frame size does not fit its samples: its header is damaged.";
    struct Case { const char* label; Bytes bytes; bool isAiff; juce::String refusal; };
    const Case cases[] {
        { "WAV 64-bit PCM", wavCase ([] (Wav& w) { w.bits = 64; }), false, " is a WAV file of 64-bit samples" + unreadable },
        { "WAV 16-bit stereo in a block align of 6", wavCase ([] (Wav& w) { w.blockAlign = 6; }), false, " is a WAV" + damagedFrame },
        { "WAV 16-bit stereo in a block align of 0", wavCase ([] (Wav& w) { w.blockAlign = 0; }), false, " is a WAV" + damagedFrame },
        { "WAV 16-bit stereo in 4-byte slots", wavCase ([] (Wav& w) { w.blockAlign = 8; }), false, " is a WAV" + damagedFrame },
        { "WAV extensible 24-bit in 4-byte slots (its slots are its bit depth)", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.bits = 24; w.slots = 2; }), false, " is a WAV" + damagedFrame },
        { "WAV 14-byte format whose block align is not its byte rate's frame", wavCase ([] (Wav& w) { w.formatLength = 14; w.blockAlign = 6; }), false, " is a WAV" + damagedFrame },
        { "WAV 16-bit float", wavCase ([] (Wav& w) { w.tag = 3; w.bits = 16; }), false, " is a WAV file of 16-bit float samples" + unreadable },
        { "WAV 12-bit PCM packed", wavCase ([] (Wav& w) { w.bits = 12; w.channels = 4; }), false, " is a WAV" + damagedFrame },
        { "WAV extensible of the ADPCM subformat", wavCase ([] (Wav& w) { w.tag = 0xfffe; w.subFormat = 2; }), false,
          " is a WAV file of ADPCM audio, which this program can't read" + dash() + "convert it to PCM." },
        { "WAV A-law", wavCase ([] (Wav& w) { w.tag = 6; w.bits = 8; }), false,
          " is a WAV file of A-law audio, which this program can't read" + dash() + "convert it to PCM." },
        { "WAV of no channels", wavCase ([] (Wav& w) { w.channels = 0; }), false, " has no audio channels." },
        { "WAV of 32768 channels", wavCase ([] (Wav& w) { w.channels = 32768; w.frames = 1; }), false, " is a WAV file of 32768 channels" + unreadable },
        { "WAV at 0 Hz", wavCase ([] (Wav& w) { w.rate = 0; }), false, " has a sample rate no audio file uses (0 Hz)." },
        { "WAV of no bit depth, at 3 Hz, and a byte rate below zero", wavCase ([] (Wav& w) { w.bitsField = 0xb7b7; w.rate = 3; w.byteRate = 0xb7b7b700; }), false, " is a WAV" + damagedFrame },
        { "WAV of no bit depth and a byte rate of 5 bytes a stereo frame", wavCase ([] (Wav& w) { w.formatLength = 14; w.byteRate = 5 * 44100; }), false, " is a WAV" + damagedFrame },
        { "WAV with two format chunks", twice (Wav().file(), "fmt ", false), false, " is a WAV file with two format chunks: which of them describes the audio can't be told." },
        { "WAV with two data chunks", twice (Wav().file(), "data", false), false, " is a WAV file with two sound data chunks: which of them holds the audio can't be told." },
        { "AIFF 12-bit", aiffCase ([] (Aiff& a) { a.bits = 12; }), true, " is an AIFF file of 12-bit samples" + unreadable },
        { "AIFF of 32768 channels", aiffCase ([] (Aiff& a) { a.channels = 32768; a.frames = 1; }), true, " is an AIFF file of 32768 channels" + unreadable },
        { "AIFF at 1 Hz", aiffCase ([] (Aiff& a) { a.rate = 1; }), true, " has a sample rate no audio file uses (1 Hz)." },
        { "AIFC fl64 of 32 bits", aiffCase ([] (Aiff& a) { a.compression = "fl64"; a.bits = 32; }), true, " is an AIFF" + damagedFrame },
        { "AIFF 64-bit PCM", aiffCase ([] (Aiff& a) { a.bits = 64; }), true, " is an AIFF file of 64-bit samples" + unreadable },
        { "AIFC fl32 of 16 bits", aiffCase ([] (Aiff& a) { a.compression = "fl32"; }), true, " is an AIFF" + damagedFrame },
        { "AIFC ulaw", aiffCase ([] (Aiff& a) { a.compression = "ulaw"; a.bits = 8; }), true,
          " is an AIFF file of u-law audio, which this program can't read" + dash() + "convert it to PCM." },
        { "AIFF with two common chunks", twice (Aiff().file(), "COMM", true), true, " is an AIFF file with two format chunks: which of them describes the audio can't be told." },
        { "AIFF with two sound chunks", twice (Aiff().file(), "SSND", true), true, " is an AIFF file with two sound data chunks: which of them holds the audio can't be told." },
    };

    Bytes noSizes = Wav().file();
    std::memcpy (noSizes.data.data(), "RF64", 4);   // no "ds64" chunk after the header

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp / (c.isAiff ? "refused.aiff" : "refused.wav");
        ASSERT_TRUE (c.bytes.writeTo (file));
        EXPECT_EQ (readerOf (c.isAiff ? (juce::AudioFormat&) aiff : wav, file), nullptr);

        juce::String error;
        EXPECT_EQ (openAudioReader (file, 48000, error), nullptr);
        EXPECT_EQ (error, file.getFileName() + c.refusal);
        EXPECT_EQ (checkAudioFileLayout (file), AudioFileLayout::fine);
    }
    ASSERT_TRUE (noSizes.writeTo (temp / "no-sizes.wav"));
    EXPECT_EQ (readerOf (wav, temp / "no-sizes.wav"), nullptr);
}

// The cut-short check reads the layout the readers go by: a file whose sound data ends before the
// frames its header declares is cut short, in each format; one whose audio is all there is fine,
// also without the pad byte after odd-length data; a file without sound data declares none (WAV)
// or declares frames the file never holds (AIFF).
TEST (PcmFileReader, TheCutShortCheckGoesByTheReadersLayout)
{
    vzdtest::TempDir temp;
    const auto cut = [] (Bytes b, size_t n) { b.data.resize (b.size() - n); return b; };
    Wav odd;
    odd.bits = 8;
    odd.channels = 1;
    odd.frames = 301;
    Wav rf64;
    rf64.rf64 = true;
    Aiff noSound;
    noSound.noSound = true;

    struct Case { const char* label; Bytes bytes; const char* name; AudioFileLayout expected; };
    const Case cases[] {
        { "WAV whole", Wav().file(), "a.wav", AudioFileLayout::fine },
        { "WAV a byte short", cut (Wav().file(), 1), "a.wav", AudioFileLayout::cutShort },
        { "WAV odd data without its pad byte", cut (odd.file(), 1), "a.wav", AudioFileLayout::fine },
        { "WAV odd data a frame short", cut (odd.file(), 2), "a.wav", AudioFileLayout::cutShort },
        { "RF64 whole", rf64.file(), "a.wav", AudioFileLayout::fine },
        { "RF64 a frame short", cut (rf64.file(), 4), "a.wav", AudioFileLayout::cutShort },
        { "WAV without data", Bytes().id ("RIFF").le32 (28).id ("WAVE").riffChunk ("fmt ", Wav().format()), "a.wav", AudioFileLayout::fine },
        { "AIFF whole", Aiff().file(), "a.aiff", AudioFileLayout::fine },
        { "AIFF short of its last frame", cut (Aiff().file(), 18 + 1), "a.aiff", AudioFileLayout::cutShort },
        { "AIFF without sound data, declaring frames", noSound.file(), "a.aiff", AudioFileLayout::cutShort },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp / c.name;
        ASSERT_TRUE (c.bytes.writeTo (file));
        EXPECT_EQ (checkAudioFileLayout (file), c.expected);
    }
}
