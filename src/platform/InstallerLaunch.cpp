#include "platform/InstallerLaunch.h"

#include "platform/Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Kernels from 6.3 on take this flag (and may be set to make files in memory unexecutable
// without it); older ones refuse it and make every such file executable.
#ifndef MFD_EXEC
 #define MFD_EXEC 0x0010U
#endif

namespace platform
{
    namespace
    {
        constexpr int allSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
        constexpr size_t copyPieceBytes = 65536;

        FileHandle newFileInMemory()
        {
            constexpr unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
            int fd = ::memfd_create ("installer", flags | MFD_EXEC);
            if (fd < 0 && errno == EINVAL)
                fd = ::memfd_create ("installer", flags);
            return FileHandle (fd);
        }

        bool isSealedCopy (const FileHandle& file)
        {
            const int seals = file.isOpen() ? ::fcntl (file.get(), F_GET_SEALS) : -1;
            return seals >= 0 && (seals & allSeals) == allSeals;
        }
    }

    FileHandle makeSealedCopy (const FileHandle& file, juce::int64 maxBytes, const std::function<bool()>& shouldStop)
    {
        struct stat st {};
        if (! file.isOpen() || ::fstat (file.get(), &st) != 0 || ! S_ISREG (st.st_mode) || maxBytes < 0)
            return {};

        auto copy = newFileInMemory();
        if (! copy.isOpen())
            return {};

        // Never more than asked for: a file that is far larger than it should be (or keeps
        // growing while it is read) costs no more memory and time than the one expected.
        juce::HeapBlock<char> piece (copyPieceBytes);
        for (juce::int64 offset = 0; offset < maxBytes;)
        {
            if (shouldStop && shouldStop())
                return {};
            const auto wanted = (size_t) juce::jmin ((juce::int64) copyPieceBytes, maxBytes - offset);
            const auto n = file.readAt (piece.get(), wanted, offset);
            if (n < 0)
                return {};
            if (n > 0 && ! copy.writeAll (piece.get(), (size_t) n))
                return {};
            offset += n;
            if ((size_t) n < wanted)
                break;   // the end of the file
        }

        if (::fcntl (copy.get(), F_ADD_SEALS, allSeals) != 0)
            return {};
        return copy;
    }

    bool startInstaller (const FileHandle& sealedCopy, const juce::String& shownPath, const juce::StringArray& parameters)
    {
        if (! isSealedCopy (sealedCopy))
            return false;

        juce::StringArray arguments (shownPath);
        arguments.addArray (parameters);
        SpawnOptions options;
        options.newSession = true;
        // The copy goes in as the child's descriptor 3, open across the exec: an interpreter
        // started for a script reads the script from there.
        const auto pid = (pid_t) spawnOpenProgram (sealedCopy.get(), arguments, options);
        if (pid <= 0)
            return false;

        // The installer is our child until we quit: reap it so that it never lingers as a zombie.
        std::thread ([pid] { int status = 0; while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return true;
    }
}
