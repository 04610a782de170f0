// Files reached through an open folder: links planted at a name or in place of the folder are
// never followed, whatever stands at a name can be taken away without touching anything
// elsewhere, new files are made exclusively, and only plain files are opened for reading.
#include "platform/FileHandle.h"

#include "support/ReadFaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileHandle;

namespace
{
    bool entryExists (const juce::File& f)
    {
        struct stat st {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0;
    }

    void link (const juce::File& target, const juce::File& at)
    {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }

    juce::String contentOf (const FileHandle& h)
    {
        auto in = h.createInputStream();
        return in != nullptr ? in->readEntireStreamAsString() : juce::String ("<none>");
    }
}

TEST (FileHandle, AFolderThatIsALinkIsNotOpened)
{
    vzdtest::TempDir dir;
    const auto real = dir / "real";
    ASSERT_TRUE (real.createDirectory());
    link (real, dir / "linked");

    EXPECT_TRUE (FileHandle::openFolder (real).isOpen());
    EXPECT_FALSE (FileHandle::openFolder (dir / "linked").isOpen());
    EXPECT_FALSE (FileHandle::openFolder (dir / "missing").isOpen());
    EXPECT_FALSE (FileHandle::openFolder (juce::File()).isOpen());
    ASSERT_TRUE ((dir / "file").replaceWithText ("x"));
    EXPECT_FALSE (FileHandle::openFolder (dir / "file").isOpen());
}

TEST (FileHandle, RemovingAnEntryNeverReachesWhatALinkPointsAt)
{
    vzdtest::TempDir dir, outside;
    const auto precious = outside / "precious.txt";
    ASSERT_TRUE (precious.replaceWithText ("keep"));
    ASSERT_TRUE ((outside / "sub").createDirectory());
    ASSERT_TRUE ((outside / "sub/inner.txt").replaceWithText ("keep"));
    const auto folder = FileHandle::openFolder (dir.dir);
    ASSERT_TRUE (folder.isOpen());

    // A link to a file, a link to a folder, a dangling link, a plain file, nothing at all.
    link (precious, dir / "a");
    link (outside / "sub", dir / "b");
    link (outside / "gone", dir / "c");
    ASSERT_TRUE ((dir / "d").replaceWithText ("x"));
    for (auto name : { "a", "b", "c", "d", "e" })
    {
        EXPECT_TRUE (FileHandle::removeEntry (folder, name)) << name;
        EXPECT_FALSE (entryExists (dir / name)) << name;
    }

    // A folder with files, links and folders in it goes whole; the links' targets stay.
    const auto tree = dir / "tree";
    ASSERT_TRUE (tree.getChildFile ("deeper/deepest").createDirectory());
    ASSERT_TRUE (tree.getChildFile ("deeper/deepest/f.txt").replaceWithText ("x"));
    link (precious, tree.getChildFile ("deeper/to-file"));
    link (outside / "sub", tree.getChildFile ("to-folder"));
    EXPECT_TRUE (FileHandle::removeEntry (folder, "tree"));
    EXPECT_FALSE (entryExists (tree));

    EXPECT_EQ (precious.loadFileAsString(), "keep");
    EXPECT_EQ ((outside / "sub/inner.txt").loadFileAsString(), "keep");

    // Names that are not one entry of the folder are refused.
    for (auto name : { "", ".", "..", "sub/x", "../outside" })
        EXPECT_FALSE (FileHandle::removeEntry (folder, name)) << name;
    EXPECT_FALSE (FileHandle::removeEntry ({}, "x"));
    EXPECT_TRUE (dir.dir.isDirectory());
}

TEST (FileHandle, NewFilesAreMadeOnlyWhereNothingStands)
{
    vzdtest::TempDir dir, outside;
    const auto folder = FileHandle::openFolder (dir.dir);

    auto made = FileHandle::createNew (folder, "new.bin");
    ASSERT_TRUE (made.isOpen());
    EXPECT_TRUE (made.writeAll ("abc", 3));
    EXPECT_EQ (made.getSize(), 3);
    EXPECT_EQ ((dir / "new.bin").loadFileAsString(), "abc");
    struct stat st {};
    ASSERT_EQ (::stat ((dir / "new.bin").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    // Anything at the name, a dangling link included, is not written through.
    link (outside / "target", dir / "dangling");
    EXPECT_FALSE (FileHandle::createNew (folder, "dangling").isOpen());
    EXPECT_FALSE (FileHandle::createNew (folder, "new.bin").isOpen());
    EXPECT_FALSE ((outside / "target").exists());
    EXPECT_FALSE (FileHandle::createNew (folder, "../escape").isOpen());
    EXPECT_FALSE (FileHandle::createNew ({}, "x").isOpen());
}

TEST (FileHandle, OnlyPlainFilesOpenForReading)
{
    vzdtest::TempDir dir;
    const auto folder = FileHandle::openFolder (dir.dir);
    ASSERT_TRUE ((dir / "plain.txt").replaceWithText ("content"));
    link (dir / "plain.txt", dir / "link.txt");
    ASSERT_TRUE ((dir / "folder").createDirectory());
    ASSERT_EQ (::mkfifo ((dir / "pipe").getFullPathName().toRawUTF8(), 0600), 0);

    int error = -1;
    auto plain = FileHandle::openRegularFile (folder, "plain.txt", &error);
    ASSERT_TRUE (plain.isOpen());
    EXPECT_EQ (error, 0);
    EXPECT_EQ (contentOf (plain), "content");
    EXPECT_EQ (contentOf (plain), "content");   // every stream reads from the start
    EXPECT_EQ (plain.getSize(), 7);

    // Opened once, it stays the same file whatever is put at its name afterwards.
    ASSERT_TRUE ((dir / "other.txt").replaceWithText ("other"));
    ASSERT_TRUE ((dir / "other.txt").moveFileTo (dir / "plain.txt"));
    EXPECT_EQ (contentOf (plain), "content");

    EXPECT_FALSE (FileHandle::openRegularFile (folder, "missing.txt", &error).isOpen());
    EXPECT_EQ (error, ENOENT);
    for (auto name : { "link.txt", "folder", "pipe", "..", "" })   // a pipe does not wait for a writer
    {
        EXPECT_FALSE (FileHandle::openRegularFile (folder, name, &error).isOpen()) << name;
        EXPECT_NE (error, ENOENT) << name;
        EXPECT_NE (error, 0) << name;
    }
    EXPECT_EQ (FileHandle().createInputStream(), nullptr);
}

TEST (FileHandle, WritebackStartsThroughAReadOnlyHandleOfAFileBeingWritten)
{
    vzdtest::TempDir dir;
    const auto file = dir / "growing.bin";
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    const auto reader = FileHandle::openRegularFile (FileHandle::openFolder (dir.dir), "growing.bin");
    ASSERT_TRUE (reader.isOpen());

    // blocks written by another descriptor are sent on their way, block by block
    juce::MemoryBlock block (256 * 1024);
    for (int i = 0; i < 3; ++i)
    {
        block.fillWith ((juce::uint8) (i + 1));
        ASSERT_TRUE (out.write (block.getData(), block.getSize()));
        const auto from = (juce::int64) i * (juce::int64) block.getSize();
        EXPECT_TRUE (reader.startWriteback (from, (juce::int64) block.getSize())) << i;
    }
    out.flush();
    ASSERT_TRUE (out.getStatus().wasOk());
    EXPECT_EQ (reader.getSize(), 3 * 256 * 1024);
    juce::MemoryBlock back;
    ASSERT_TRUE (file.loadFileAsData (back));
    ASSERT_EQ (back.getSize(), 3u * 256u * 1024u);
    EXPECT_EQ (back[0], 1);
    EXPECT_EQ (back[2 * 256 * 1024], 3);

    // nothing to hint: an empty or negative range, a handle that is not open
    EXPECT_FALSE (reader.startWriteback (0, 0));
    EXPECT_FALSE (reader.startWriteback (-1, 10));
    EXPECT_FALSE (FileHandle().startWriteback (0, 10));
}

// A file is opened without waiting (a pipe at its name would block the open), but reads as a
// plain blocking file once it is known to be one: a file system that honours the flag for files
// (a FUSE mount may) would otherwise answer a read with EAGAIN, taken for a damaged file.
TEST (FileHandle, OpenedFilesAreReadBlocking)
{
    vzdtest::TempDir dir;
    ASSERT_TRUE ((dir / "plain.txt").replaceWithText ("content"));
    link (dir / "plain.txt", dir / "link.txt");
    const auto folder = FileHandle::openFolder (dir.dir);

    struct Case { const char* name; std::function<FileHandle()> open; };
    const Case cases[] {
        { "in an open folder", [&] { return FileHandle::openRegularFile (folder, "plain.txt"); } },
        { "by its path", [&] { return FileHandle::openRegularFile (dir / "plain.txt"); } },
        { "through a link", [&] { return FileHandle::openRegularFile (dir / "link.txt"); } },
    };
    for (const auto& c : cases)
    {
        const auto file = c.open();
        ASSERT_TRUE (file.isOpen()) << c.name;
        const int flags = ::fcntl (file.get(), F_GETFL);
        ASSERT_GE (flags, 0) << c.name;
        EXPECT_EQ (flags & O_NONBLOCK, 0) << c.name;
        EXPECT_EQ (flags & O_ACCMODE, O_RDONLY) << c.name;
        EXPECT_EQ (contentOf (file), "content") << c.name;
    }
}

// The way in for files from outside, by their path: a regular file (through a link too) opens
// and loads whole; a pipe, a folder or a device is refused at once, without waiting for a writer;
// a file past the limit is not loaded.
TEST (FileHandle, PathsOpenOnlyRegularFilesAndNeverWait)
{
    vzdtest::TempDir dir;
    ASSERT_TRUE ((dir / "plain.txt").replaceWithText ("content"));
    link (dir / "plain.txt", dir / "link.txt");
    ASSERT_EQ (::mkfifo ((dir / "pipe").getFullPathName().toRawUTF8(), 0600), 0);

    for (auto name : { "plain.txt", "link.txt" })
    {
        int error = -1;
        auto file = FileHandle::openRegularFile (dir / name, &error);
        ASSERT_TRUE (file.isOpen()) << name;
        EXPECT_EQ (error, 0);
        EXPECT_EQ (contentOf (file), "content");
        EXPECT_EQ (contentOf (file.duplicate()), "content");   // a handle of its own on the same file
        auto owning = FileHandle::createInputStream (std::move (file));
        ASSERT_NE (owning, nullptr);
        EXPECT_EQ (owning->readEntireStreamAsString(), "content");

        juce::MemoryBlock bytes;
        EXPECT_TRUE (FileHandle::loadRegularFile (dir / name, bytes, 7, &error));
        EXPECT_EQ (bytes.toString(), "content");
        EXPECT_FALSE (FileHandle::loadRegularFile (dir / name, bytes, 6, &error));
        EXPECT_EQ (error, EFBIG);
        EXPECT_EQ (bytes.getSize(), 0u);
    }

    struct Case { juce::File path; int error; };
    const Case refused[] { { dir / "missing", ENOENT }, { dir / "pipe", EINVAL }, { dir.dir, EINVAL },
                           { juce::File ("/dev/zero"), EINVAL } };
    ASSERT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&]
    {
        for (const auto& c : refused)
        {
            int error = -1;
            EXPECT_FALSE (FileHandle::openRegularFile (c.path, &error).isOpen()) << c.path.getFullPathName();
            EXPECT_EQ (error, c.error) << c.path.getFullPathName();
            juce::MemoryBlock bytes;
            EXPECT_FALSE (FileHandle::loadRegularFile (c.path, bytes, 1 << 20, &error)) << c.path.getFullPathName();
            EXPECT_EQ (error, c.error) << c.path.getFullPathName();
        }
    }, { (dir / "pipe").getFullPathName() }));
    EXPECT_EQ (FileHandle().duplicate().isOpen(), false);
    EXPECT_EQ (FileHandle::createInputStream (FileHandle()), nullptr);
}

