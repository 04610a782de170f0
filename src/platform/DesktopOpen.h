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
    // Opens an absolute path, or an address with a scheme ("https:", "mailto:", ...), with the
    // default handler. False, starting nothing, for anything else (a relative path or a text
    // starting with "-" could be read as an option), or when "xdg-open" cannot be started.
    // When it was started and later ends saying that no program could open the text ("xdg-open"
    // exits with 3, "no method available"), onNothingCouldOpen is called on the message thread;
    // a handler that opens it, however long it takes, is never reported. Message thread only.
    bool openWithDefaultHandler (const juce::String& fileOrUrl, std::function<void()> onNothingCouldOpen = {});

    // Shows a file or folder in the file manager: a folder is opened itself, anything else
    // through the folder that holds it; as openWithDefaultHandler.
    bool revealInFileManager (const juce::File& file, std::function<void()> onNothingCouldOpen = {});

    // The line for the user when the default handler opened nothing: "Could not open " + what,
    // a dash and why. When the handler was not started: no program to open it is installed
    // (no "xdg-open"), or "xdg-open" would not start; when it ended finding no program for the
    // text (handlerFoundNoProgram), the words of the first case.
    juce::String openFailureText (const juce::String& what, bool handlerFoundNoProgram = false);

    // Starts program (looked up on PATH unless it holds a '/') with the arguments, detached: a
    // middle process starts it and leaves at once, so that it is nobody's to wait for. True once
    // it has been executed.
    bool startDetached (const juce::String& program, const juce::StringArray& arguments);

    // True when the default handler ("xdg-open") is an executable on PATH.
    bool defaultHandlerInstalled();
}
