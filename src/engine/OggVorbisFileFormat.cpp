#include "engine/OggVorbisFileFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"
#include "platform/StreamView.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;
    using juce::uint32;

    // A page: "OggS", 23 more bytes of header ending in the count of its segments, the segments'
    // lengths, then its body; at most 27 + 255 + 255 x 255 bytes.
    constexpr int pageHeaderBytes = 27;
    constexpr int maxPageBytes = pageHeaderBytes + 255 + 255 * 255;

    // The page checksum: CRC-32 with the polynomial 0x04c11db7, taken most significant bit first,
    // from 0, over the page with its own four bytes (22 to 25) counted as zeros.
    class PageChecksum
    {
    public:
        PageChecksum()
        {
            for (uint32 i = 0; i < 256; ++i)
            {
                uint32 r = i << 24;
                for (int k = 0; k < 8; ++k)
                    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
                table[i] = r;
            }
        }

        bool matches (const uint8* page, int length) const
        {
            uint32 crc = 0;
            const auto add = [&] (uint8 byte) { crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff]; };
            for (int i = 0; i < 22; ++i)
                add (page[i]);
            for (int i = 22; i < 26; ++i)
                add (0);
            for (int i = 26; i < length; ++i)
                add (page[i]);
            const uint32 stored = (uint32) page[22] | ((uint32) page[23] << 8) | ((uint32) page[24] << 16) | ((uint32) page[25] << 24);
            return crc == stored;
        }

    private:
        std::array<uint32, 256> table {};
    };

    // The length of the whole page at page, given the bytes available from it on; 0 when they do
    // not hold one.
    int wholePageLength (const uint8* page, int64 available)
    {
        if (available < pageHeaderBytes || std::memcmp (page, "OggS", 4) != 0)
            return 0;
        const int segments = page[26];
        if (available < pageHeaderBytes + segments)
            return 0;
        int length = pageHeaderBytes + segments;
        for (int i = 0; i < segments; ++i)
            length += page[pageHeaderBytes + i];
        return available >= length ? length : 0;
    }

    // Where the last whole page of the stream ends (its checksum right), read backwards from the
    // stream's end in blocks (of 64 KiB first, growing to 1 MiB): each byte of the tail once, and
    // up to one page more before the last page. -1 when the stream holds no page. The checksums
    // worked out are paid for by the bytes read: a tail crowded with things that look like pages
    // and are not is given up on (-1) once they have cost more than the tail's bytes and a megabyte.
    int64 findEndOfLastPage (juce::InputStream& stream, int64 size)
    {
        static const PageChecksum checksum;
        constexpr int largestBlock = 1 << 20;
        std::vector<uint8> window;   // grows with the blocks: a tail of a few pages is read in 64 KiB
        int blockBytes = 1 << 16;
        int64 windowStart = size;   // the window holds the file's bytes from here on...
        int held = 0;               // ...this many of them
        int64 end = -1;
        int64 checksumAllowance = 1 << 20;

        while (windowStart > 0 && (end < 0 || windowStart + maxPageBytes > end + 1))
        {
            // the block before the window, and of the window only the bytes a page starting in
            // the block may reach
            const int blockLength = (int) juce::jmin ((int64) blockBytes, windowStart);
            blockBytes = juce::jmin (largestBlock, blockBytes * 2);
            const int kept = juce::jmin (held, maxPageBytes);
            if (window.size() < (size_t) (blockLength + kept))
                window.resize ((size_t) (blockLength + kept));
            std::memmove (window.data() + blockLength, window.data(), (size_t) kept);
            windowStart -= blockLength;
            if (! stream.setPosition (windowStart) || stream.read (window.data(), blockLength) != blockLength)
                return -1;
            held = blockLength + kept;
            checksumAllowance += blockLength;

            for (int i = blockLength; --i >= 0;)
            {
                // the next "OggS" back from here
                const auto* found = static_cast<const uint8*> (::memrchr (window.data(), 'O', (size_t) i + 1));
                if (found == nullptr)
                    break;
                i = (int) (found - window.data());
                const int length = wholePageLength (found, held - i);
                if (length == 0 || windowStart + i + length <= end)
                    continue;
                checksumAllowance -= length;
                if (checksumAllowance < 0)
                    return -1;
                if (checksum.matches (found, length))
                    end = windowStart + i + length;
            }
        }
        return end;
    }

    // The first length bytes of a stream, of which no more than allowance are read in all.
    // Reading past the allowance fails with EIO (which libvorbisfile's read callback passes on
    // through errno); so does a read the stream itself fails.
    class PageView final : public platform::StreamView
    {
    public:
        PageView (juce::InputStream* sourceToOwn, int64 viewLength, int64 allowedBytes)
            : source (sourceToOwn), length (viewLength), allowance (allowedBytes)
        {
        }

        ~PageView() override
        {
            if (! owner)
                source.release();
        }

        // The source stays with whoever gave it when the view goes.
        void giveBackSource() { owner = false; }

        bool overspent() const { return spent; }

        juce::InputStream& getViewedStream() override { return *source; }

        int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        int64 getPosition() override { return position; }

        bool setPosition (int64 newPosition) override
        {
            position = juce::jlimit ((int64) 0, length, newPosition);
            return true;
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            auto wanted = (int) juce::jmin ((int64) maxBytesToRead, length - position);
            if (wanted <= 0)
                return 0;
            if (consumed + wanted > allowance)
            {
                spent = true;
                wanted = (int) (allowance - consumed);
                if (wanted <= 0)
                {
                    errno = EIO;
                    return 0;
                }
            }
            const int got = source->setPosition (position) ? source->read (destBuffer, wanted) : 0;
            if (got <= 0)
            {
                errno = platform::FileHandle::getReadError (*source) != 0 ? EIO : 0;
                return 0;
            }
            consumed += got;
            position += got;
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        const int64 length, allowance;
        int64 position = 0, consumed = 0;
        bool owner = true, spent = false;
    };
}