// Where a file's written bytes end, told without reading the file: before a hole the file ends in,
// whatever lies before it (holes amid written bytes, bytes at its very end). A stream of another
// kind answers its length.
TEST (FileHandle, TheEndOfWrittenBytesIsFoundWithoutReading)
{
    vzdtest::TempDir dir;
    constexpr juce::int64 mib = 1 << 20, gib = 1 << 30;
    struct Piece { juce::int64 at, bytes; };
    struct Case { const char* what; std::vector<Piece> written; juce::int64 size; };
    const Case cases[] {
        { "nothing", {}, 0 },
        { "written to its end", { { 0, 3 * mib } }, 3 * mib },
        { "a few bytes and a hole of 100 GiB", { { 0, 5000 } }, 100 * gib },
        { "a hole only", {}, 100 * gib },
        { "a hole, then bytes at its end", { { 100 * gib - 10, 10 } }, 100 * gib },
        { "bytes, a hole, bytes, a hole", { { 0, mib }, { 40 * gib, 4096 } }, 100 * gib },
    };
    const std::vector<char> ones ((size_t) (3 * mib), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = dir / "f";
        file.deleteFile();
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0);
        juce::int64 lastWritten = 0;
        for (const auto& p : c.written)
        {
            ASSERT_EQ (::pwrite (fd, ones.data(), (size_t) p.bytes, (off_t) p.at), (ssize_t) p.bytes);
            lastWritten = juce::jmax (lastWritten, p.at + p.bytes);
        }
        ASSERT_EQ (::ftruncate (fd, (off_t) c.size), 0);
        ::close (fd);

        // (the file system keeps holes in whole blocks: the end is that of the last written
        // byte's block, or the file's)
        const auto handle = FileHandle::openRegularFile (file);
        ASSERT_TRUE (handle.isOpen());
        const auto end = handle.getEndOfData();
        EXPECT_GE (end, lastWritten);
        EXPECT_LE (end, juce::jmin (c.size, lastWritten + mib));
        auto stream = handle.createInputStream();
        EXPECT_EQ (FileHandle::getEndOfData (*stream), end);
    }

    juce::MemoryInputStream memory ("12345", 5, false);
    EXPECT_EQ (FileHandle::getEndOfData (memory), 5);
}

