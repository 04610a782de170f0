#pragma once
#include <juce_core/juce_core.h>

// Handing files, folders and web or mail addresses to the desktop: its default handler is
// "xdg-open", started straight from an argument vector, so no shell ever reads the text (a tape
// named "$(touch x)" is only a name). The handler is detached: it runs in a session of its own,
// with its standard streams on /dev/null and none of our other descriptors, and nothing of it
// is left for this process to reap.
namespace platform
{
    // Opens an absolute path, or an address with a scheme ("https:", "mailto:", ...), with the
    // default handler. False, starting nothing, for anything else (a relative path or a text
    // starting with "-" could be read as an option), or when "xdg-open" cannot be started.
    bool openWithDefaultHandler (const juce::String& fileOrUrl);

    // Shows a file or folder in the file manager: a folder is opened itself, anything else
    // through the folder that holds it.
    bool revealInFileManager (const juce::File& file);

    // Starts program (looked up on PATH unless it holds a '/') with the arguments, detached as
    // above. True once it has been executed.
    bool startDetached (const juce::String& program, const juce::StringArray& arguments);

    // True when the default handler ("xdg-open") is an executable on PATH.
    bool defaultHandlerInstalled();
}
