#include "engine/Mpg123AudioFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;
    using juce::uint32;

    const char* const mp3FormatName = "MP3 file";

    // Streams joined in one file that a reader takes; a file of more is refused.
    constexpr int maxStreams = 64;

    // Places where junk breaks into the frames that a reader takes; a file with more is damaged
    // beyond reading (each place costs the reader a little memory).
    constexpr int maxJunkPlaces = 1 << 16;

    // The largest frame body libmpg123 decodes (the frame less its 4-byte header; a free-format
    // frame included).
    constexpr int maxFrameBody = 3456;

    // The bytes three frames in a row may span.
    constexpr int runBytes = 3 * (4 + maxFrameBody + 1);

    // The samples libmpg123's decoder gives before the first sample of the audio encoded (its
    // decoder delay, which it trims itself in its gapless mode).
    constexpr int decoderDelay = 529;

    //==========================================================================
    // The file's bytes up to where its written bytes end (platform::FileHandle::getEndOfData: a
    // hole it ends in is never read), as the search for frames and the decoders read them:
    // through one window of the file, so that a search byte by byte costs no call of the system
    // per byte, and bytes the window holds are kept as it moves on, so that a pass forward reads
    // each byte once. A read of the file that failed stays failed (-1).
    class FileBytes
    {
    public:
        static constexpr int windowBytes = 65536;

        FileBytes (juce::InputStream& source, int64 endOfBytes) : stream (source), end (endOfBytes) {}

        int64 getEnd() const noexcept { return end; }
        bool failed() { return platform::FileHandle::getReadError (stream) != 0; }

        // The bytes from pos on: a pointer into the window and, in `available`, how many it
        // holds from there, at least `wanted` (at most windowBytes) or all up to the end. Null
        // at the end, when the file holds fewer than that, or when a read failed.
        const uint8* view (int64 pos, int wanted, int& available)
        {
            available = 0;
            if (pos < 0 || pos >= end || failed())
                return nullptr;
            const auto needed = (int) juce::jmin ((int64) juce::jmin (wanted, windowBytes), end - pos);
            if ((pos < windowStart || pos + needed > windowStart + windowFill) && ! fill (pos, needed))
                return nullptr;
            available = (int) (windowStart + windowFill - pos);
            return window.data() + (pos - windowStart);
        }

        // Up to count bytes from pos on; -1 when a read of the file failed.
        int read (int64 pos, void* dest, int count)
        {
            if (failed())
                return -1;
            count = (int) juce::jmax ((int64) 0, juce::jmin ((int64) count, end - pos));
            int done = 0;
            while (done < count)
            {
                int available = 0;
                const auto* bytes = view (pos, count - done, available);
                if (bytes == nullptr)
                    return failed() ? -1 : done;
                const int n = juce::jmin (count - done, available);
                std::memcpy (static_cast<uint8*> (dest) + done, bytes, (size_t) n);
                done += n;
                pos += n;
            }
            return done;
        }

    private:
        // Makes the window start at pos and hold `needed` bytes from there at least, keeping
        // those it holds already.
        bool fill (int64 pos, int needed)
        {
            if (window.empty())
                window.resize ((size_t) windowBytes);
            int kept = 0;
            if (pos >= windowStart && pos < windowStart + windowFill)
            {
                kept = (int) (windowStart + windowFill - pos);
                std::memmove (window.data(), window.data() + (pos - windowStart), (size_t) kept);
            }
            windowStart = pos;
            windowFill = kept;
            while (windowFill < needed)
            {
                const auto wanted = (int) juce::jmin ((int64) (windowBytes - windowFill), end - (pos + windowFill));
                if (wanted <= 0 || ! stream.setPosition (pos + windowFill))
                    break;
                const int got = stream.read (window.data() + windowFill, wanted);
                if (got <= 0)
                    break;
                windowFill += got;
            }
            return windowFill >= needed;
        }

        juce::InputStream& stream;
        const int64 end;
        std::vector<uint8> window;
        int64 windowStart = 0;
        int windowFill = 0;
    };

    //==========================================================================
    // An MPEG audio frame header.
    struct FrameHeader
    {
        uint32 word = 0;
        int version = 0;       // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
        int layer = 0, bitrateIndex = 0, padding = 0, rate = 0;
        bool mono = false, crc = false;
        int length = 0;        // the whole frame's bytes; 0 in free format, whose stream gives it

        bool isFree() const { return bitrateIndex == 0; }
        int samplesPerFrame() const { return layer == 1 ? 384 : (layer == 3 && version != 3 ? 576 : 1152); }
        int sideInfoBytes() const { return version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17); }

        // Whether libmpg123 decodes a frame of this header with a body (the frame less its
        // header) of this many bytes: no more than its buffer holds, and in layer III no fewer
        // than the side information takes.
        bool bodyFits (int body) const
        {
            return body > 0 && body <= maxFrameBody && (layer != 3 || body >= sideInfoBytes() + (crc ? 2 : 0));
        }
    };

    // The header at p (layer I to III, a bit rate and a sample rate that exist, no reserved
    // emphasis, a frame libmpg123 decodes); false for anything else. A frame of free bit rate
    // (bit rate index 0, as lame --freeformat writes) counts, its length left to its stream.
    bool readFrameHeader (const uint8* p, FrameHeader& h)
    {
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            return false;
        h.word = juce::ByteOrder::bigEndianInt (p);
        h.version = (p[1] >> 3) & 3;
        h.layer = 4 - ((p[1] >> 1) & 3);
        h.crc = (p[1] & 1) == 0;
        h.bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        h.padding = (p[2] >> 1) & 1;
        h.mono = (p[3] >> 6) == 3;
        if (h.version == 1 || h.layer == 4 || h.bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
            return false;

        static const int kbps[2][3][15] {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
        static const int rates[3] { 44100, 48000, 32000 };
        const bool mpeg1 = h.version == 3;
        h.rate = rates[rateIndex] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
        if (h.isFree())
        {
            h.length = 0;
            return true;
        }
        const int bitrate = kbps[mpeg1 ? 0 : 1][h.layer - 1][h.bitrateIndex] * 1000;
        if (h.layer == 1)
            h.length = (12 * bitrate / h.rate + h.padding) * 4;
        else
            h.length = (h.layer == 3 && ! mpeg1 ? 72 : 144) * bitrate / h.rate + h.padding;
        return h.bodyFits (h.length - 4);
    }

    // The kind of a stream's frames: a frame of another kind starts another stream.
    struct StreamKind
    {
        int version = -1, layer = 0, rate = 0;
        int freeBody = -1;   // free format: a frame's body less its padding byte; -1: bit rates in the headers

        bool operator== (const StreamKind& o) const
        {
            return version == o.version && layer == o.layer && rate == o.rate && freeBody == o.freeBody;
        }
        bool operator!= (const StreamKind& o) const { return ! (*this == o); }

        bool takes (const FrameHeader& h) const
        {
            return h.version == version && h.layer == layer && h.rate == rate && h.isFree() == (freeBody >= 0)
                && h.bodyFits (lengthOf (h) - 4);
        }
        int lengthOf (const FrameHeader& h) const { return freeBody >= 0 ? 4 + freeBody + h.padding : h.length; }
    };

    // What a free-format frame and the one after it share, as libmpg123 finds the next.
    constexpr uint32 sameFreeFrame = 0xfffefcc0;   // sync, version, layer, bit rate, sample rate, channels

    // Whether frames of one kind follow one another from p on (of which `available` bytes are
    // at hand, `toEnd` bytes to the file's end): three of them, or, when endCounts, as many as
    // end right where the file does. Gives their kind. A free-format frame's length is where
    // the next header of its form begins: the first few places that could be one are tried
    // (a frame's bytes hold a byte of the header's first about once in 256), so that bytes
    // made of such headers cost little more than any others.
    bool runAt (const uint8* p, int available, int64 toEnd, bool endCounts, StreamKind& kind)
    {
        FrameHeader first;
        if (available < 4 || ! readFrameHeader (p, first))
            return false;

        const auto followsOn = [&] (const StreamKind& k, int firstLength)
        {
            int64 at = firstLength;
            for (int frames = 1; frames < 3; ++frames)
            {
                if (endCounts && at == toEnd)
                    return true;
                FrameHeader next;
                if (available - at < 4 || ! readFrameHeader (p + at, next) || ! k.takes (next))
                    return false;
                at += k.lengthOf (next);
            }
            return ! endCounts || at <= toEnd;
        };

        if (! first.isFree())
        {
            const StreamKind k { first.version, first.layer, first.rate, -1 };
            if (! followsOn (k, first.length))
                return false;
            kind = k;
            return true;
        }

        constexpr int syncBytesTried = 64, headersTried = 4;
        const int furthest = juce::jmin (available - 4, 4 + maxFrameBody);
        int syncBytes = 0, headers = 0;
        for (int d = 5; d <= furthest && syncBytes < syncBytesTried && headers < headersTried; ++d)
        {
            const auto* sync = static_cast<const uint8*> (std::memchr (p + d, 0xff, (size_t) (furthest + 1 - d)));
            if (sync == nullptr)
                break;
            d = (int) (sync - p);
            ++syncBytes;
            if ((juce::ByteOrder::bigEndianInt (sync) & sameFreeFrame) != (first.word & sameFreeFrame))
                continue;
            ++headers;
            const StreamKind k { first.version, first.layer, first.rate, d - 4 - first.padding };
            if (k.freeBody >= 0 && k.takes (first) && followsOn (k, d))
            {
                kind = k;
                return true;
            }
        }
        return false;
    }

    // Where frames of one kind next follow one another (three in a row, as only audio has them:
    // by chance, in bytes of anything else, about once in 10^14 places), the first of them
    // before `limit`; -1 when none does (or a read fails). Each byte is read once.
    int64 findRun (FileBytes& bytes, int64 from, int64 limit, StreamKind& kind)
    {
        constexpr int step = 16 * 1024;
        limit = juce::jmin (limit, bytes.getEnd());
        for (int64 at = juce::jmax ((int64) 0, from); at < limit;)
        {
            int available = 0;
            const auto* p = bytes.view (at, step + runBytes, available);
            if (p == nullptr)
                return -1;
            const int candidates = (int) juce::jmin ((int64) juce::jmin (available, step), limit - at);
            for (int i = 0; i < candidates; ++i)
            {
                const auto* found = static_cast<const uint8*> (std::memchr (p + i, 0xff, (size_t) (candidates - i)));
                if (found == nullptr)
                    break;
                i = (int) (found - p);
                if (runAt (found, available - i, bytes.getEnd() - (at + i), false, kind))
                    return at + i;
            }
            at += candidates;
        }
        return -1;
    }

    //==========================================================================
    // What a stream's Info (Xing) frame, its first, gives.
    struct InfoFrame
    {
        bool present = false;
        int64 frames = -1;          // the stream's audio frames; -1: not given
        int64 bytes = -1;           // the stream's bytes, this frame's included; -1: not given
        bool lameTag = false;       // whether it gives the encoder's delay and padding:
        int delay = 0, padding = 0; // in samples
    };

    // Whether the frame at p (of `length` bytes) is an Info frame, read as libmpg123 reads one:
    // it then takes the frame for no audio, and the count, delay and padding it gives.
    bool readInfoFrame (const uint8* p, const FrameHeader& h, int length, InfoFrame& info)
    {
        const auto* body = p + 4;
        const int bodyBytes = length - 4;
        int at = h.sideInfoBytes();
        if (h.layer != 3 || bodyBytes < at + 8)
            return false;
        for (int i = 2; i < at; ++i)
            if (body[i] != 0)
                return false;
        if (std::memcmp (body + at, "Info", 4) != 0 && std::memcmp (body + at, "Xing", 4) != 0)
            return false;

        info = {};
        info.present = true;
        const auto flags = juce::ByteOrder::bigEndianInt (body + at + 4);
        at += 8;
        const auto has = [&] (int n) { return bodyBytes >= at + n; };
        if ((flags & 1) != 0)
        {
            if (! has (4))
                return true;
            info.frames = juce::ByteOrder::bigEndianInt (body + at);
            at += 4;
        }
        if ((flags & 2) != 0)
        {
            if (! has (4))
                return true;
            info.bytes = juce::ByteOrder::bigEndianInt (body + at);
            at += 4;
        }
        if ((flags & 4) != 0)
        {
            if (! has (100))
                return true;
            at += 100;
        }
        if ((flags & 8) != 0)
        {
            if (! has (4))
                return true;
            at += 4;
        }
        // the LAME tag: an encoder's name, ..., then the delay and the padding in 12 bits each
        if (has (24) && body[at] != 0)
        {
            info.lameTag = true;
            info.delay = (body[at + 21] << 4) | (body[at + 22] >> 4);
            info.padding = ((body[at + 22] & 15) << 8) | body[at + 23];
        }
        return true;
    }

    //==========================================================================
    // Where a stream's frames lie in the file: its bytes as its decoder reads them are these
    // pieces one after the other, the junk between them left out.
    struct Piece
    {
        int64 from = 0;     // in the stream's bytes
        int64 at = 0;       // in the file
        int64 bytes = 0;
    };

    // One MPEG stream of the file (files joined with cat hold several), decoded by a handle of
    // its own that sees the stream's frames alone.
    struct Stream
    {
        explicit Stream (FileBytes& fileBytes) : bytes (fileBytes) {}

        ~Stream()
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

        // Adds the frame at `at` in the file, of `length` bytes.
        void addFrame (int64 at, int length)
        {
            if (pieces.empty() || pieces.back().at + pieces.back().bytes != at)
                pieces.push_back ({ size, at, 0 });
            pieces.back().bytes += length;
            size += length;
        }

        FileBytes& bytes;
        std::vector<Piece> pieces;
        int64 size = 0;                 // its bytes
        StreamKind kind;
        int samplesPerFrame = 0;
        InfoFrame info;
        int64 frames = 0;               // its frames of audio (an Info frame is none)

        int64 position = 0;             // its decoder's place in its bytes
        size_t piece = 0;               // the piece that holds it, or one before
        mpg123_handle* handle = nullptr;
        int64 skip = 0;                 // the samples its decoder gives before its first
        int64 firstSample = 0;          // where its samples stand among the file's
        int64 length = 0;               // its samples
        int64 next = 0;                 // the next sample its decoder gives; -1 when unknown

        JUCE_DECLARE_NON_COPYABLE (Stream)
    };

    // The decoder reads its stream's pieces through FileBytes; a read that failed is an error to
    // it, not the end of the file.
    mpg123_ssize_t readStream (void* handle, void* buffer, size_t count)
    {
        auto* s = static_cast<Stream*> (handle);
        auto* dest = static_cast<uint8*> (buffer);
        size_t done = 0;
        while (done < count && s->position < s->size)
        {
            while (s->piece > 0 && s->pieces[s->piece].from > s->position)
                --s->piece;
            while (s->piece + 1 < s->pieces.size() && s->pieces[s->piece + 1].from <= s->position)
                ++s->piece;
            const auto& piece = s->pieces[s->piece];
            const auto inPiece = s->position - piece.from;
            const auto n = (int) juce::jmin ((int64) juce::jmin (count - done, (size_t) INT_MAX), piece.bytes - inPiece);
            const int got = s->bytes.read (piece.at + inPiece, dest + done, n);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += (size_t) got;
            s->position += got;
        }
        return (mpg123_ssize_t) done;
    }

    off_t seekStream (void* handle, off_t offset, int whence)
    {
        auto* s = static_cast<Stream*> (handle);
        int64 target = offset;
        if (whence == SEEK_CUR)
            target += s->position;
        else if (whence == SEEK_END)
            target += s->size;
        if (target < 0)
            return -1;
        s->position = target;
        return (off_t) target;
    }

    // Float output only: all rates (rate 0) or one, with the given channel layouts.
    bool allowFormats (mpg123_handle* handle, long rate, int channels)
    {
        if (mpg123_format_none (handle) != MPG123_OK)
            return false;
        if (rate > 0)
            return mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;

        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates (&rates, &count);
        for (size_t i = 0; i < count; ++i)
            if (mpg123_format (handle, rates[i], channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;
        return count > 0;
    }

    //==========================================================================
    class Mpg123Reader final : public juce::AudioFormatReader
    {
    public:
        explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, mp3FormatName)
        {
            usesFloatingPointData = true;
            bitsPerSample = 32;
            sampleRate = 0;

            const auto size = input->getTotalLength();
            const auto end = juce::jmin (size, platform::FileHandle::getEndOfData (*input));
            if (end <= 0)
                return;
            bytes = std::make_unique<FileBytes> (*input, end);
            if (! findStreams (skipId3v2Tags (*input)) || bytes->failed())
                return;

            // Each stream's samples: those its decoder gives, less the decoder's and the
            // encoder's delay at the start and the encoder's padding at the end of the frames
            // the stream holds, whatever count its Info frame gives (libmpg123 trims them where
            // the count says, and not at all when the count is not what it finds). Without the
            // encoder's word only the decoder's delay goes, where the Info frame gives a count,
            // as libmpg123 has it.
            int64 declared = 0;
            bool holdsLess = false;
            for (auto& stream : streams)
            {
                const auto decoded = stream->frames * stream->samplesPerFrame;
                const auto& info = stream->info;
                const bool counted = info.present && info.frames > 0;
                stream->skip = info.lameTag ? decoderDelay + info.delay : counted ? decoderDelay : 0;
                const auto padding = info.lameTag ? (int64) juce::jmax (0, info.padding - decoderDelay) : 0;
                // a stream that lacks frames its Info frame gives lacks its end (and its padding
                // with it); one frame less is taken for an Info frame that counts itself
                const bool lacksFrames = counted && stream->frames < info.frames - 1;
                stream->length = juce::jmax ((int64) 0, decoded - stream->skip - (lacksFrames ? 0 : padding));
                stream->firstSample = lengthInSamples;
                lengthInSamples += stream->length;
                holdsLess = holdsLess || lacksFrames;
                declared += lacksFrames ? juce::jmax ((int64) 0, info.frames * stream->samplesPerFrame - info.delay - info.padding)
                                        : stream->length;
            }
            if (lengthInSamples <= 0)
                return;

            for (auto& stream : streams)
            {
                long rate = 0;
                int channels = 0;
                if (! openStream (*stream, rate, channels))
                    return;
                if (&stream == &streams.front())
                {
                    sampleRate = (double) rate;
                    numChannels = (unsigned int) channels;
                }
            }

            shortfall.readable = lengthInSamples;
            if (shortfall.kind == Mpg123AudioFormat::Shortfall::Kind::none && holdsLess)
            {
                shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::lessThanDeclared;
                shortfall.declared = declared;
            }
            ok = ! bytes->failed();
        }

        bool isOpen() const { return ok; }
        const Mpg123AudioFormat::Shortfall& getShortfall() const { return shortfall; }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (! ok)
                return false;

            const auto clearFrom = [&] (int done)
            {
                for (int c = 0; c < numDestChannels; ++c)
                    if (destSamples[c] != nullptr)
                        juce::zeromem (destSamples[c] + startOffsetInDestBuffer + done,
                                       (size_t) (numSamples - done) * sizeof (float));
            };

            // Nothing lies beyond the counted length.
            const auto inFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                                    lengthInSamples - startSampleInFile);
            if (inFile < numSamples)
                clearFrom (inFile);
            if (inFile <= 0)
                return true;

            const int channels = (int) numChannels;
            int done = 0, idle = 0;
            while (done < inFile && idle < 4)
            {
                const auto at = startSampleInFile + done;
                auto& stream = streamAt (at);
                const auto inStream = at - stream.firstSample;
                if (stream.next != inStream)
                {
                    const auto target = (off_t) (stream.skip + inStream);
                    if (mpg123_seek (stream.handle, target, SEEK_SET) != target)
                    {
                        stream.next = -1;   // unknown: the next read seeks again
                        break;
                    }
                    stream.next = inStream;
                }

                const int want = (int) juce::jmin ((int64) juce::jmin (inFile - done, framesPerRead), stream.length - inStream);
                size_t got = 0;
                const int result = mpg123_read (stream.handle, interleaved, (size_t) (want * channels) * sizeof (float), &got);
                const int frames = (int) (got / (sizeof (float) * (size_t) channels));

                for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
                    if (destSamples[c] != nullptr)
                    {
                        auto* dest = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
                        for (int i = 0; i < frames; ++i)
                            dest[i] = interleaved[i * channels + c];
                    }
                done += frames;
                stream.next += frames;
                idle = frames > 0 ? 0 : idle + 1;   // a change of format gives nothing once

                // the end of the stream before its counted length, or a frame that cannot be decoded
                if (result != MPG123_OK && result != MPG123_NEW_FORMAT && ! (result == MPG123_DONE && stream.next == stream.length))
                {
                    stream.next = -1;
                    break;
                }
            }

            if (done < inFile)
            {
                clearFrom (done);
                return false;
            }
            return true;
        }

    private:
        // Finds the file's streams and their frames in one pass: the first stream where frames
        // begin within Mpg123AudioFormat::firstFramesWithin bytes of `first`, then frame after
        // frame, each where the one before ends. Junk amid the frames (bytes where the next
        // frame should begin that are none) is stepped over to where frames of the stream's kind
        // go on: the stream goes on there as if the junk were not in the file. A stream ends
        // where an Info frame begins another (files joined with cat), where frames of another
        // kind go on (audio at another rate is not read), or where the count and the length its
        // Info frame gives both end and frames go on (a file without an Info frame joined after
        // it). False when no stream begins where the first is looked for, or the file is damaged
        // beyond reading.
        bool findStreams (int64 first)
        {
            const auto end = bytes->getEnd();
            StreamKind kind;
            int64 pos = -1;
            {
                int available = 0;
                const auto* p = bytes->view (first, runBytes, available);
                if (p != nullptr && runAt (p, available, end - first, true, kind))
                    pos = first;
                else
                    pos = findRun (*bytes, first, first + Mpg123AudioFormat::firstFramesWithin, kind);
            }
            if (pos < 0)
                return false;

            Stream* stream = nullptr;
            int pieces = 0;
            const auto startStream = [&] (const StreamKind& k)
            {
                if (! streams.empty() && k.rate != streams.front()->kind.rate)
                {
                    shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::rateChange;
                    shortfall.laterRate = (double) k.rate;
                    return false;
                }
                if ((int) streams.size() == maxStreams)
                {
                    shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::tooManyStreams;
                    return false;
                }
                streams.push_back (std::make_unique<Stream> (*bytes));
                stream = streams.back().get();
                stream->kind = k;
                return true;
            };
            if (! startStream (kind))
                return false;

            while (pos < end)
            {
                FrameHeader h;
                int available = 0;
                const auto* p = bytes->view (pos, 4 + maxFrameBody, available);
                if (p != nullptr && available >= 4 && readFrameHeader (p, h) && stream->kind.takes (h)
                    && stream->kind.lengthOf (h) <= end - pos)
                {
                    const int length = stream->kind.lengthOf (h);
                    InfoFrame info;
                    const bool isInfo = length <= available && readInfoFrame (p, h, length, info);

                    // an Info frame begins a stream; so does a frame past the count and the
                    // bytes the stream's Info frame gives
                    const auto& given = stream->info;
                    const bool pastGivenEnd = given.frames >= 0 && given.bytes >= 0 && stream->frames == given.frames
                                              && given.bytes >= stream->size && given.bytes < stream->size + length;
                    if ((isInfo || pastGivenEnd) && stream->size > 0 && ! startStream (stream->kind))
                        break;
                    if (isInfo && stream->size == 0)
                        stream->info = info;
                    else
                        ++stream->frames;
                    if (stream->pieces.empty() || stream->pieces.back().at + stream->pieces.back().bytes != pos)
                        ++pieces;
                    if (pieces > maxJunkPlaces)
                        return false;
                    stream->samplesPerFrame = h.samplesPerFrame();
                    stream->addFrame (pos, length);
                    pos += length;
                    continue;
                }
                if (bytes->failed())
                    return false;

                // junk, the end of the audio, or frames of another kind (a run found right here
                // is of another kind: frames of this one would have been taken)
                const auto junkAt = pos;
                pos = findRun (*bytes, pos, end, kind);
                if (pos < 0 || (pos == junkAt && kind == stream->kind))
                    break;
                if (kind != stream->kind && ! startStream (kind))
                    break;
            }

            // streams of no audio (an Info frame alone) give nothing
            streams.erase (std::remove_if (streams.begin(), streams.end(), [] (const auto& s) { return s->frames == 0; }), streams.end());
            return ! streams.empty() && ! bytes->failed();
        }

        // Opens the stream's decoder; the first stream's rate and channel layout are the
        // reader's, and a later one is decoded to the first's layout.
        bool openStream (Stream& stream, long& rate, int& channels)
        {
            stream.handle = mpg123_new (nullptr, nullptr);
            if (stream.handle == nullptr)
                return false;

            // Quiet, float output, no trimming of its own: the reader trims what the stream's
            // Info frame gives where the stream's frames end, not where its count says they do.
            const bool first = &stream == streams.front().get();
            const int layouts = first ? (MPG123_MONO | MPG123_STEREO) : (numChannels == 1 ? MPG123_MONO : MPG123_STEREO);
            if (mpg123_param (stream.handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK
                || mpg123_param (stream.handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) != MPG123_OK
                || ! allowFormats (stream.handle, 0, layouts)
                || mpg123_replace_reader_handle (stream.handle, readStream, seekStream, nullptr) != MPG123_OK
                || mpg123_open_handle (stream.handle, &stream) != MPG123_OK)
                return false;

            int encoding = 0;
            if (mpg123_getformat (stream.handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
                return false;

            // The output keeps this layout; the decoder converts any frame that differs.
            stream.next = -1;
            return allowFormats (stream.handle, rate, first ? channels : (int) numChannels);
        }

        Stream& streamAt (int64 sample)
        {
            size_t i = streams.size() - 1;
            while (i > 0 && streams[i]->firstSample > sample)
                --i;
            return *streams[i];
        }

        static constexpr int framesPerRead = 4096;
        std::unique_ptr<FileBytes> bytes;                // declared before the streams: goes after them
        std::vector<std::unique_ptr<Stream>> streams;
        Mpg123AudioFormat::Shortfall shortfall;
        float interleaved[framesPerRead * 2] {};
        bool ok = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
    };
}

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3")
{
    // a no-op from libmpg123 1.27 on, needed once before any handle on older ones
    static const int initialised = mpg123_init();
    juce::ignoreUnused (initialised);
}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()   { return {}; }
bool Mpg123AudioFormat::canDoStereo()                        { return true; }
bool Mpg123AudioFormat::canDoMono()                          { return true; }
bool Mpg123AudioFormat::isCompressed()                       { return true; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;   // the caller keeps its stream
    return nullptr;
}

Mpg123AudioFormat::Shortfall Mpg123AudioFormat::getShortfall (const juce::AudioFormatReader& reader)
{
    const auto* mp3 = dynamic_cast<const Mpg123Reader*> (&reader);
    return mp3 != nullptr ? mp3->getShortfall() : Shortfall {};
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