// A regular file may answer a read with fewer bytes than asked for (a FUSE or network mount), and
// a failing disk answers with the bytes before a bad stretch first, failing at the next read. A
// stream's read handed the short count up, and every reader took it for the end of the file: a
// read now goes on to the count, the end or a failure. A failure hands up the bytes before it and
// keeps its error; every later read answers 0.
TEST (FileHandle, ReadsGoOnThroughShortCountsAndKeepTheBytesBeforeAFailure)
{
    using vzdtest::ReadFault;
    vzdtest::TempDir dir;
    const auto file = dir / "bytes";
    std::vector<char> content (10000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char) (i * 7 + i / 251);
    ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));

    struct Case { ReadFault fault; juce::int64 at; int error; };
    const Case cases[] {
        { ReadFault::shortCounts, 0, 0 },
        { ReadFault::oneByte, 0, 0 },
        { ReadFault::badStretch, 4321, EIO },
        { ReadFault::dropped, 4321, ENOTCONN },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (vzdtest::toString (c.fault));
        const vzdtest::ScopedReadFaults faults (file, c.fault, c.at);
        ASSERT_TRUE (faults.isActive());
        const auto expected = c.error != 0 ? (size_t) c.at : content.size();

        const auto handle = FileHandle::openRegularFile (file);
        auto stream = handle.createInputStream();
        ASSERT_NE (stream, nullptr);
        std::vector<char> read (content.size() + 10);
        EXPECT_EQ (stream->read (read.data(), (int) read.size()), (int) expected);
        EXPECT_EQ (std::memcmp (read.data(), content.data(), expected), 0);
        EXPECT_EQ (FileHandle::getReadError (*stream), c.error);
        EXPECT_EQ (stream->read (read.data(), 10), 0);
        EXPECT_TRUE (stream->isExhausted());

        juce::MemoryBlock loaded;
        int error = -1;
        EXPECT_EQ (FileHandle::loadRegularFile (file, loaded, 1 << 20, &error), c.error == 0);
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (loaded.getSize(), c.error == 0 ? content.size() : 0u);
    }
}
