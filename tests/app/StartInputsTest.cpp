// The program started with arguments that are not UTF-8 (a file name from an old archive, a
// script's stray byte) starts and ends as with any other: JUCE makes text of every argument as
// it starts, and wrote past the text it made of such bytes (the heap broken before anything ran).
// The program runs as a scan child with no parent to reach, which ends it at once.
#include "platform/FolderListing.h"
#include "platform/Spawn.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The exit status of the program run with these arguments, or -1 when it did not end
    // normally (a signal, or still running after the bound).
    int runProgram (const std::string& argument)
    {
        const juce::String program (VAZIDODU_BINARY_DIR "/bin/vazidodu");
        const auto pid = (pid_t) platform::spawnProgram (program, { program, "--pluginscan:nobody-listens",
                                                                     platform::nameFromBytes (argument.data(), argument.size()) });
        if (pid <= 0)
            return -1;
        int status = 0;
        for (int waited = 0; waited < 600; ++waited)   // an upper bound of a minute
        {
            const auto done = ::waitpid (pid, &status, WNOHANG);
            if (done == pid)
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            if (done < 0 && errno != EINTR)
                return -1;
            ::usleep (100000);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        return -1;
    }
}

// The same for the variables JUCE makes text of as it starts and sets up a scan child's pipe.
TEST (StartInputs, VariablesThatAreNotUtf8DoNotBreakTheStart)
{
    const std::string bytes = "/tmp/\xf0" + std::string (4000, 'A');
    for (const auto* name : { "TMPDIR", "JUCE_FONT_PATH", "HOME" })
    {
        vzdtest::ScopedEnvironment variable (name, juce::String());
        ::setenv (name, bytes.c_str(), 1);
        EXPECT_EQ (runProgram ("plain"), 0) << name;
    }
}

TEST (StartInputs, ArgumentsThatAreNotUtf8DoNotBreakTheStart)
{
    for (const auto& argument : { std::string ("plain"), "\xf0" + std::string (4000, 'A'), "\xe0" + std::string (67, 'A'),
                                  std::string ("Caf\xe9.wav"), std::string ("\x80\xbf") })
        EXPECT_EQ (runProgram (argument), 0) << juce::String::toHexString (argument.data(), juce::jmin (16, (int) argument.size()));
}
