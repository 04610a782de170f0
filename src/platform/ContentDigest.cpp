#include "platform/ContentDigest.h"

#define XXH_STATIC_LINKING_ONLY   // the state's layout, so that it needs no allocation of its own
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
    namespace
    {
        // Read back in stretches of this many bytes, on the stack: a buffer of a whole block, fresh
        // from the heap, would cost more to touch than its reading does.
        constexpr size_t readStretch = 64 << 10;

        ContentDigest::Value valueOf (XXH128_hash_t hash)
        {
            XXH128_canonical_t canonical;
            XXH128_canonicalFromHash (&canonical, hash);
            ContentDigest::Value value;
            std::copy (std::begin (canonical.digest), std::end (canonical.digest), value.bytes.begin());
            return value;
        }

        void begin (XXH3_state_t& state)
        {
            XXH3_INITSTATE (&state);
            XXH3_128bits_reset (&state);
        }

        // The digest of length bytes of the file from the offset, read now; false when they cannot
        // all be read.
        bool digestOfRange (const FileHandle& file, juce::int64 offset, size_t length, XXH3_state_t& state,
                            ContentDigest::Value& value, size_t* bytesRead = nullptr)
        {
            begin (state);
            char stretch[readStretch];
            size_t done = 0;
            while (done < length)
            {
                const auto want = std::min (readStretch, length - done);
                const auto got = file.readAt (stretch, want, offset + (juce::int64) done);
                if (got < 0)
                    return false;
                XXH3_128bits_update (&state, stretch, (size_t) got);
                done += (size_t) got;
                if ((size_t) got < want)
                    break;
            }
            if (bytesRead != nullptr)
                *bytesRead = done;
            else if (done < length)
                return false;
            value = valueOf (XXH3_128bits_digest (&state));
            return true;
        }
    }

    std::string ContentDigest::Value::toText() const
    {
        static const char hex[] = "0123456789abcdef";
        std::string text;
        text.reserve (32);
        for (auto b : bytes)
        {
            text += hex[b >> 4];
            text += hex[b & 15];
        }
        return text;
    }

    bool ContentDigest::Value::fromText (std::string_view text, Value& value)
    {
        if (text.size() != 32)
            return false;
        const auto digit = [] (char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        Value read;
        for (size_t i = 0; i < 16; ++i)
        {
            const int high = digit (text[2 * i]), low = digit (text[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            read.bytes[i] = (unsigned char) (high * 16 + low);
        }
        value = read;
        return true;
    }

    struct ContentDigest::State
    {
        XXH3_state_t block;   // of the block being taken as it is written
        XXH3_state_t whole;   // of the blocks' digests, when finished
    };

    ContentDigest::ContentDigest() : state (std::make_unique<State>())
    {
        begin (state->block);
        blocks.emplace_back();   // the first block's place: it is kept as its bytes
    }

    ContentDigest::~ContentDigest() = default;

    void ContentDigest::mark (juce::int64 offset, size_t numBytes)
    {
        const auto first = (size_t) (offset / (juce::int64) blockBytes);
        const auto last = (size_t) ((offset + (juce::int64) numBytes - 1) / (juce::int64) blockBytes);
        if (marked.size() <= last)
            marked.resize (last + 1, false);
        std::fill (marked.begin() + (std::ptrdiff_t) first, marked.begin() + (std::ptrdiff_t) last + 1, true);
    }

    void ContentDigest::written (const void* data, size_t numBytes, juce::int64 offset)
    {
        if (numBytes == 0 || offset < 0)
            return;
        auto* bytes = static_cast<const char*> (data);

        // The first block is kept as it is written, a header written again over its start included.
        if (offset < (juce::int64) blockBytes)
        {
            const auto inFirst = std::min (numBytes, blockBytes - (size_t) offset);
            if ((size_t) offset <= head.size())
            {
                if (head.size() < (size_t) offset + inFirst)
                    head.resize ((size_t) offset + inFirst);
                std::copy (bytes, bytes + inFirst, head.begin() + (std::ptrdiff_t) offset);
            }
            else
            {
                mark (offset, inFirst);   // beyond what it holds: read back once the file is whole
            }
            bytes += inFirst;
            numBytes -= inFirst;
            offset += (juce::int64) inFirst;
            if (numBytes == 0)
                return;
        }

        if (offset != streamed)
        {
            // out of order, or again: read back once the file is whole
            mark (offset, numBytes);
            return;
        }
        while (numBytes > 0)
        {
            const auto inBlock = (size_t) (streamed % (juce::int64) blockBytes);
            const auto take = std::min (numBytes, blockBytes - inBlock);
            XXH3_128bits_update (&state->block, bytes, take);
            bytes += take;
            numBytes -= take;
            streamed += (juce::int64) take;
            if (inBlock + take == blockBytes)
            {
                blocks.push_back (valueOf (XXH3_128bits_digest (&state->block)));
                begin (state->block);
            }
        }
    }

    bool ContentDigest::finish (const FileHandle& file, juce::int64 size, Value& value)
    {
        if (size < 0)
            return false;
        begin (state->whole);
        XXH3_state_t readBack;
        const auto count = (size_t) ((size + (juce::int64) blockBytes - 1) / (juce::int64) blockBytes);
        for (size_t i = 0; i < count; ++i)
        {
            const auto from = (juce::int64) i * (juce::int64) blockBytes;
            const auto length = (size_t) std::min ((juce::int64) blockBytes, size - from);
            const bool again = i < marked.size() && marked[i];
            Value block;
            if (i == 0 && ! again && head.size() == length)
                block = valueOf (XXH3_128bits (head.data(), head.size()));
            else if (i > 0 && ! again && length == blockBytes && i < blocks.size())
                block = blocks[i];
            else if (i > 0 && ! again && length < blockBytes && streamed == size && i == blocks.size())
                block = valueOf (XXH3_128bits_digest (&state->block));   // the last, short one, still open
            else if (! digestOfRange (file, from, length, readBack, block))
                return false;
            XXH3_128bits_update (&state->whole, block.bytes.data(), block.bytes.size());
        }
        value = valueOf (XXH3_128bits_digest (&state->whole));
        std::vector<char>().swap (head);
        return true;
    }

    namespace
    {
        // The digest of a block of blockBytes zeros, as a block wholly in a hole reads.
        const ContentDigest::Value& zeroBlock()
        {
            static const ContentDigest::Value value = []
            {
                const std::vector<char> zeros (ContentDigest::blockBytes, 0);
                return valueOf (XXH3_128bits (zeros.data(), zeros.size()));
            }();
            return value;
        }

        // Tells whether a stretch of an open file lies wholly in a hole (a stretch no write reached,
        // as a file grown with truncate leaves: it reads as zeros, the disk holds none of it), by
        // asking the system where its data lies (SEEK_DATA, SEEK_HOLE), never by reading it. What
        // it learned of the file is kept for the next stretch, so that a file of data throughout
        // costs one look-up. A file system that does not tell holes apart has data throughout.
        class Holes
        {
        public:
            Holes (int descriptor, juce::int64 fileEnd) : fd (descriptor), end (fileEnd) {}

            bool holds (juce::int64 from, juce::int64 length)
            {
                if (from < dataUntil)
                    return false;
                if (from + length <= holeUntil)
                    return true;
                const auto data = ::lseek (fd, (off_t) from, SEEK_DATA);
                if (data < 0)
                {
                    if (errno == ENXIO)
                        holeUntil = end;                 // no data from here to the end
                    else
                        dataUntil = noEnd;               // holes not told apart here
                }
                else if (data > from)
                {
                    holeUntil = (juce::int64) data;
                }
                else
                {
                    const auto hole = ::lseek (fd, (off_t) from, SEEK_HOLE);
                    dataUntil = hole > from ? (juce::int64) hole : noEnd;
                }
                return from >= dataUntil && from + length <= holeUntil;
            }

        private:
            static constexpr juce::int64 noEnd = std::numeric_limits<juce::int64>::max();
            const int fd;
            const juce::int64 end;
            juce::int64 dataUntil = -1, holeUntil = -1;
        };
    }

    bool ContentDigest::ofFile (const FileHandle& file, Value& value, juce::int64& size, juce::int64 maxBytes)
    {
        struct stat st {};
        if (! file.isOpen() || ::fstat (file.get(), &st) != 0)
            return false;
        const auto limit = maxBytes >= 0 ? maxBytes : std::numeric_limits<juce::int64>::max();
        Holes holes (file.get(), (juce::int64) st.st_size);
        State s;
        begin (s.whole);
        size = 0;
        while (size < limit)
        {
            const auto want = (size_t) std::min ((juce::int64) blockBytes, limit - size);
            Value block;
            size_t got = 0;
            // a whole block before the end that lies in a hole reads as zeros: not read
            if (want == blockBytes && size + (juce::int64) want <= (juce::int64) st.st_size && holes.holds (size, (juce::int64) want))
            {
                block = zeroBlock();
                got = want;
            }
            else if (! digestOfRange (file, size, want, s.block, block, &got))
            {
                return false;
            }
            if (got == 0)
                break;
            XXH3_128bits_update (&s.whole, block.bytes.data(), block.bytes.size());
            size += (juce::int64) got;
            if (got < want)
                break;
        }
        value = valueOf (XXH3_128bits_digest (&s.whole));
        return true;
    }

    ContentDigest::Value ContentDigest::ofBytes (const void* data, size_t numBytes)
    {
        State s;
        begin (s.whole);
        for (size_t from = 0; from < numBytes; from += blockBytes)
        {
            const auto block = valueOf (XXH3_128bits (static_cast<const char*> (data) + from, std::min (blockBytes, numBytes - from)));
            XXH3_128bits_update (&s.whole, block.bytes.data(), block.bytes.size());
        }
        return valueOf (XXH3_128bits_digest (&s.whole));
    }
}
