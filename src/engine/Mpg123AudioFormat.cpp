#include "engine/Mpg123AudioFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"

#include <mpg123.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;

    const char* const mp3FormatName = "MP3 file";

    // What the decoder searches for its next frame within a stream before it takes the stream to
    // have ended: junk of a few kilobytes amid the frames (a damaged download, a tag written into
    // the middle) is read past as one stream. Further on, a new stream is looked for (findStream).
    constexpr long junkWithinAStream = 64 * 1024;

    // Streams joined in one file that a reader takes (places where one was looked for included);
    // a file of more is refused.
    constexpr int maxStreams = 64;

    // The longest MPEG audio frame (layer II at 160 kbit/s and 8 kHz), with its padding byte.
    constexpr int maxFrameBytes = 2881;

    //==========================================================================
    // The file's bytes up to where its written bytes end (platform::FileHandle::getEndOfData: a
    // hole it ends in is never read), as the decoders and the search for streams read them:
    // through one window of the file, so that the decoder's search for a frame byte by byte costs
    // no call of the system per byte. A read of the file that failed stays failed (-1).
    class FileBytes
    {
    public:
        FileBytes (juce::InputStream& source, int64 endOfBytes) : stream (source), end (endOfBytes) {}

        int64 getEnd() const noexcept { return end; }
        bool failed() { return platform::FileHandle::getReadError (stream) != 0; }

        // Up to count bytes from pos on; -1 when a read of the file failed.
        int read (int64 pos, void* dest, int count)
        {
            if (failed())
                return -1;
            count = (int) juce::jmin ((int64) count, end - pos);
            int done = 0;
            while (done < count)
            {
                if (pos < windowStart || pos >= windowStart + windowFill)
                {
                    if (! fill (pos))
                        return failed() ? -1 : done;
                }
                const auto n = (int) juce::jmin ((int64) (count - done), windowStart + windowFill - pos);
                std::memcpy (static_cast<uint8*> (dest) + done, window.data() + (pos - windowStart), (size_t) n);
                done += n;
                pos += n;
            }
            return juce::jmax (0, done);
        }

    private:
        bool fill (int64 pos)
        {
            windowStart = pos;
            windowFill = 0;
            if (window.empty())
                window.resize ((size_t) windowBytes);
            const auto wanted = (int) juce::jmin ((int64) windowBytes, end - pos);
            if (wanted <= 0 || ! stream.setPosition (pos))
                return false;
            windowFill = juce::jmax (0, stream.read (window.data(), wanted));
            return windowFill > 0;
        }

        static constexpr int windowBytes = 65536;
        juce::InputStream& stream;
        const int64 end;
        std::vector<uint8> window;
        int64 windowStart = 0;
        int windowFill = 0;
    };

    //==========================================================================
    // An MPEG audio frame header: its kind (version, layer, sample rate) and its length in bytes.
    struct FrameHeader
    {
        int version = 0, layer = 0, rateIndex = 0, length = 0;

        bool sameKind (const FrameHeader& other) const
        {
            return version == other.version && layer == other.layer && rateIndex == other.rateIndex;
        }
    };

    // The header at p (layer I to III, a bit rate and a sample rate that exist, no reserved
    // emphasis); false for anything else, a frame of free bit rate included (its length is not
    // in its header).
    bool readFrameHeader (const uint8* p, FrameHeader& h)
    {
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            return false;
        h.version = (p[1] >> 3) & 3;   // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
        h.layer = 4 - ((p[1] >> 1) & 3);
        const int bitrateIndex = p[2] >> 4;
        h.rateIndex = (p[2] >> 2) & 3;
        if (h.version == 1 || h.layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || h.rateIndex == 3 || (p[3] & 3) == 2)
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
        const int bitrate = kbps[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;
        const int rate = rates[h.rateIndex] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
        const int padding = (p[2] >> 1) & 1;
        if (h.layer == 1)
            h.length = (12 * bitrate / rate + padding) * 4;
        else
            h.length = (h.layer == 3 && ! mpeg1 ? 72 : 144) * bitrate / rate + padding;
        return h.length >= 4;
    }

    // Whether three frame headers of one kind follow one another from p on, as only audio has
    // them (by chance, in bytes of anything else, about once in 10^14 places).
    bool startsARunOfFrames (const uint8* p, int available)
    {
        FrameHeader first, next;
        int at = 0;
        for (int i = 0; i < 3; ++i)
        {
            if (available - at < 4 || ! readFrameHeader (p + at, i == 0 ? first : next) || (i > 0 && ! next.sameKind (first)))
                return false;
            at += i == 0 ? first.length : next.length;
        }
        return true;
    }

    // Where the next MPEG stream of the file starts, from `from` on: the first of three frame
    // headers of one kind in a row; -1 when none does before the end (or a read fails). Each byte
    // is read once.
    int64 findStream (FileBytes& bytes, int64 from)
    {
        constexpr int block = 1 << 16, ahead = 3 * maxFrameBytes;
        std::vector<uint8> buffer ((size_t) (block + ahead));
        for (int64 at = juce::jmax ((int64) 0, from); at < bytes.getEnd(); at += block)
        {
            const int n = bytes.read (at, buffer.data(), block + ahead);
            if (n <= 0)
                return -1;
            const int candidates = juce::jmin (n, block);
            for (int i = 0; i < candidates; ++i)
            {
                const auto* found = static_cast<const uint8*> (std::memchr (buffer.data() + i, 0xff, (size_t) (candidates - i)));
                if (found == nullptr)
                    break;
                i = (int) (found - buffer.data());
                if (startsARunOfFrames (found, n - i))
                    return at + i;
            }
        }
        return -1;
    }

    // Whether the stream's first frame, at `at`, is an Info (Xing) frame that gives the count of
    // the stream's frames: the length mpg123 gives before it has counted them is then the
    // stream's own word, not a guess from the file's size.
    bool declaresItsFrames (FileBytes& bytes, int64 at)
    {
        uint8 head[4 + 32 + 12] {};
        FrameHeader h;
        if (bytes.read (at, head, (int) sizeof (head)) != (int) sizeof (head) || ! readFrameHeader (head, h) || h.layer != 3)
            return false;
        const bool mono = (head[3] >> 6) == 3;
        const int sideInfo = h.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto* tag = head + 4 + sideInfo;
        if (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0)
            return false;
        const bool framesGiven = (tag[7] & 1) != 0;
        const auto frames = juce::ByteOrder::bigEndianInt (tag + 8);
        return framesGiven && frames > 0;
    }

    //==========================================================================
    // One MPEG stream of the file (files joined with cat hold several), decoded by a handle of
    // its own that sees the file from the stream's start on.
    struct Stream
    {
        Stream (FileBytes& fileBytes, int64 startByte) : bytes (fileBytes), start (startByte) {}

        ~Stream()
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

        FileBytes& bytes;
        const int64 start;              // where it starts in the file
        int64 position = 0;             // its decoder's place in the file, from start
        mpg123_handle* handle = nullptr;
        int64 firstSample = 0;          // where its samples stand among the file's
        int64 length = 0;               // its samples, counted frame by frame
        int64 end = 0;                  // where its last frame ends in the file
        int64 next = 0;                 // the next sample its decoder gives; -1 when unknown

        JUCE_DECLARE_NON_COPYABLE (Stream)
    };

    // The decoder reads the file through FileBytes; a read that failed is an error to it, not the
    // end of the file.
    mpg123_ssize_t readStream (void* handle, void* buffer, size_t count)
    {
        auto* s = static_cast<Stream*> (handle);
        const int got = s->bytes.read (s->start + s->position, buffer, (int) juce::jmin (count, (size_t) INT_MAX));
        if (got < 0)
            return -1;
        s->position += got;
        return got;
    }

    off_t seekStream (void* handle, off_t offset, int whence)
    {
        auto* s = static_cast<Stream*> (handle);
        int64 target = offset;
        if (whence == SEEK_CUR)
            target += s->position;
        else if (whence == SEEK_END)
            target += s->bytes.getEnd() - s->start;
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
            const auto firstFrame = skipId3v2Tags (*input);

            // The file's streams one after another: the first where the decoder finds it (after a
            // little junk at most), each further one where a run of frames starts after the end
            // of the one before. A stream ends where its Info frame says, or where the decoder
            // finds no frame of its kind within junkWithinAStream bytes.
            int64 declared = -1;   // what the first stream's Info frame gives
            int tried = 0;         // streams opened or found not to be, each at a cost of its own
            for (int64 start = 0; start >= 0; ++tried)
            {
                if (tried == maxStreams)
                {
                    if (streams.empty())
                        return;
                    shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::tooManyStreams;
                    break;
                }
                auto stream = std::make_unique<Stream> (*bytes, start);
                long rate = 0;
                int channels = 0;
                if (! openStream (*stream, rate, channels))
                {
                    if (streams.empty())
                        return;
                    start = findStream (*bytes, start + 1);   // no stream there after all
                    continue;
                }
                if (streams.empty())
                {
                    sampleRate = (double) rate;
                    numChannels = (unsigned int) channels;
                    if (declaresItsFrames (*bytes, firstFrame))
                        declared = mpg123_length (stream->handle);
                }
                else if ((double) rate != sampleRate)
                {
                    shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::rateChange;
                    shortfall.laterRate = (double) rate;
                    break;
                }

                if (! countStream (*stream))
                    return;
                const auto after = stream->end;
                if (stream->length > 0)
                {
                    stream->firstSample = lengthInSamples;
                    lengthInSamples += stream->length;
                    streams.push_back (std::move (stream));
                }
                start = findStream (*bytes, after);
            }
            if (streams.empty() || bytes->failed())
                return;

            shortfall.readable = lengthInSamples;
            const int frameSamples = juce::jmax (0, mpg123_spf (streams.front()->handle));
            if (shortfall.kind == Mpg123AudioFormat::Shortfall::Kind::none && declared > lengthInSamples + frameSamples)
            {
                shortfall.kind = Mpg123AudioFormat::Shortfall::Kind::lessThanDeclared;
                shortfall.declared = declared;
            }
            ok = true;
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
                    if (mpg123_seek (stream.handle, (off_t) inStream, SEEK_SET) != (off_t) inStream)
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
        // Opens the stream's decoder: false when no stream of MPEG audio starts there. The first
        // stream's rate and channel layout are the reader's; a later one gives its own rate
        // (a rate other than the first's is not read) and is decoded to the first's layout.
        bool openStream (Stream& stream, long& rate, int& channels)
        {
            stream.handle = mpg123_new (nullptr, nullptr);
            if (stream.handle == nullptr)
                return false;

            // Quiet, one MPEG stream per decoder (a change of rate or layer ends it, and so does
            // the end its Info frame gives), the encoder's delay and padding trimmed, float output.
            mpg123_param (stream.handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_GAPLESS, 0.0);
            const int layouts = streams.empty() ? (MPG123_MONO | MPG123_STEREO) : (numChannels == 1 ? MPG123_MONO : MPG123_STEREO);
            if (! allowFormats (stream.handle, 0, layouts)
                || mpg123_replace_reader_handle (stream.handle, readStream, seekStream, nullptr) != MPG123_OK
                || mpg123_open_handle (stream.handle, &stream) != MPG123_OK)
                return false;

            int encoding = 0;
            if (mpg123_getformat (stream.handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
                return false;

            // The output keeps this layout; the decoder converts any frame that differs. Once its
            // first frame is found, the decoder reads past junk amid the frames.
            return allowFormats (stream.handle, rate, streams.empty() ? channels : (int) numChannels)
                && mpg123_param (stream.handle, MPG123_RESYNC_LIMIT, junkWithinAStream, 0.0) == MPG123_OK;
        }

        // Counts the stream's samples frame by frame (a header's promise is not taken), finds
        // where its last frame ends, and sets its decoder back to its start.
        bool countStream (Stream& stream)
        {
            if (mpg123_scan (stream.handle) != MPG123_OK)
                return false;
            const auto length = mpg123_length (stream.handle);
            const auto frames = mpg123_framelength (stream.handle);
            if (length < 0 || frames < 0)
                return false;
            stream.length = (int64) length;

            // the end of its last frame: where the next stream may start
            mpg123_frameinfo2 info {};
            if (frames == 0)
                stream.end = stream.start;
            else if (mpg123_seek_frame (stream.handle, frames - 1, SEEK_SET) >= 0
                     && isFrame (mpg123_framebyframe_next (stream.handle))
                     && mpg123_info2 (stream.handle, &info) == MPG123_OK)
                stream.end = stream.start + (int64) mpg123_framepos (stream.handle) + info.framesize;
            else
                return false;

            if (mpg123_seek (stream.handle, 0, SEEK_SET) < 0)
                return false;
            stream.next = (int64) mpg123_tell (stream.handle);
            return stream.next >= 0 && stream.end > stream.start;
        }

        static bool isFrame (int result) { return result == MPG123_OK || result == MPG123_NEW_FORMAT; }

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
