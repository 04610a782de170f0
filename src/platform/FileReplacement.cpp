#include "platform/FileReplacement.h"

#include "platform/FileHandle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // Written bytes are handed to the disk in steps of this many as they come, so that the
        // sync at the end has little left to wait for.
        constexpr juce::int64 writebackStep = 8 << 20;

        constexpr int namingAttempts = 16;
    }

    // The temporary file and what was written to it, shared by the replacement and its stream
    // (a writer may own the stream and drop it after its last words, as JUCE's WAV writer does
    // with the header).
    struct FileReplacement::Sink
    {
        FileHandle folder, file;
        juce::String temporaryName;     // empty once renamed or never made
        juce::int64 furthest = 0;       // the end of the furthest byte written
        juce::int64 writebackFrom = 0;
        int streams = 0;
        bool failed = false, finished = false;

        bool writeAt (const void* data, size_t numBytes, juce::int64 offset)
        {
            if (failed)
                return false;
            if (numBytes == 0)
                return true;
            finished = false;
            if (! file.writeAllAt (data, numBytes, offset))
            {
                failed = true;
                return false;
            }
            furthest = juce::jmax (furthest, offset + (juce::int64) numBytes);
            if (furthest - writebackFrom >= writebackStep)
            {
                file.startWriteback (writebackFrom, furthest - writebackFrom);
                writebackFrom = furthest;
            }
            return true;
        }
    };

    // A buffered, seekable stream over the temporary file: its answers are those of the file.
    class FileReplacement::Stream : public juce::OutputStream
    {
    public:
        Stream (std::shared_ptr<Sink> s, size_t bufferBytes)
            : sink (std::move (s)), capacity (juce::jmax ((size_t) 16, bufferBytes))
        {
            ++sink->streams;
        }

        ~Stream() override
        {
            flushBuffer();
            --sink->streams;
        }

        void flush() override { flushBuffer(); }

        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition < 0)
                return false;
            if (newPosition == getPosition())
                return ! sink->failed;
            if (! flushBuffer())
                return false;
            start = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return start + (juce::int64) used; }

        bool write (const void* data, size_t numBytes) override
        {
            if (sink->failed)
                return false;
            if (numBytes == 0)
                return true;
            if (used + numBytes < capacity)
                return buffer (data, numBytes);
            if (! flushBuffer())
                return false;
            if (numBytes < capacity)
                return buffer (data, numBytes);
            if (! sink->writeAt (data, numBytes, start))
                return false;
            start += (juce::int64) numBytes;
            return true;
        }

    private:
        bool buffer (const void* data, size_t numBytes)
        {
            if (bytes == nullptr)
                bytes.malloc (capacity);
            std::memcpy (bytes + used, data, numBytes);
            used += numBytes;
            return true;
        }

        // Writes the buffer out at its place; false when that, or anything before, failed.
        bool flushBuffer()
        {
            if (used == 0)
                return ! sink->failed;
            const bool ok = sink->writeAt (bytes, used, start);
            start += (juce::int64) used;
            used = 0;
            return ok;
        }

        std::shared_ptr<Sink> sink;
        juce::HeapBlock<char> bytes;
        const size_t capacity;
        size_t used = 0;
        juce::int64 start = 0;   // where the buffer's first byte goes in the file
    };

    FileReplacement::FileReplacement (const juce::File& targetFile, TemporaryName naming)
        : target (targetFile), sink (std::make_shared<Sink>())
    {
        const auto name = target.getFileName();
        const auto folderPath = target.getParentDirectory().getFullPathName();
        if (name.isEmpty() || ! folderPath.startsWithChar ('/'))
            return;

        // The folder as the path names it, links on the way followed as any write by path would.
        sink->folder = FileHandle (::open (folderPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (! sink->folder.isOpen())
            return;

        const auto prefix = (naming == TemporaryName::hidden ? "." : "") + target.getFileNameWithoutExtension() + "_temp";
        juce::Random random;
        for (int attempt = 0; attempt < namingAttempts && ! sink->file.isOpen(); ++attempt)
        {
            const auto candidate = prefix + juce::String::toHexString (random.nextInt()) + target.getFileExtension();
            sink->file = FileHandle (::openat (sink->folder.get(), candidate.toRawUTF8(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
            if (sink->file.isOpen())
                sink->temporaryName = candidate;
            else if (errno != EEXIST)
                break;
        }
    }

    FileReplacement::~FileReplacement()
    {
        if (sink->folder.isOpen() && sink->temporaryName.isNotEmpty())
            ::unlinkat (sink->folder.get(), sink->temporaryName.toRawUTF8(), 0);
    }

    bool FileReplacement::isOpen() const noexcept
    {
        return sink->file.isOpen() && sink->temporaryName.isNotEmpty();
    }

    std::unique_ptr<juce::OutputStream> FileReplacement::createStream (size_t bufferBytes)
    {
        if (! isOpen())
            return nullptr;
        return std::make_unique<Stream> (sink, bufferBytes);
    }

    bool FileReplacement::finish()
    {
        if (! isOpen() || sink->streams > 0 || sink->failed)
            return false;

        // Whatever the writes answered, the file itself must hold every byte.
        if (sink->file.getSize() != sink->furthest)
        {
            sink->failed = true;
            return false;
        }
        int synced;
        do
            synced = ::fdatasync (sink->file.get());
        while (synced != 0 && errno == EINTR);
        if (synced != 0)
        {
            sink->failed = true;
            return false;
        }
        sink->finished = true;
        return true;
    }

    bool FileReplacement::replaceTarget()
    {
        if (! isOpen() || ! sink->finished || sink->streams > 0)
            return false;
        if (::renameat (sink->folder.get(), sink->temporaryName.toRawUTF8(),
                        sink->folder.get(), target.getFileName().toRawUTF8()) != 0)
            return false;
        sink->temporaryName = {};
        return true;
    }

    bool FileReplacement::commit()
    {
        return finish() && replaceTarget();
    }

    juce::File FileReplacement::getTemporaryFile() const
    {
        return sink->temporaryName.isEmpty() ? juce::File() : target.getSiblingFile (sink->temporaryName);
    }

    bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes,
                             FileReplacement::TemporaryName naming)
    {
        FileReplacement replacement (target, naming);
        {
            auto stream = replacement.createStream (0);
            if (stream == nullptr || ! stream->write (data, numBytes))
                return false;
        }
        return replacement.commit();
    }

    bool replaceFileText (const juce::File& target, const juce::String& text, FileReplacement::TemporaryName naming)
    {
        return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), naming);
    }
}
