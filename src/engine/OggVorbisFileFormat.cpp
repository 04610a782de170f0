#include "engine/OggVorbisFileFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"
#include "platform/StreamView.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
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
            return crc == littleEndian (page + 22);
        }

        // The checksum of a page of length bytes whose checksum is checksum, with the serial
        // number it holds (bytes 14 to 17) changed by the bits of serialChange: the checksum is
        // linear in the page's bits, so the change is the checksum of the changed bits alone,
        // followed by as many zeros as the rest of the page.
        uint32 withSerialChanged (uint32 checksum, int length, uint32 serialChange) const
        {
            uint32 crc = 0;
            for (int i = 0; i < 4; ++i)
                crc = (crc << 8) ^ table[((crc >> 24) ^ (serialChange >> (8 * i))) & 0xff];
            for (int i = 18; i < length; ++i)
                crc = (crc << 8) ^ table[(crc >> 24) & 0xff];
            return checksum ^ crc;
        }

        static uint32 littleEndian (const uint8* p)
        {
            return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24);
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

    // A page the library is given with another serial number than its own: where it starts, and
    // the number and the checksum it is read with.
    struct Renumbered
    {
        int64 start;
        uint32 serial, checksum;
    };

    // The links of a stream (streams written one after another, as files joined with `cat` make
    // them), looked through once from its start, page by page. The library tells the links apart
    // by the serial numbers of their pages: a link that bears a number an earlier link began with
    // (a file joined to itself, A + B + A) was taken for part of that earlier link, and the audio
    // from there on read as its end, or not at all. Each link that repeats a number has its pages
    // of that number given one that no page of the stream bears, so that the library reads every
    // link as its own.
    //
    // The headers of pages that follow one another are read and their bodies stepped over (a
    // hundredth of the stream or so); where no page follows one, the next is looked for, each
    // byte once, and a page found so counts only with its checksum right, as a link's first page
    // always does (a page the library passes over decides nothing). What is read for those is
    // charged: it comes off what the library may read beyond the stream once.
    class LinkScan
    {
    public:
        LinkScan (juce::InputStream& s, int64 streamEnd) : stream (s), end (streamEnd) {}

        // Looks through the stream; false where that cannot be done within allowance charged
        // bytes (a stretch that long without pages, or junk crowded with things that look like
        // pages), a read failed, more pages would be renumbered than a stream sensibly holds, or
        // a link's count of samples is damaged (countOfSamplesDamaged).
        bool run (int64 allowance)
        {
            static const PageChecksum checksum;
            allowed = allowance;
            int64 pos = 0;
            bool following = false;    // pos is where a page taken ends
            bool firstOfLink = false;  // the page taken last begins a link (a link's first pages are marked so, in a row)

            while (pos + pageHeaderBytes <= end)
            {
                if (charged > allowed || checksumWork > charged + (1 << 20))
                    return false;

                const auto* header = bytesAt (pos, pageHeaderBytes, 0, ! following);
                if (header == nullptr)
                    return false;
                int length = 0;
                if (std::memcmp (header, "OggS", 4) == 0 && header[4] == 0 && pos + pageHeaderBytes + header[26] <= end)
                {
                    const auto* page = bytesAt (pos, pageHeaderBytes + header[26], 0, ! following);
                    if (page == nullptr)
                        return false;
                    length = wholePageLength (page, end - pos);
                }

                // A page that follows one taken is taken as its header gives it; one found after
                // bytes that are no page, and the first of a link, only with its checksum right.
                const uint8* page = length > 0 ? bytesAt (pos, pageHeaderBytes, 0, false) : nullptr;
                if (page != nullptr && (! following || (page[5] & 2) != 0))
                {
                    if ((page = bytesAt (pos, length, 0, true)) == nullptr)
                        return false;
                    checksumWork += length;
                    if (! checksum.matches (page, length))
                        page = nullptr;
                }
                if (page != nullptr)
                {
                    if (! take (pos, length, page, firstOfLink))
                        return false;
                    pos += length;
                    following = true;
                    continue;
                }

                // no page here: the next one is looked for after pos
                following = false;
                pos = findMark (pos + 1);
                if (gaveUp)
                    return false;
                if (pos < 0)
                    break;
            }
            endLink();
            return ! countOfSamplesDamaged && renumber (checksum);
        }

        std::vector<Renumbered> renumbered;   // in order of their starts
        int64 charged = 0;

    private:
        // A page to renumber: its place and length, its serial number and checksum as the
        // stream has them, and the link it belongs to.
        struct Found
        {
            int64 start;
            int length;
            uint32 serial, checksum;
            size_t link;
        };

        // Notes the page taken; false when there are too many to renumber.
        bool take (int64 start, int length, const uint8* page, bool& firstOfLink)
        {
            const auto serial = PageChecksum::littleEndian (page + 14);
            if (serials.size() < maxSerials)
                serials.insert (serial);
            else if (serials.count (serial) == 0)
                tooManySerials = true;

            if ((page[5] & 2) != 0)
            {
                if (! firstOfLink)
                {
                    // a new link: the numbers the one before began with are an earlier link's
                    endLink();
                    earlierLinks.insert (linkSerials.begin(), linkSerials.end());
                    linkSerials.clear();
                    repeated.clear();
                    ++links;
                }
                firstOfLink = true;
                linkSerials.push_back (serial);
                if (earlierLinks.count (serial) != 0)
                    repeated.push_back (serial);
            }
            else
            {
                firstOfLink = false;
            }

            if (auto at = linkEnds.find (serial); at != linkEnds.end() || linkEnds.size() < maxSerials)
            {
                auto& ends = at != linkEnds.end() ? at->second : linkEnds[serial];
                if (ends.last != -1)
                    ends.before = ends.last;
                ends.last = (int64) (PageChecksum::littleEndian (page + 6) | ((juce::uint64) PageChecksum::littleEndian (page + 10) << 32));
            }

            if (std::find (repeated.begin(), repeated.end(), serial) == repeated.end())
                return true;
            if (found.size() >= maxRenumbered)
                return false;
            found.push_back ({ start, length, serial, PageChecksum::littleEndian (page + 22), links });
            return true;
        }

        // The library counts a link's samples by the position its last page gives: one below zero
        // (none is given there, or a damaged one) counted it as none, one before the position of
        // the page ahead of it as that few: a stream of ten seconds read as empty or as a few
        // samples, and in a chain the links after it read short. Such a link marks the stream as
        // damaged. (A damaged position amid a link is the library's to read past.)
        void endLink()
        {
            for (const auto& [serial, ends] : linkEnds)
                countOfSamplesDamaged = countOfSamplesDamaged || ends.last < 0 || ends.last < ends.before;
            linkEnds.clear();
        }

        // Gives each link's repeated numbers new ones that no page of the stream bears, and its
        // pages the checksums that go with them.
        bool renumber (const PageChecksum& checksum)
        {
            if (found.empty())
                return true;
            if (tooManySerials)
                return false;
            std::map<std::pair<size_t, uint32>, uint32> given;   // a link's repeated number, and the one it gets
            for (const auto& f : found)
            {
                auto [at, isNew] = given.try_emplace ({ f.link, f.serial }, f.serial);
                if (isNew)
                {
                    do
                        ++at->second;
                    while (serials.count (at->second) != 0);
                    serials.insert (at->second);
                }
                const auto serial = at->second;
                renumbered.push_back ({ f.start, serial, checksum.withSerialChanged (f.checksum, f.length, f.serial ^ serial) });
            }
            return true;
        }

        // Where the next "OggS" at or after from starts, each byte looked at once; -1 when none
        // starts where a page could (gaveUp when a read failed, or the allowance ran out).
        int64 findMark (int64 from)
        {
            while (from + pageHeaderBytes <= end)
            {
                if (charged > allowed || bytesAt (from, 4, 1 << 16, true) == nullptr)
                {
                    gaveUp = true;
                    return -1;
                }
                const auto* last = cache.data() + cacheFill;
                for (const auto* p = cache.data() + (from - cacheStart);
                     last - p >= 4 && (p = static_cast<const uint8*> (std::memchr (p, 'O', (size_t) (last - p - 3)))) != nullptr;
                     ++p)
                    if (std::memcmp (p, "OggS", 4) == 0)
                        return cacheStart + (p - cache.data());
                from = juce::jmax (from + 1, cacheStart + cacheFill - 3);
            }
            return -1;
        }

        // The stream's bytes from pos on, n of them (pos + n no further than the end), read
        // ahead to ahead bytes from pos where they are read at all; null where a read failed.
        // Bytes read count as charged when told.
        const uint8* bytesAt (int64 pos, int n, int ahead, bool charge)
        {
            if (pos >= cacheStart && pos + n <= cacheStart + cacheFill)
                return cache.data() + (pos - cacheStart);
            if (pos >= cacheStart && pos <= cacheStart + cacheFill)
            {
                const auto kept = (int) (cacheStart + cacheFill - pos);
                if (kept > 0)
                    std::memmove (cache.data(), cache.data() + (pos - cacheStart), (size_t) kept);
                cacheFill = kept;
            }
            else
            {
                cacheFill = 0;
            }
            cacheStart = pos;
            const auto wanted = (int) juce::jmin ((int64) juce::jmax (n, ahead), end - pos);
            if ((int) cache.size() < wanted)
                cache.resize ((size_t) wanted);
            while (cacheFill < wanted)
            {
                const int got = stream.setPosition (cacheStart + cacheFill) ? stream.read (cache.data() + cacheFill, wanted - cacheFill) : 0;
                if (got <= 0)
                    return nullptr;
                cacheFill += got;
                if (charge)
                    charged += got;
            }
            return cache.data();
        }

        static constexpr size_t maxSerials = 1 << 16;
        static constexpr size_t maxRenumbered = 1 << 20;

        juce::InputStream& stream;
        const int64 end;
        int64 allowed = 0, checksumWork = 0;
        bool gaveUp = false;
        std::vector<uint8> cache;
        int64 cacheStart = 0;
        int cacheFill = 0;

        std::set<uint32> serials;          // every serial number the stream's pages bear
        bool tooManySerials = false;
        std::set<uint32> earlierLinks;     // the numbers earlier links began with
        std::vector<uint32> linkSerials;   // those the link looked through now began with
        std::vector<uint32> repeated;      // of those, the ones an earlier link began with
        size_t links = 0;
        std::vector<Found> found;

        // the positions the pages of the link looked through now give, by serial number: the
        // last page's, and that of the page before it that gives one (-1 for none)
        struct Ends { int64 last = 0, before = -1; };
        std::map<uint32, Ends> linkEnds;
        bool countOfSamplesDamaged = false;
    };

    // The first length bytes of a stream, of which no more than allowance are read in all, the
    // pages of links that repeat an earlier link's serial number renumbered (LinkScan).
    // Reading past the allowance fails with EIO (which libvorbisfile's read callback passes on
    // through errno); so does a read the stream itself fails.
    class PageView final : public platform::StreamView
    {
    public:
        PageView (juce::InputStream* sourceToOwn, int64 viewLength, int64 allowedBytes, std::vector<Renumbered> pagesRenumbered)
            : source (sourceToOwn), length (viewLength), allowance (allowedBytes), renumbered (std::move (pagesRenumbered))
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
            renumber (static_cast<uint8*> (destBuffer), got);
            consumed += got;
            position += got;
            return got;
        }

    private:
        // The serial numbers and checksums of renumbered pages, where they lie among the count
        // bytes read from position on (bytes 14 to 17 and 22 to 25 of a page).
        void renumber (uint8* bytes, int count) const
        {
            const auto put = [&] (int64 at, uint32 value)
            {
                for (int i = 0; i < 4; ++i)
                    if (at + i >= position && at + i < position + count)
                        bytes[at + i - position] = (uint8) (value >> (8 * i));
            };
            auto page = std::lower_bound (renumbered.begin(), renumbered.end(), position - 25,
                                          [] (const Renumbered& r, int64 at) { return r.start < at; });
            for (; page != renumbered.end() && page->start + 14 < position + count; ++page)
            {
                put (page->start + 14, page->serial);
                put (page->start + 22, page->checksum);
            }
        }

        std::unique_ptr<juce::InputStream> source;
        const int64 length, allowance;
        const std::vector<Renumbered> renumbered;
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
    LinkScan links (*sourceStream, end);
    const bool linksFound = end > 0 && links.run (readAllowance);
    sourceStream->setPosition (0);
    if (! linksFound)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto view = std::make_unique<PageView> (sourceStream, end, end + readAllowance - links.charged, std::move (links.renumbered));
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
