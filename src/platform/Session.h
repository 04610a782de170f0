#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// How the program meets the user's desktop session: one running copy per user, the session's
// requests to end it, and the file-size limit it may set.
namespace platform
{
    // Where the per-user instance lock lives: $XDG_RUNTIME_DIR when it names a folder (private to
    // the user and emptied at log-out), else the program's settings folder.
    juce::File instanceLockFolder();

    // An exclusive lock on the file "<name>.lock" in a folder, held while the object lives and
    // let go by the system when the process ends however it ends. Child processes do not
    // inherit it.
    class InstanceLock
    {
    public:
        enum class State
        {
            held,        // this object holds the lock
            heldElsewhere,   // another holder (another copy of the program) has it
            unavailable  // the file could not be opened or locked (the folder cannot be written)
        };

        InstanceLock (const juce::File& folder, const juce::String& name);
        ~InstanceLock();

        State getState() const { return state; }

    private:
        int fd = -1;
        State state = State::unavailable;
        JUCE_DECLARE_NON_COPYABLE (InstanceLock)
    };

    // SIGTERM and SIGINT (the session logging out, Ctrl+C in a terminal) call onQuit on the
    // message thread, from the message loop, instead of ending the process where it stands.
    // Call on the message thread once JUCE runs; stopHandlingQuitSignals gives both signals their
    // default action back.
    void handleQuitSignals (std::function<void()> onQuit);
    void stopHandlingQuitSignals();

    // A write past the file-size limit the session gives the process (a shell's "ulimit -f", a
    // container's or a quota tool's) fails with EFBIG from here on, as on a full disk, instead
    // of ending the process where it stands with everything unsaved: the signal the system sends
    // for it is ignored, on every thread, for the rest of the process's life. Programs started
    // through Spawn.h and DesktopOpen.h get the signal's default action back. Call once, first
    // thing at start-up.
    void ignoreFileSizeSignal();
}
