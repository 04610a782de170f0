/*
 * Checks each input with isWellFormedUtf8 on its NUL-terminated bytes and rewrites only the ones
 * that fail; the rewrites change argv, the environment and the working folder for the whole
 * process, so they must run before JUCE reads any of them.
 */
#include "platform/ProcessInputs.h"

#include "platform/Utf8.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace platform
{
    namespace
    {
        bool isText (const char* bytes)
        {
            return isWellFormedUtf8 (bytes, std::strlen (bytes));
        }

        // The bytes with each one that starts no UTF-8 character replaced by U+FFFD.
        std::string replacingWhatIsNotUtf8 (const char* bytes)
        {
            const auto* s = reinterpret_cast<const juce::uint8*> (bytes);
            const auto n = std::strlen (bytes);
            std::string text;
            for (size_t i = 0; i < n;)
            {
                // A length of 0 marks a byte that starts no character: that byte alone becomes the
                // three bytes of U+FFFD, so a, byte 0xFF, b becomes a, U+FFFD, b.
                const auto length = utf8SequenceLength (s + i, n - i);
                if (length == 0)
                {
                    text.append ("\xef\xbf\xbd");
                    ++i;
                }
                else
                {
                    text.append (bytes + i, length);
                    i += length;
                }
            }
            return text;
        }

        std::string executablePath()
        {
            char path[PATH_MAX + 1] = {};
            // readlink writes no terminating zero and may cut a long path; its count sets the
            // string's length, and a failure gives an empty string.
            const auto size = ::readlink ("/proc/self/exe", path, PATH_MAX);
            return size > 0 ? std::string (path, (size_t) size) : std::string();
        }
    }

    bool makeStartInputsText (int argc, char** argv, std::string* problem)
    {
        // The replacements live as long as the process: JUCE keeps argv.
        static std::deque<std::string> replacements;
        for (int i = 0; i < argc; ++i)
        {
            if (argv[i] == nullptr || isText (argv[i]))
                continue;
            const auto executable = i == 0 ? executablePath() : std::string();
            replacements.push_back (! executable.empty() && isText (executable.c_str()) ? executable
                                                                                     : replacingWhatIsNotUtf8 (argv[i]));
            // A deque keeps earlier elements where they are as it grows, so the pointers already
            // placed in argv stay valid.
            argv[i] = replacements.back().data();
        }

        for (const auto* name : { "TMPDIR", "JUCE_FONT_PATH" })
            if (const char* value = std::getenv (name); value != nullptr && ! isText (value))
                ::unsetenv (name);

        char folder[PATH_MAX + 1] = {};
        // getcwd also fails for a path longer than the buffer; a folder it cannot give is treated
        // like one that is not text.
        if (::getcwd (folder, sizeof (folder)) == nullptr || ! isText (folder))
        {
            const int changed = ::chdir ("/");   // "/" is always there to work from
            (void) changed;
        }

        if (const char* home = std::getenv ("HOME"); home != nullptr && ! isText (home))
        {
            // Only a HOME that is set and not text is replaced; an unset HOME is left as it is.
            const auto* user = ::getpwuid (::getuid());
            if (user == nullptr || user->pw_dir == nullptr || ! isText (user->pw_dir))
            {
                if (problem != nullptr)
                    *problem = "the home folder's path (" + replacingWhatIsNotUtf8 (home) + ") is not UTF-8 text";
                return false;
            }
            ::setenv ("HOME", user->pw_dir, 1);
        }
        return true;
    }
}