juce::AudioFormatReader* OggVorbisFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (! startsWithMark (*sourceStream, "OggS"))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }
    return createReaderForPages (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatReader* OggVorbisFileFormat::createReaderForPages (juce::InputStream* sourceStream,
                                                                    bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // A hole the file ends in (a file grown past its end, space set aside for it) holds no page:
    // the last page is looked for before it, never through its zeros.
    const auto size = juce::jmin (sourceStream->getTotalLength(), platform::FileHandle::getEndOfData (*sourceStream));
    const auto end = size > 0 ? findEndOfLastPage (*sourceStream, size) : (int64) -1;
    sourceStream->setPosition (0);
    if (end <= 0)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto view = std::make_unique<PageView> (sourceStream, end, end + readAllowance);
    juce::OggVorbisAudioFormat library;
    std::unique_ptr<juce::AudioFormatReader> reader (library.createReaderFor (view.get(), false));
    if (reader != nullptr && ! view->overspent())
    {
        view.release();   // the reader's now
        return reader.release();
    }

    // opened only by reading more than the allowance, or not at all
    if (reader != nullptr)
        reader->input = nullptr;
    reader.reset();
    if (! deleteStreamIfOpeningFails)
        view->giveBackSource();
    return nullptr;
}

juce::Array<int> OggVorbisFileFormat::linkSampleRates (const juce::AudioFormatReader& reader)
{
    juce::Array<int> rates;
    if (reader.getFormatName() != juce::OggVorbisAudioFormat().getFormatName())
        return rates;
    // written by the reader itself (a file's own comments never reach this name): whole numbers
    // between spaces
    for (const auto& rate : juce::StringArray::fromTokens (reader.metadataValues.getValue ("linkSampleRates", {}), " ", {}))
        rates.add (rate.getIntValue());
    return rates.size() > 1 ? rates : juce::Array<int>();
}
