#include "engine/PcmFileLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;
    using juce::uint16;
    using juce::uint32;
    using juce::uint64;

    // Bytes of the file at any position, through a page read at once: walking a file of many
    // small chunks reads it once, not a header at a time.
    class FileBytes
    {
    public:
        FileBytes (juce::InputStream& s, int64 totalSize) : size (totalSize), stream (s) {}

        // False when the n bytes at pos are not all in the file, or a read of them failed (the
        // stream reads on through short counts: fewer bytes than asked for is the end or a failure).
        bool read (int64 pos, void* dest, int n)
        {
            if (pos < 0 || n < 0 || n > pageSize || pos > size - n)
                return false;
            if (pos < pageStart || pos + n > pageStart + pageFill)
            {
                pageStart = pos;
                pageFill = 0;
                if (! stream.setPosition (pos))
                    return false;
                pageFill = juce::jmax (0, stream.read (page, (int) juce::jmin ((int64) pageSize, size - pos)));
                if (n > pageFill)
                    return false;
            }
            std::memcpy (dest, page + (pos - pageStart), (size_t) n);
            return true;
        }

        const int64 size;

    private:
        static constexpr int pageSize = 4096;
        juce::InputStream& stream;
        char page[pageSize];
        int64 pageStart = 0;
        int pageFill = 0;
    };

    uint16 le16 (const uint8* p) { return (uint16) (p[0] | (p[1] << 8)); }
    uint32 le32 (const uint8* p) { return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24); }
    uint64 le64 (const uint8* p) { return (uint64) le32 (p) | ((uint64) le32 (p + 4) << 32); }
    uint16 be16 (const uint8* p) { return (uint16) ((p[0] << 8) | p[1]); }
    uint32 be32 (const uint8* p) { return ((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | (uint32) p[3]; }

    bool is (const uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

    // The position after a chunk body of the given size starting at body, or past the file's
    // end when the chunk ends beyond it (no sum here can overflow).
    int64 after (int64 body, uint64 bodySize, int64 fileSize, bool pad)
    {
        if (body > fileSize || bodySize > (uint64) (fileSize - body))
            return fileSize + 1;
        const auto end = body + (int64) bodySize;
        return pad ? end + (end & 1) : end;
    }

    bool takesBits (int bits, bool isFloat) { return isFloat ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32; }

    // Whether the 8 bytes at pos start a chunk: an id of four printable characters and a body that
    // ends within the file (the pad byte after the last chunk may be missing). Sound data that
    // runs on where its size says it ends reads as none: a frame of audio is rarely four
    // characters, and more rarely still a length the file holds.
    bool chunkAt (FileBytes& bytes, int64 pos, bool bigEndian)
    {
        uint8 h[8];
        if (! bytes.read (pos, h, 8))
            return false;
        for (int i = 0; i < 4; ++i)
            if (h[i] < 0x20 || h[i] > 0x7e)
                return false;
        return after (pos + 8, bigEndian ? be32 (h + 4) : le32 (h + 4), bytes.size, false) <= bytes.size;
    }

    // Sizes of sound data that stand in for a size the writer never knew: writing to a pipe, it
    // cannot go back to the header once the audio is done. 0xFFFFFFFF is the usual one (ffmpeg);
    // 0 is what a writer leaves that meant to come back (ffmpeg's AIFF); lame's decoder writes
    // 0x7FFFFFFF, arecord 0x80000000, GStreamer 0x7FFF0000 (WAV) and 0x7FFF0008 (AIFF, whose
    // sound data chunk holds 8 bytes before the frames), and sox (and espeak-ng, which does as sox
    // does) the whole frames in 0x7FFFF000 bytes (WAV) or in 0x7F000000 bytes (AIFF). frameBytes
    // is 0 when the format is not known yet.
    bool isStandInSize (uint64 size, int frameBytes, bool aiff)
    {
        if (size == 0 || size == 0xffffffffu)
            return true;
        if (aiff)
            return size == 0x7fff0008u || (frameBytes > 0 && size == (uint64) (0x7f000000 / frameBytes * frameBytes) + 8);
        return size == 0x7fffffffu || size == 0x80000000u || size == 0x7fff0000u
            || (frameBytes > 0 && size == (uint64) (0x7ffff000 / frameBytes * frameBytes));
    }

    // Whether the bytes at h (available of them in hand) start a chunk a tagger appends that says
    // what it is right after its length: a LIST of INFO or of adtl, an ID3 tag in an "id3 " or
    // "ID3 " chunk. Eight bytes of audio are never taken for one.
    bool isMarkedTagChunk (const uint8* h, int available)
    {
        if (available < 12)
            return false;
        if (is (h, "LIST"))
            return is (h + 8, "INFO") || is (h + 8, "adtl");
        return (is (h, "id3 ") || is (h, "ID3 ")) && std::memcmp (h + 8, "ID3", 3) == 0;
    }

    // Where the chunks begin that end exactly at the file's end, for sound data that runs to the
    // end by a size its writer never knew: a tagger appends its chunks there (LIST, "id3 ",
    // "bext"), and they are no audio. Each chunk is an id of four printable characters, a length,
    // that many bytes and a pad byte to an even length (which the last one may lack); the last
    // may be cut short (a copy that did not finish) when it says it is a tagger's
    // (isMarkedTagChunk). The earliest start at or after `from` from which such chunks follow one
    // another to the end is given, the file's size when none ends there. Only the last tailBytes
    // of the file are looked at, read once from the end backwards: what a tagger appends is
    // smaller, and the rest of the audio is never read here.
    int64 chunksAtTheEnd (juce::InputStream& stream, int64 from, int64 fileSize, bool bigEndian)
    {
        constexpr int64 tailBytes = 4 << 20;
        constexpr int blockBytes = 65536;
        const auto first = juce::jmax (from, fileSize - tailBytes);
        if (fileSize - first < 8)
            return fileSize;

        // starts of chunk runs that reach the end, the latest first (each found is earlier)
        std::vector<int64> starts { fileSize };
        const auto startsARun = [&starts] (int64 pos)
        {
            return std::binary_search (starts.rbegin(), starts.rend(), pos);
        };

        // a block and the 11 bytes after it (from the block read before), so that every header
        // starting in the block is whole, with what a tagger's chunk says it is
        constexpr int carriedBytes = 11;
        std::vector<uint8> window ((size_t) blockBytes + carriedBytes);
        int64 blockEnd = fileSize;
        int carried = 0;
        while (blockEnd > first)
        {
            const auto blockStart = juce::jmax (first, blockEnd - blockBytes);
            const int n = (int) (blockEnd - blockStart);
            std::memmove (window.data() + n, window.data(), (size_t) carried);
            if (! stream.setPosition (blockStart) || stream.read (window.data(), n) != n)
                return fileSize;
            const int held = n + carried;
            for (int i = juce::jmin (n - 1, held - 8); i >= 0; --i)
            {
                const uint8* h = window.data() + i;
                if (h[0] < 0x20 || h[0] > 0x7e || h[1] < 0x20 || h[1] > 0x7e || h[2] < 0x20 || h[2] > 0x7e || h[3] < 0x20 || h[3] > 0x7e)
                    continue;
                const int64 pos = blockStart + i;
                const auto size = (int64) (bigEndian ? be32 (h + 4) : le32 (h + 4));
                if (size > fileSize - pos - 8)
                {
                    if (isMarkedTagChunk (h, held - i))
                        starts.push_back (pos);   // cut short: it reaches the end
                    continue;
                }
                const auto end = pos + 8 + size;
                if (startsARun (end) || ((size & 1) != 0 && startsARun (end + 1)))
                    starts.push_back (pos);
            }
            carried = juce::jmin (carriedBytes, n);
            blockEnd = blockStart;
        }
        return starts.back();
    }

    // Where sound data that runs to the end by a size its writer never knew ends: before the
    // chunks a tagger appended (chunksAtTheEnd). Data of an odd length has a pad byte (a zero)
    // before them, which frames of one byte would take for a sample: an unsigned 8-bit WAV
    // sample of -1, a click.
    int64 endOfOpenSoundData (juce::InputStream& stream, int64 from, int64 fileSize, bool bigEndian, int frameBytes)
    {
        const auto end = chunksAtTheEnd (stream, from, fileSize, bigEndian);
        uint8 pad = 1;
        if (end < fileSize && frameBytes == 1 && end - 1 > from && (end & 1) == 0
            && stream.setPosition (end - 1) && stream.read (&pad, 1) == 1 && pad == 0)
            return end - 1;
        return end;
    }

    bool takesChannels (int channels) { return channels >= 1 && channels <= 32767; }

    //==========================================================================
    struct WavFormat
    {
        int channels = 0, bits = 0, bytesPerFrame = 0;
        bool isFloat = false, in4ByteSlots = false;
        double rate = 0;
        int tag = 0;
        PcmFileLayout::Refusal refusal = PcmFileLayout::Refusal::none;
    };

    // The "fmt " chunk of size bytes at body.
    PcmFileLayout::Kind readWavFormat (FileBytes& bytes, int64 body, uint32 size, WavFormat& format)
    {
        using Kind = PcmFileLayout::Kind;
        using Refusal = PcmFileLayout::Refusal;
        const auto refuse = [&format] (Refusal why)
        {
            format.refusal = why;
            return Kind::refused;
        };

        uint8 f[40] {};
        if (size < 14 || ! bytes.read (body, f, (int) juce::jmin ((uint32) sizeof (f), size)))
            return refuse (Refusal::shortFormat);

        const auto tag = le16 (f);
        format.tag = tag;
        for (uint16 ogg : { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 })   // Ogg Vorbis modes 1 to 3, and "plus"
            if (tag == ogg)
                return Kind::oggVorbis;

        if (tag == 3)
            format.isFloat = true;
        else if (tag == 0xfffe)   // WAVE_FORMAT_EXTENSIBLE: its subformat at byte 24 (the channel mask is not looked at)
        {
            if (size < 40)
                return refuse (Refusal::shortFormat);
            static const uint8 guidTail[] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            static const uint8 ambisonicTail[] { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
            const auto sub = le32 (f + 24);
            const bool standard = std::memcmp (f + 26, guidTail, sizeof (guidTail)) == 0;
            format.tag = standard && sub <= 0xffff ? (int) sub : 0xfffe;
            if (standard && sub == 3)
                format.isFloat = true;
            else if (! (sub == 1 && (standard || std::memcmp (f + 28, ambisonicTail, sizeof (ambisonicTail)) == 0)))
                return refuse (Refusal::encoding);
        }
        else if (tag != 1)
            return refuse (Refusal::encoding);

        format.channels = (int16_t) le16 (f + 2);
        const auto rate = (int32_t) le32 (f + 4);
        const auto byteRate = (int32_t) le32 (f + 8);
        const int blockAlign = le16 (f + 12);
        format.rate = le32 (f + 4);   // a count without a sign, as a message gives it
        if (! takesChannels (format.channels))
        {
            format.channels = le16 (f + 2);   // as many as the header says, for the message
            return refuse (Refusal::channelCount);
        }
        if (rate <= 0)
            return refuse (Refusal::sampleRate);

        // The block align is the frame; a 16-bit field, it holds a frame of more than 65535 bytes
        // (a file of thousands of channels) only in its low 16 bits.
        const auto isBlockAlign = [blockAlign] (int frameBytes) { return (frameBytes & 0xffff) == blockAlign; };

        // A chunk without the bit depth (the 14-byte format of old files) or one giving more
        // than 64 bits: the frame follows from the byte rate.
        const int declaredBits = size >= 16 ? (int16_t) le16 (f + 14) : -1;
        if (declaredBits > 64 || declaredBits < 0)
        {
            const auto frameBytes = byteRate / rate;
            if (frameBytes <= 0 || frameBytes > 4 * format.channels || ! isBlockAlign (frameBytes))
                return refuse (Refusal::frameSize);   // no frame of whole samples of at most 32 bits, or two frames
            format.bytesPerFrame = frameBytes;
            format.bits = 8 * format.bytesPerFrame / format.channels;
            if (format.bytesPerFrame != format.channels * (format.bits / 8))
                return refuse (Refusal::frameSize);
        }
        else
        {
            // The samples packed, or (plain PCM only: the extensible format's bit depth is the
            // slot's) 24-bit samples in 4-byte slots, as ALSA's S24_LE holds them, or integer
            // samples of a depth that is no whole number of bytes in the bytes that hold them
            // (12 bits in 2, 20 in 3): their valid bits are left-justified there, the rest zero,
            // and they are read as samples of that many bytes.
            format.bits = declaredBits;
            const int packed = format.channels * (format.bits / 8);
            const int bytesHolding = (format.bits + 7) / 8;
            if (format.bits % 8 == 0 && isBlockAlign (packed))
                format.bytesPerFrame = packed;
            else if (tag == 1 && format.bits == 24 && isBlockAlign (4 * format.channels))
            {
                format.bytesPerFrame = 4 * format.channels;
                format.in4ByteSlots = true;
            }
            else if (format.bits % 8 != 0 && ! format.isFloat && isBlockAlign (format.channels * bytesHolding))
            {
                format.bits = 8 * bytesHolding;
                format.bytesPerFrame = format.channels * bytesHolding;
            }
            else
                return refuse (takesBits (format.bits, format.isFloat) || (format.bits % 8 != 0 && ! format.isFloat)
                                   ? Refusal::frameSize : Refusal::sampleDepth);
        }
        if (! takesBits (format.bits, format.isFloat))
            return refuse (Refusal::sampleDepth);
        return Kind::pcm;
    }
}

int64 PcmFileLayout::heldSamples() const
{
    if (bytesPerFrame <= 0 || dataStart >= fileSize)
        return 0;
    return (fileSize - dataStart) / bytesPerFrame;
}

PcmFileLayout::Kind readWavLayout (juce::InputStream& stream, PcmFileLayout& layout)
{
    using Kind = PcmFileLayout::Kind;
    layout = {};
    const auto fileSize = stream.getTotalLength();
    if (fileSize < 12)
        return Kind::notThisKind;
    FileBytes bytes (stream, fileSize);

    uint8 h[12];
    if (! bytes.read (0, h, 12))
        return Kind::notThisKind;
    const bool rf64 = is (h, "RF64") || is (h, "BW64");   // BW64: RF64's layout under another name
    if (! (rf64 || is (h, "RIFF")) || ! is (h + 8, "WAVE"))
        return Kind::notThisKind;

    // Chunks are looked for up to the end of the RIFF chunk (or the file, when that comes first);
    // a RIFF size too small to hold even "WAVE" was never filled in: the file's end then.
    uint64 riffEnd = le32 (h + 4) < 4 ? std::numeric_limits<uint64>::max() : 8 + (uint64) le32 (h + 4);
    int64 pos = 12;
    int64 rf64DataSize = 0;
    if (rf64)
    {
        // the real sizes are in a "ds64" chunk that comes first
        uint8 ds64[8 + 16];
        if (! bytes.read (12, ds64, (int) sizeof (ds64)) || ! is (ds64, "ds64") || le32 (ds64 + 4) < 28)
        {
            layout.refusal = PcmFileLayout::Refusal::noDs64;
            return Kind::refused;
        }
        const auto riffSize = le64 (ds64 + 8);
        riffEnd = riffSize < 4 || riffSize > std::numeric_limits<uint64>::max() - 8 ? std::numeric_limits<uint64>::max() : riffSize + 8;
        rf64DataSize = (int64) le64 (ds64 + 16);
        pos = after (20, le32 (ds64 + 4), fileSize, true);
    }

    WavFormat format;
    bool haveFormat = false, haveData = false;
    int64 dataStart = fileSize, dataSize = 0;
    uint8 header[8];
    while ((uint64) pos < riffEnd && bytes.read (pos, header, 8))
    {
        const auto size = le32 (header + 4);
        const int64 body = pos + 8;
        uint64 bodySize = size;

        if (is (header, "fmt "))
        {
            if (haveFormat)
            {
                layout.refusal = PcmFileLayout::Refusal::twoFormats;
                return Kind::refused;
            }
            haveFormat = true;
            const auto kind = readWavFormat (bytes, body, size, format);
            if (kind != Kind::pcm)
            {
                layout.refusal = format.refusal;
                layout.formatTag = format.tag;
                layout.numChannels = format.channels;
                layout.sampleRate = format.rate;
                layout.bitsPerSample = format.bits;
                layout.isFloat = format.isFloat;
                return kind;
            }
        }
        else if (is (header, "data"))
        {
            if (haveData)
            {
                layout.refusal = PcmFileLayout::Refusal::twoSoundData;
                return Kind::refused;
            }
            haveData = true;
            dataStart = body;
            const uint64 declared = rf64 ? (uint64) juce::jmax ((int64) 0, rf64DataSize) : size;
            const int64 declaredEnd = after (body, declared, fileSize, true);
            const uint64 held = (uint64) (fileSize - body);

            // A size its writer never knew, with no chunk where it says the data ends: the data
            // runs to the file's end, or to the chunks a tagger appended there.
            if (isStandInSize (declared, haveFormat ? format.bytesPerFrame : 0, false) && ! chunkAt (bytes, declaredEnd, false))
            {
                dataSize = endOfOpenSoundData (stream, body, fileSize, false, haveFormat ? format.bytesPerFrame : 0) - body;
                break;
            }
            // A plain RIFF holds at most 4 GiB: a file that holds more after its last chunk's
            // start had that chunk's size wrapped (sox writes such files). Its data is the
            // longest the file holds of the lengths that wrap to the size given.
            if (! rf64 && held >= declared && held - declared >= ((uint64) 1 << 32) && ! chunkAt (bytes, declaredEnd, false))
            {
                dataSize = (int64) (declared + ((held - declared) >> 32 << 32));
                break;
            }

            dataSize = (int64) declared;
            if (rf64 && rf64DataSize > 0)
                bodySize = (uint64) rf64DataSize;
        }
        pos = after (body, bodySize, fileSize, true);
    }

    if (! haveFormat)
    {
        layout.refusal = PcmFileLayout::Refusal::noFormat;
        return Kind::refused;
    }

    layout.formatTag = format.tag;
    layout.hasSoundData = haveData;
    layout.formEnd = (int64) juce::jmin (riffEnd, (uint64) fileSize);
    layout.numChannels = format.channels;
    layout.bitsPerSample = format.bits;
    layout.bytesPerFrame = format.bytesPerFrame;
    layout.in4ByteSlots = format.in4ByteSlots;
    layout.isFloat = format.isFloat;
    layout.littleEndian = true;
    layout.unsignedBytes = format.bits == 8;
    layout.sampleRate = format.rate;
    layout.dataStart = dataStart;
    layout.lengthInSamples = dataSize / format.bytesPerFrame;
    layout.fileSize = fileSize;
    return Kind::pcm;
}

PcmFileLayout::Kind readAiffLayout (juce::InputStream& stream, PcmFileLayout& layout)
{
    using Kind = PcmFileLayout::Kind;
    layout = {};
    const auto fileSize = stream.getTotalLength();
    if (fileSize < 12)
        return Kind::notThisKind;
    FileBytes bytes (stream, fileSize);

    uint8 h[12];
    if (! bytes.read (0, h, 12) || ! is (h, "FORM") || ! (is (h + 8, "AIFF") || is (h + 8, "AIFC")))
        return Kind::notThisKind;

    // a FORM size too small to hold the form type was never filled in: chunks up to the file's end
    const uint64 formEnd = be32 (h + 4) < 4 ? std::numeric_limits<uint64>::max() : 8 + (uint64) be32 (h + 4);
    int64 pos = 12;
    bool haveCommon = false, haveSound = false, soundRunsToTheEnd = false;
    uint32 frames = 0;
    int64 soundStart = fileSize;
    uint32 soundSize = 0;
    const auto refuse = [&layout] (PcmFileLayout::Refusal why)
    {
        layout.refusal = why;
        return Kind::refused;
    };
    using Refusal = PcmFileLayout::Refusal;
    uint8 header[8];
    while ((uint64) pos < formEnd && bytes.read (pos, header, 8))
    {
        const auto size = be32 (header + 4);
        const int64 body = pos + 8;

        if (is (header, "COMM"))
        {
            if (haveCommon)
                return refuse (Refusal::twoFormats);
            haveCommon = true;

            // channels, frames, bits, the rate as an 80-bit float, then (AIFC) the compression
            uint8 c[22];
            if (size < 18 || ! bytes.read (body, c, 18) || (size > 18 && ! bytes.read (body + 18, c + 18, 4)))
                return refuse (Refusal::shortFormat);
            layout.numChannels = (int16_t) be16 (c);
            frames = be32 (c + 2);
            layout.bitsPerSample = (int16_t) be16 (c + 6);

            layout.littleEndian = false;
            if (size > 18)
            {
                const uint8* type = c + 18;
                std::memcpy (layout.compression, type, 4);
                if (is (type, "sowt"))
                    layout.littleEndian = true;
                else if (is (type, "fl32") || is (type, "FL32") || is (type, "fl64") || is (type, "FL64"))
                {
                    layout.isFloat = true;
                    if (layout.bitsPerSample != (type[2] == '3' ? 32 : 64))
                        return refuse (Refusal::frameSize);   // the type names the depth too
                }
                else if (! (is (type, "NONE") || is (type, "twos")))
                    return refuse (Refusal::encoding);
            }
            if (! takesChannels (layout.numChannels))
            {
                layout.numChannels = be16 (c);   // as many as the header says, for the message
                return refuse (Refusal::channelCount);
            }

            // whole rates from 4 Hz up to 2^30 Hz, truncated as JUCE's reader truncates them
            const uint8* r = c + 8;
            if ((r[0] & 0x80) != 0 || r[0] <= 0x3f || r[0] > 0x40 || (r[0] == 0x40 && r[1] > 0x1c))
            {
                // the rate the header gives, for the message: mantissa x 2^(exponent - 16383 - 63)
                const auto mantissa = (double) ((uint64) be32 (r + 2) << 32 | be32 (r + 6));
                layout.sampleRate = ((r[0] & 0x80) != 0 ? -1.0 : 1.0) * std::ldexp (mantissa, (be16 (r) & 0x7fff) - 16383 - 63);
                return refuse (Refusal::sampleRate);
            }
            const auto rate = be32 (r + 2) >> (16414 - be16 (r));
            if (rate == 0)
                return refuse (Refusal::sampleRate);
            layout.sampleRate = rate;

            if (! takesBits (layout.bitsPerSample, layout.isFloat))
                return refuse (Refusal::sampleDepth);
        }
        else if (is (header, "SSND"))
        {
            if (haveSound)
                return refuse (Refusal::twoSoundData);
            haveSound = true;
            // its offset to the first frame, then a block size; a chunk too short for them
            // holds no audio, and one the file cuts short before them holds none of what it declares
            uint8 offset[4];
            int64 declaredEnd = after (body, size, fileSize, false);
            declaredEnd += declaredEnd & 1;
            if (isStandInSize (size, haveCommon ? layout.numChannels * (layout.bitsPerSample / 8) : 0, true)
                && ! chunkAt (bytes, declaredEnd, true))
            {
                // a size its writer never knew (see the WAV reader): the frames run to the file's end
                soundRunsToTheEnd = true;
                soundStart = bytes.read (body, offset, 4) ? body + 8 + (int32_t) be32 (offset) : fileSize;
                if (soundStart < 0)
                    return refuse (Refusal::soundOffset);
                break;
            }
            soundSize = size < 8 ? 0 : size;
            if (size < 8)
                soundStart = body;
            else if (! bytes.read (body, offset, 4))
                soundStart = fileSize;
            else
                soundStart = body + 8 + (int32_t) be32 (offset);
            if (soundStart < 0)
                return refuse (Refusal::soundOffset);
        }

        // a chunk ends on an even position of the file
        pos = after (body, size, fileSize, false);
        pos += pos & 1;
    }

    if (! haveCommon)
        return refuse (Refusal::noFormat);

    layout.aiff = true;
    layout.hasSoundData = haveSound;
    layout.formEnd = (int64) juce::jmin (formEnd, (uint64) fileSize);
    layout.bytesPerFrame = layout.numChannels * (layout.bitsPerSample / 8);
    layout.unsignedBytes = false;
    layout.dataStart = soundStart;
    layout.fileSize = fileSize;
    // As JUCE's reader counts them: the frames the format declares, at most the sound chunk's
    // length (its offset fields included) in frames. Sound data that runs to the end holds the
    // frames the file holds up to the chunks a tagger appended, unless the format gives a count
    // its writer knew (a writer that left the sound data's size open left the frames open too:
    // 0, 0xFFFFFFFF, or the whole frames in 0x7F000000 bytes (sox) or 0x7FFF0000 (GStreamer)).
    const auto bytesPerFrame = (uint32) layout.bytesPerFrame;
    const bool framesOpen = frames == 0 || frames == 0xffffffffu || frames == 0x7f000000u / bytesPerFrame || frames == 0x7fff0000u / bytesPerFrame;
    if (soundRunsToTheEnd && framesOpen)
        layout.lengthInSamples = soundStart < fileSize ? (endOfOpenSoundData (stream, soundStart, fileSize, true, layout.bytesPerFrame) - soundStart) / layout.bytesPerFrame : 0;
    else if (soundRunsToTheEnd)
        layout.lengthInSamples = (int64) frames;
    else
        layout.lengthInSamples = haveSound ? juce::jmin ((int64) frames, (int64) soundSize / layout.bytesPerFrame)
                                           : (int64) frames;
    return Kind::pcm;
}
