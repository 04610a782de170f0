#pragma once
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Starting other programs (scan children, installers): the program file is executed straight
// from an argument vector, so no shell ever reads a path or an argument, and by posix_spawn, so
// nothing of ours runs in the child before the exec.
namespace platform
{
    // An argument vector in the form execve and posix_spawn take. It is made before a child
    // exists, since a child of a process with many threads must allocate nothing. Arguments are
    // passed as the bytes they stand for: a path that names a file not in UTF-8 is given in the
    // program's text form of such names (FolderListing.h), and reaches the program as its bytes.
    class ArgumentVector
    {
    public:
        explicit ArgumentVector (const juce::StringArray& arguments);

        // The null-terminated vector; it stays valid as long as this object.
        char* const* get() const noexcept { return pointers.data(); }

    private:
        std::vector<std::string> strings;
        std::vector<char*> pointers;

        JUCE_DECLARE_NON_COPYABLE (ArgumentVector)
    };

    struct SpawnOptions
    {
        // The child's standard input, output and error: a descriptor of ours, or -1 for /dev/null.
        int streams[3] { -1, -1, -1 };
        // The child leads a session of its own, outside our process group and terminal.
        bool newSession = false;
    };

    // Starts the program file at the absolute path executable with arguments as its whole
    // argument vector (arguments[0] is the name it sees), from any thread. Its standard streams
    // are as the options say, no other descriptor of this process is open in it, every signal
    // has its default action and none is blocked. Returns the child's id, or 0 when nothing was
    // started (a file the system refuses to execute included). The child is the caller's to reap.
    juce::int64 spawnProgram (const juce::String& executable, const juce::StringArray& arguments,
                              const SpawnOptions& options = {});

    // The same for a program file that is already open (programFile, a descriptor of ours): the
    // very file behind the descriptor is executed, whatever has happened to its name since it
    // was opened. The child finds it open as its descriptor 3 (an interpreter started for a
    // script reads the script from there); no other descriptor of ours is open in it.
    juce::int64 spawnOpenProgram (int programFile, const juce::StringArray& arguments,
                                  const SpawnOptions& options = {});
}
