#include "engine/FlacFileFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"
#include "platform/StreamView.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;

    // CRC-8 with the polynomial 0x07, from 0: the check of a FLAC frame header.
    uint8 crc8 (const uint8* p, int length)
    {
        uint8 crc = 0;
        for (int i = 0; i < length; ++i)
        {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k)
                crc = (uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        return crc;
    }

    // CRC-16 with the polynomial 0x8005, from 0: the check of a whole FLAC frame, which ends in
    // it (most significant byte first), so that a frame's bytes with their check give 0.
    class FrameChecksum
    {
    public:
        FrameChecksum()
        {
            for (int i = 0; i < 256; ++i)
            {
                auto r = (juce::uint16) (i << 8);
                for (int k = 0; k < 8; ++k)
                    r = (juce::uint16) ((r & 0x8000) != 0 ? (r << 1) ^ 0x8005 : r << 1);
                table[(size_t) i] = r;
            }
        }

        juce::uint16 add (juce::uint16 crc, const uint8* p, int length) const
        {
            for (int i = 0; i < length; ++i)
                crc = (juce::uint16) ((crc << 8) ^ table[(size_t) ((crc >> 8) ^ p[i])]);
            return crc;
        }

    private:
        std::array<juce::uint16, 256> table {};
    };

    // The longest a FLAC frame header can be: sync and codes (4 bytes), a coded number of up to 7,
    // a block size and a sample rate of up to 2 each, and its CRC-8.
    constexpr int maxHeaderBytes = 16;
    // The fewest bytes a frame can take: a header of 6, a subframe of 1 and its CRC-16.
    constexpr int minFrameBytes = 9;

    // Whether a FLAC frame header starts at p (available bytes from it on): its sync code, codes
    // that exist, a well-formed coded frame number and its CRC-8 right.
    bool isFrameHeader (const uint8* p, int available)
    {
        if (available < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
            return false;
        const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0f, channelCode = p[3] >> 4, sizeCode = (p[3] >> 1) & 7;
        if (blockCode == 0 || rateCode == 0x0f || channelCode > 10 || sizeCode == 3 || (p[3] & 1) != 0)
            return false;
        const uint8 lead = p[4];
        const int more = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3
                       : (lead & 0xfc) == 0xf8 ? 4 : (lead & 0xfe) == 0xfc ? 5 : lead == 0xfe ? 6 : -1;
        if (more < 0 || available < 5 + more)
            return false;
        for (int i = 0; i < more; ++i)
            if ((p[5 + i] & 0xc0) != 0x80)
                return false;
        int length = 5 + more + (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0);
        return available > length && crc8 (p, length) == p[length];
    }

    // What the start of a FLAC stream says: where its audio starts (after its metadata blocks),
    // the count of its samples (0: not known, as a writer to a pipe leaves it) and the most bytes
    // a frame of it can take (its largest block of samples, each channel in full).
    struct StreamStart
    {
        int64 audioStart = -1;
        int64 totalSamples = 0;
        int64 longestFrame = 0;
    };

    // The stream's start, its metadata blocks stepped over by their lengths (read a block of the
    // file at a time, so that thousands of small blocks cost no call of the system each); false
    // when the blocks do not lead to audio before end.
    bool readStreamStart (juce::InputStream& stream, int64 end, StreamStart& start)
    {
        std::vector<uint8> page;
        int64 pageStart = 0;
        int pageFill = 0;
        const auto readAt = [&] (int64 pos, uint8* dest, int n)
        {
            if (pos < pageStart || pos + n > pageStart + pageFill)
            {
                page.resize (65536);
                pageStart = pos;
                pageFill = stream.setPosition (pos) ? juce::jmax (0, stream.read (page.data(), (int) juce::jmin ((int64) page.size(), end - pos))) : 0;
                if (n > pageFill)
                    return false;
            }
            std::memcpy (dest, page.data() + (pos - pageStart), (size_t) n);
            return true;
        };

        int64 pos = skipId3v2Tags (stream) + 4;
        for (bool first = true;; first = false)
        {
            uint8 header[4];
            if (! readAt (pos, header, 4))
                return false;
            const int type = header[0] & 0x7f;
            const int64 length = ((int64) header[1] << 16) | (header[2] << 8) | header[3];
            if (first)
            {
                // STREAMINFO: block sizes (2 + 2 bytes), frame sizes (3 + 3), then 20 bits of
                // sample rate, 3 of channels - 1, 5 of bits per sample - 1 and 36 of samples
                uint8 info[18];
                if (type != 0 || length < 34 || ! readAt (pos + 4, info, (int) sizeof (info)))
                    return false;
                const int largestBlock = (info[2] << 8) | info[3];
                const int channels = ((info[12] >> 1) & 7) + 1;
                const int bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
                start.totalSamples = ((int64) (info[13] & 0x0f) << 32) | ((int64) info[14] << 24) | (info[15] << 16) | (info[16] << 8) | info[17];
                // a side channel takes a bit more than the others
                start.longestFrame = (int64) juce::jmax (largestBlock, 16) * channels * (bits + 1) / 8 + 64 * channels + maxHeaderBytes + 2;
            }
            pos += 4 + length;
            if (pos > end)
                return false;
            if ((header[0] & 0x80) != 0)
                break;
        }
        start.audioStart = pos;
        return true;
    }

    // The first length bytes of a stream: a FLAC file without the hole it ends in. The stream is
    // the view's once a reader takes the view, and stays with whoever gave it otherwise. Ends
    // where the stream does (a file cut meanwhile, a read that failed): libFLAC asks again and
    // again for bytes it is not told have ended.
    //
    // For a stream whose length its header does not give (endAtFramesEnd), the view also ends
    // where a run of bytes begins that is longer than a frame can be and holds no frame: JUCE's
    // reader counts such a stream's samples by decoding it to its end, and libFLAC would search
    // every byte after the last frame for one more (about 9 s a gigabyte of junk). The bytes handed
    // over are looked at for frame headers as they go, and a header counts once the bytes from the
    // header before it up to it are a whole frame by their CRC-16, as libFLAC checks them: the
    // start of a frame alone (a header, then anything) holds no audio. While the samples are
    // counted the bytes libFLAC asks for again count too: after a frame it could not decode it goes
    // back to just after that frame's header, and a header in junk had it decode through the junk
    // to the view's end and come back, again for each one (a tail with a header every 900 KB was
    // read again for every header).
    class DataView final : public platform::StreamView
    {
    public:
        DataView (juce::InputStream& sourceStream, int64 viewLength) : source (sourceStream), length (viewLength) {}

        ~DataView() override
        {
            if (owner)
                delete &source;
        }

        void takeSource() { owner = true; }

        // Looks for frame headers from audioStart on; the view ends once longestRun bytes pass
        // without one that ends a frame, bytes asked for again while the samples are counted
        // included.
        void endAtFramesEnd (int64 audioStart, int64 longestRun)
        {
            framesLooked = counting = true;
            framesStart = lookedTo = lastHeader = lastFrameEnd = checkedTo = audioStart;
            run = longestRun;
        }

        juce::InputStream& getViewedStream() override { return source; }
        int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length || ended; }
        int64 getPosition() override { return position; }

        bool setPosition (int64 newPosition) override
        {
            position = juce::jlimit ((int64) 0, length, newPosition);
            ended = false;
            // back to the metadata: the count is over (JUCE's reader starts again from the file's
            // start to read the samples)
            if (position < framesStart)
                counting = false;
            return true;
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            auto wanted = (int) juce::jmin ((int64) maxBytesToRead, length - position);
            if (wanted > 0 && counting && position < lookedTo && position + wanted > framesStart)
                wanted = askedAgain (wanted);
            if (wanted <= 0)
                return 0;
            int got = source.setPosition (position) ? juce::jmax (0, source.read (destBuffer, wanted)) : 0;
            if (got > 0 && framesLooked)
                got = lookForFrames (static_cast<const uint8*> (destBuffer), got);
            if (got > 0)
                position += got;
            else
                ended = true;
            return got;
        }

    private:
        // Of wanted bytes from position on, some of them frames looked at before, while the
        // samples are counted: how many to hand over. Those looked at before count towards the
        // run since the last header that ends a frame; where that passes longestRun, the view
        // ends.
        int askedAgain (int wanted)
        {
            const auto from = juce::jmax (position, framesStart);
            const auto again = juce::jmin (position + wanted, lookedTo) - from;
            const auto left = run - (lookedTo - lastFrameEnd) - askedAgainSinceFrame;
            if (again <= left)
            {
                askedAgainSinceFrame += again;
                return wanted;
            }
            length = from + juce::jmax ((int64) 0, left);   // no frame ends before here: so does the view
            askedAgainSinceFrame = run;
            return (int) (length - position);
        }

        // Looks at the bytes read from position on for frame headers where they have not been
        // looked at yet; where a run without one that ends a frame grows longer than a frame can
        // be, the view ends there. The bytes of the read to hand over.
        int lookForFrames (const uint8* bytes, int count)
        {
            const auto readEnd = position + count;
            if (readEnd <= lookedTo)
                return count;
            if (position > lookedTo)
            {
                // a jump past bytes not looked at (not the reading through that JUCE's count
                // makes): they are taken for frames
                lastHeader = lastFrameEnd = checkedTo = position;
                frameCheck = 0;
                carried = 0;
                lookedTo = position;
            }

            // the last bytes before lookedTo that could not be looked at as a header's start yet,
            // then the new ones
            const auto fresh = (int) (readEnd - lookedTo);
            window.resize ((size_t) (carried + fresh));
            std::memmove (window.data(), tail, (size_t) carried);
            std::memcpy (window.data() + carried, bytes + (lookedTo - position), (size_t) fresh);
            const auto windowStart = lookedTo - carried;
            const int starts = juce::jmax (0, (int) window.size() - (maxHeaderBytes - 1));

            const auto cutAt = [&] (int64 end)
            {
                length = end;   // the frames end before here: so does the view
                lookedTo = end;
                return (int) juce::jlimit ((int64) 0, (int64) count, end - position);
            };
            // the frame check of the bytes from the last header on, taken up to (not including) a
            // window index
            static const FrameChecksum frameChecksum;
            const auto checkTo = [&] (int index)
            {
                const auto from = (int) (checkedTo - windowStart);
                frameCheck = frameChecksum.add (frameCheck, window.data() + from, index - from);
                checkedTo = windowStart + index;
            };
            for (int i = 0; i < starts; ++i)
            {
                const auto* found = static_cast<const uint8*> (std::memchr (window.data() + i, 0xff, (size_t) (starts - i)));
                if (found == nullptr)
                    break;
                i = (int) (found - window.data());
                if (! isFrameHeader (found, (int) window.size() - i))
                    continue;
                if (windowStart + i - lastFrameEnd > run)
                    return cutAt (lastFrameEnd + run);
                checkTo (i);
                if (frameCheck == 0 && windowStart + i - lastHeader >= minFrameBytes)
                {
                    lastFrameEnd = windowStart + i;
                    askedAgainSinceFrame = 0;
                }
                lastHeader = windowStart + i;
                frameCheck = 0;
            }
            if (readEnd - lastFrameEnd > run)
                return cutAt (lastFrameEnd + run);
            checkTo (starts);

            carried = (int) window.size() - starts;
            std::memcpy (tail, window.data() + starts, (size_t) carried);
            lookedTo = readEnd;
            return count;
        }

        juce::InputStream& source;
        int64 length;
        int64 position = 0;
        bool owner = false, ended = false;

        bool framesLooked = false, counting = false;
        int64 framesStart = 0, lookedTo = 0, lastHeader = 0, run = 0;
        // the last header that ends a frame (the bytes from the header before it up to it check
        // as one), and the bytes asked for again since
        int64 lastFrameEnd = 0, askedAgainSinceFrame = 0;
        // the frame check of the bytes from lastHeader up to checkedTo
        juce::uint16 frameCheck = 0;
        int64 checkedTo = 0;
        uint8 tail[maxHeaderBytes] {};   // the bytes before lookedTo not yet looked at as a start
        int carried = 0;
        std::vector<uint8> window;
    };
}

