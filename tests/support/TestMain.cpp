// main() of every test executable: each test process gets its own HOME and XDG_CONFIG_HOME in a
// fresh temporary folder (removed afterwards), so no test ever touches a real user's files, and
// JUCE is initialised once for the whole run.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/StrandedEventWatch.h"
#include "support/TestSupport.h"

namespace
{
    std::string makePrivateHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vazidodu-test-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            return {};
        const auto config = pattern + "/.config";
        std::filesystem::create_directories (config);
        setenv ("HOME", pattern.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv ("XDG_MUSIC_DIR", (pattern + "/Music").c_str(), 1);
        return pattern;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // --display=:N: the X display to run on instead of DISPLAY's (the window tests run again on
    // displays with other window managers).
    for (int i = 1; i < argc; ++i)
        if (const std::string arg = argv[i]; arg.rfind ("--display=", 0) == 0)
            setenv ("DISPLAY", arg.substr (10).c_str(), 1);

    const auto home = makePrivateHome();
    if (home.empty())
    {
        fprintf (stderr, "could not create a private home folder for the tests\n");
        return 1;
    }
    vzdtest::privateHome() = home;

    // JUCE sets up X11 the way the program gets it only in a stand-alone application: it then
    // calls XInitThreads and installs its own X error handlers, which ignore the errors JUCE
    // provokes and expects to be ignored. Without them Xlib's default handler ends the process
    // at the first one. A test process has no application object, so JUCE is told it is a
    // stand-alone application by a factory that is never called.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::signal (SIGINT, SIG_DFL);   // JUCE's stand-alone Ctrl+C handler would wait for a quit nobody asks for
        // As in the program: an X event that Xlib has taken off the display's connection during a
        // round trip (a repaint, a window raised) is read by the message loop even when nothing
        // else arrives after it. Without this a close request or a key sent to a test's window
        // could wait there, unread, until the test gave up on it.
        platform::StrandedEventWatch strandedEvents;
        result = RUN_ALL_TESTS();
        vzdtest::shutdownHooks();
    }

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}
