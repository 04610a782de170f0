#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// Handing files, folders and web or mail addresses to the desktop: its default handler is
// "xdg-open", started straight from an argument vector, so no shell ever reads the text (a tape
// named "$(touch x)" is only a name). The handler runs in a session of its own, with its
// standard streams on /dev/null and none of our other descriptors. It is our child, so that its
// exit status tells whether it found a program for the text: the message thread looks at it
// now and then, never waiting for it (a handler may run as long as the browser it started),
// and collects it once it has ended, so none is left behind as a zombie.
namespace platform
{
    // Called on the message thread with the exit status of a handler that ended saying it
    // opened nothing (any status but 0).
    using NothingOpenedCallback = std::function<void (int handlerExitStatus)>;

    // Opens an absolute path, or an address with a scheme ("https:", "mailto:", ...), with the
    // default handler. False, starting nothing, for anything else (a relative path or a text
    // starting with "-" could be read as an option), or when "xdg-open" cannot be started.
    // When it was started and later exits with any status but 0 (it opened nothing: no program
    // for the text, no such file, the program it started failed, ...), onNothingOpened is
    // called with that status; a handler that opens it, however long it takes, is never
    // reported, nor one ended by a signal (a session that ends takes its browsers with it).
    // Message thread only.
    bool openWithDefaultHandler (const juce::String& fileOrUrl, NothingOpenedCallback onNothingOpened = {});

    // Shows a file or folder in the file manager: a folder is opened itself, anything else
    // through the folder that holds it; as openWithDefaultHandler.
    bool revealInFileManager (const juce::File& file, NothingOpenedCallback onNothingOpened = {});

    // Stands for "the handler was not started" where an exit status is asked for.
    inline constexpr int handlerNotStarted = -1;

    // The line for the user when the default handler opened nothing: "Could not open " + what,
    // a dash and why. When the handler was not started (handlerNotStarted): no program to open
    // it is installed (no "xdg-open"), or "xdg-open" would not start. When it ended with an
    // exit status, the reason that status gives: 3 (no method available) in the words of the
    // first case, 2 no such file or folder, 4 the program that opens it failed, 1 the text was
    // not accepted, any other the status itself.
    juce::String openFailureText (const juce::String& what, int handlerExitStatus = handlerNotStarted);

    // Starts program (looked up on PATH unless it holds a '/') with the arguments, detached: a
    // middle process starts it and leaves at once, so that it is nobody's to wait for. True once
    // it has been executed.
    bool startDetached (const juce::String& program, const juce::StringArray& arguments);

    // True when the default handler ("xdg-open") is an executable on PATH.
    bool defaultHandlerInstalled();
}
