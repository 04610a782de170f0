// A file's digest is the same however it was come by: taken while the file was written, in order
// or going back to rewrite what it wrote (a header put at the start once more at the end), or
// read from the file once it is there, at any size round the blocks' edges. A read that fails is
// no digest.
#include "platform/ContentDigest.h"

#include "support/FailingReads.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using platform::ContentDigest;
using platform::FileHandle;

namespace
{
    constexpr juce::int64 block = (juce::int64) ContentDigest::blockBytes;

    std::vector<char> bytesOfSize (juce::int64 size, unsigned seed)
    {
        std::vector<char> bytes ((size_t) size);
        juce::Random random ((juce::int64) seed);
        for (auto& b : bytes)
            b = (char) random.nextInt (256);
        return bytes;
    }

    FileHandle openForReading (const juce::File& file)
    {
        return FileHandle (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    }
}

TEST (ContentDigest, IsTheSameWrittenInAnyOrderOrReadBackAndTellsFilesApart)
{
    // A write: where, and how many bytes (of the file's final bytes, or of others overwritten
    // later, as a writer's first header holds a length still to come).
    struct Write { juce::int64 at, count; bool placeholder = false; };
    // asWritten: the digest is whole without a byte read back (the first block is kept as written)
    struct Case { const char* what; juce::int64 size; std::vector<Write> writes; bool asWritten = false; };
    const Case cases[] {
        { "empty", 0, {} },
        { "one byte", 1, { { 0, 1 } } },
        { "a block less one byte", block - 1, { { 0, block - 1 } } },
        { "a block", block, { { 0, block } } },
        { "a block and a byte, in small writes", block + 1, { { 0, 100 }, { 100, block - 100 }, { block, 1 } } },
        { "three blocks and a bit in one write", 3 * block + 5, { { 0, 3 * block + 5 } } },
        { "a header rewritten at the end",
          2 * block + 777, { { 0, 44, true }, { 44, 2 * block + 733 }, { 0, 44 } }, true },
        { "a short file's header rewritten at the end", 5000, { { 0, 44, true }, { 44, 4956 }, { 0, 44 } }, true },
        { "a header rewritten across a block's edge",
          2 * block + 10, { { 0, block - 8 }, { block - 8, 28, true }, { block + 20, block - 10 }, { block - 8, 28 } } },
        { "written back to front", 2 * block + 3, { { block + 3, block }, { 3, block }, { 0, 3 } } },
        { "the end first, then the start", block + 9, { { block, 9 }, { 0, block } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        const auto final = bytesOfSize (c.size, 11);
        const auto placeholder = bytesOfSize (c.size + block, 12);
        const auto path = (dir / "file.bin").getFullPathName();
        const FileHandle written (::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE (written.isOpen());
        ContentDigest digest;
        for (const auto& w : c.writes)
        {
            const auto* bytes = (w.placeholder ? placeholder.data() : final.data()) + w.at;
            ASSERT_TRUE (written.writeAllAt (bytes, (size_t) w.count, w.at));
            digest.written (bytes, (size_t) w.count, w.at);
        }
        ContentDigest::Value asWritten, readOnce;
        if (c.asWritten)
            ASSERT_TRUE (digest.finish (FileHandle(), c.size, asWritten)) << "read back";
        else
            ASSERT_TRUE (digest.finish (written, c.size, asWritten));
        juce::int64 size = -1;
        ASSERT_TRUE (ContentDigest::ofFile (openForReading (juce::File (path)), readOnce, size));
        EXPECT_EQ (size, c.size);
        EXPECT_EQ (asWritten.toText(), readOnce.toText());
        EXPECT_EQ (asWritten.toText(), ContentDigest::ofBytes (final.data(), final.size()).toText());

        // one byte other, one byte more or less: another digest
        if (c.size > 0)
        {
            auto other = final;
            other[(size_t) c.size / 2] ^= 1;
            EXPECT_NE (ContentDigest::ofBytes (other.data(), other.size()), asWritten);
            EXPECT_NE (ContentDigest::ofBytes (final.data(), final.size() - 1), asWritten);
        }
        auto longer = final;
        longer.push_back (0);
        EXPECT_NE (ContentDigest::ofBytes (longer.data(), longer.size()), asWritten);
    }
}

TEST (ContentDigest, ItsTextIs32LowercaseHexDigitsAndNothingElseReadsAsOne)
{
    const auto digest = ContentDigest::ofBytes ("take", 4);
    const auto text = digest.toText();
    EXPECT_EQ (text.size(), 32u);
    EXPECT_EQ (text.find_first_not_of ("0123456789abcdef"), std::string::npos);
    ContentDigest::Value read;
    ASSERT_TRUE (ContentDigest::Value::fromText (text, read));
    EXPECT_EQ (read, digest);

    auto upper = text;
    upper[0] = 'A';
    for (const auto& bad : { text.substr (1), text + "0", upper, std::string (32, 'g'), std::string() })
    {
        SCOPED_TRACE (bad);
        ContentDigest::Value value;
        EXPECT_FALSE (ContentDigest::Value::fromText (bad, value));
    }
}

// A read that fails part way (a failing disk, a pulled stick) gives no digest, as written or read.
TEST (ContentDigest, AReadThatFailsGivesNoDigest)
{
    vzdtest::TempDir dir;
    const auto bytes = bytesOfSize (2 * block + 100, 5);
    const auto file = dir / "file.bin";
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    const FileHandle written (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE (written.isOpen());

    bool fromFile = true, asWritten = true;
    ASSERT_TRUE (vzdtest::runWithReadsFailingPast (block + 10, [&]
    {
        ContentDigest::Value value;
        juce::int64 size = 0;
        fromFile = ContentDigest::ofFile (openForReading (file), value, size);

        // the second block rewritten: read back at the end
        ContentDigest digest;
        digest.written (bytes.data(), bytes.size(), 0);
        digest.written (bytes.data() + block, 10, block);
        asWritten = digest.finish (written, (juce::int64) bytes.size(), value);
    }));
    EXPECT_FALSE (fromFile);
    EXPECT_FALSE (asWritten);
}

namespace
{
    // The bytes read through the platform layer while it lives.
    class ReadCount
    {
    public:
        ReadCount() : before (FileHandle::setReadFunction (counted)) { total = 0; }
        ~ReadCount() { FileHandle::setReadFunction (before); }
        static juce::int64 bytes() { return total.load(); }

    private:
        static ssize_t counted (int fd, void* data, size_t numBytes, off_t offset)
        {
            const auto n = ::pread (fd, data, numBytes, offset);
            if (n > 0)
                total += (juce::int64) n;
            return n;
        }

        static inline std::atomic<juce::int64> total { 0 };
        const FileHandle::ReadFunction before;
    };
}

// A file with holes (grown with truncate, space set aside for it) is read for its data alone: a
// whole block in a hole is taken as the zeros it reads as, and the digest is that of the bytes
// the file reads as. Every zero was read before: a sparse file of 100 GB at a name a save removes
// held the save for minutes.
TEST (ContentDigest, AFileWithHolesIsReadForItsDataAlone)
{
    struct Stretch { juce::int64 at, count; };
    // blocksRead: the most blocks a read may take (those that hold data, and a short last one)
    struct Case { const char* what; juce::int64 size; std::vector<Stretch> data; juce::int64 blocksRead; };
    const Case cases[] {
        { "a hole throughout", 5 * block, {}, 0 },
        { "a hole throughout, its last block short", 3 * block + 100, {}, 1 },
        { "data, then a hole", 4 * block + 7, { { 0, block + 3 } }, 3 },
        { "a hole, then data to the end", 4 * block, { { 3 * block - 5, block + 5 } }, 2 },
        { "data amid holes", 6 * block + 1, { { 2 * block + 10, 20 }, { 4 * block, block } }, 3 },
        { "data throughout", 2 * block + 9, { { 0, 2 * block + 9 } }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        const auto path = (dir / "file.bin").getFullPathName();
        const FileHandle written (::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE (written.isOpen());
        ASSERT_EQ (::ftruncate (written.get(), (off_t) c.size), 0);
        std::vector<char> content ((size_t) c.size, 0);
        for (const auto& d : c.data)
        {
            const auto bytes = bytesOfSize (d.count, (unsigned) d.at + 3);
            ASSERT_TRUE (written.writeAllAt (bytes.data(), bytes.size(), d.at));
            std::copy (bytes.begin(), bytes.end(), content.begin() + (std::ptrdiff_t) d.at);
        }

        const ReadCount count;
        ContentDigest::Value value;
        juce::int64 size = -1;
        ASSERT_TRUE (ContentDigest::ofFile (openForReading (juce::File (path)), value, size));
        EXPECT_EQ (size, c.size);
        EXPECT_EQ (value.toText(), ContentDigest::ofBytes (content.data(), content.size()).toText());
        EXPECT_LE (ReadCount::bytes(), c.blocksRead * block);
    }
}