juce::AudioFormatReader* FlacFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (! startsWithMark (*sourceStream, "fLaC"))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    const auto size = sourceStream->getTotalLength();
    const auto end = platform::FileHandle::getEndOfData (*sourceStream);
    StreamStart start;
    const bool lengthNotGiven = end > 0 && readStreamStart (*sourceStream, end, start) && start.totalSamples == 0;
    sourceStream->setPosition (0);
    if ((end < 0 || size < 0 || end >= size) && ! lengthNotGiven)
        return juce::FlacAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);

    // A stream whose length its header does not give is read through to count its samples, and
    // libFLAC looks for frames all through a hole the file ends in, and through whatever follows
    // the frames: the library sees the file only up to where its written bytes end, and such a
    // stream only up to where its frames do. The run is four of its longest frames at least: a
    // header that only looks like one, amid a frame's audio, leaves the next frame's header
    // unchecked, so that two frames and what libFLAC reads ahead may pass between two headers
    // that end frames.
    auto view = std::make_unique<DataView> (*sourceStream, end);
    if (lengthNotGiven)
        view->endAtFramesEnd (start.audioStart, juce::jmax ((int64) 1 << 20, 4 * start.longestFrame));
    if (auto* reader = juce::FlacAudioFormat::createReaderFor (view.get(), false))
    {
        view->takeSource();
        view.release();   // the reader's now
        return reader;
    }
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
