// What the program is started with, made text before JUCE makes text of it: JUCE reads the
// arguments, TMPDIR, JUCE_FONT_PATH and the working folder as UTF-8 without a check, and writes
// past the text it makes of other bytes.
#include "platform/ProcessInputs.h"

#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <pwd.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Gives an empty string when getcwd fails, for example when the path does not fit in the
    // buffer.
    std::string workingFolder()
    {
        char folder[PATH_MAX + 1] = {};
        return ::getcwd (folder, sizeof (folder)) != nullptr ? std::string (folder) : std::string();
    }

    std::string executable()
    {
        char path[PATH_MAX + 1] = {};
        // At most PATH_MAX bytes are read into a zeroed buffer one byte longer, and readlink adds
        // no terminator, so the length comes from its result; a result of -1 is clamped to 0 and
        // gives an empty string.
        const auto size = ::readlink ("/proc/self/exe", path, PATH_MAX);
        return std::string (path, (size_t) std::max<ssize_t> (0, size));
    }
}

TEST (StartInputs, ArgumentsThatAreNotUtf8BecomeTextAndTheOthersStayAsTheyAre)
{
    struct Case { std::string given, taken; };
    // Each case pairs the bytes given with the bytes expected back: a stray or cut-off byte
    // becomes one replacement sequence, so "cut \xe2\x82" gains two and "\xe0AB" one, while valid
    // UTF-8 and the empty argument are unchanged.
    const Case cases[] = {
        { "--pluginscan:abc", "--pluginscan:abc" },
        { "Caf\xc3\xa9 \xe2\x80\x94 Mix", "Caf\xc3\xa9 \xe2\x80\x94 Mix" },
        { "\xf0" + std::string (4000, 'A'), "\xef\xbf\xbd" + std::string (4000, 'A') },
        { "\xe0" "AB", "\xef\xbf\xbd" "AB" },
        { "Caf\xe9", "Caf\xef\xbf\xbd" },
        { "\x80Verb", "\xef\xbf\xbdVerb" },
        { "cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd" },
        { "", "" },
    };
    // The strings own the bytes argv points into, so they must outlive argv; the first one is a
    // program path that is not UTF-8.
    std::vector<std::string> storage { "\xf0" "vazidodu" };   // a program started by a path that is not UTF-8
    for (const auto& c : cases)
        storage.push_back (c.given);
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    // A real argv ends with a null pointer, and the test checks below that it survives.
    argv.push_back (nullptr);

    // The count excludes the terminating null pointer.
    platform::makeStartInputsText ((int) storage.size(), argv.data());
    EXPECT_EQ (std::string (argv[0]), executable());   // the executable's own path
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (std::string (argv[i + 1]), cases[i].taken) << i;
    EXPECT_EQ (argv.back(), nullptr);
}

TEST (StartInputs, VariablesJuceReadsAreRemovedOrReplacedWhenNotUtf8AndTheWorkingFolderLeftWhenItIsNot)
{
    vzdtest::ScopedEnvironment tmp ("TMPDIR", std::nullopt), fonts ("JUCE_FONT_PATH", std::nullopt), home ("HOME", std::nullopt);
    // A HOME that is not UTF-8 is expected to become this user's home folder from the password
    // database.
    const auto* user = ::getpwuid (::getuid());
    ASSERT_NE (user, nullptr);
    const auto before = workingFolder();
    vzdtest::TempDir dir;
    const auto latin1 = dir.dir.getFullPathName().toStdString() + "/Caf\xe9 \xf0" + std::string (67, 'A');
    ASSERT_EQ (::mkdir (latin1.c_str(), 0755), 0);

    char* noArguments[] = { nullptr };
    struct Case { const char* tmp; const char* fonts; const char* home; bool kept; };
    // The first case gives only bytes that are not UTF-8 and a working folder named by such bytes;
    // the second gives only valid UTF-8 and keeps the starting folder.
    for (const auto& c : { Case { "/tmp/\xf0" "AAAA", "/usr/share/fonts/\xe0" "A", "/home/Caf\xe9", false },
                           Case { "/tmp/Caf\xc3\xa9", "/usr/share/fonts", "/home/Caf\xc3\xa9", true } })
    {
        ::setenv ("TMPDIR", c.tmp, 1);
        ::setenv ("JUCE_FONT_PATH", c.fonts, 1);
        ::setenv ("HOME", c.home, 1);
        ASSERT_EQ (::chdir (c.kept ? before.c_str() : latin1.c_str()), 0);

        EXPECT_TRUE (platform::makeStartInputsText (0, noArguments));
        EXPECT_EQ (std::getenv ("TMPDIR") != nullptr, c.kept);
        EXPECT_EQ (std::getenv ("JUCE_FONT_PATH") != nullptr, c.kept);
        EXPECT_EQ (std::string (std::getenv ("HOME")), c.kept ? std::string (c.home) : std::string (user->pw_dir));   // the password database's
        // A working folder that is not UTF-8 is expected to be replaced by "/".
        EXPECT_EQ (workingFolder(), c.kept ? before : std::string ("/"));
    }
    // Returns to the starting folder so that later tests do not run from "/".
    ASSERT_EQ (::chdir (before.c_str()), 0);
}
