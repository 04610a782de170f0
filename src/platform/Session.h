#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// How the program meets the user's desktop session: one running copy per user, the session's
// requests to end it, and the file-size limit it may set.
namespace platform
{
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
            unavailable  // the file could not be opened or locked (the folder cannot be written, or
                         // something other than a regular file stands at its name)
        };

        InstanceLock (const juce::File& folder, const juce::String& name);
        ~InstanceLock();

        State getState() const { return state; }

    private:
        int fd = -1;
        State state = State::unavailable;
        JUCE_DECLARE_NON_COPYABLE (InstanceLock)
    };

    // SIGTERM, SIGHUP and SIGINT (the session logging out, the terminal closing, Ctrl+C in it)
    // call onQuit with the signal's number on the message thread, from the message loop, once per
    // signal, instead of ending the process where it stands. A signal the process was started
    // with ignored (nohup, a job started in the background) stays ignored. Call on the message
    // thread once JUCE runs; stopHandlingQuitSignals gives each signal the action it had before.
    void handleQuitSignals (std::function<void (int signal)> onQuit);

    // The signal's name as a shell writes it ("SIGTERM"), or "signal N" for one without a name here.
    juce::String signalName (int signal);
    void stopHandlingQuitSignals();

    // A write past the file-size limit the session gives the process (a shell's "ulimit -f", a
    // container's or a quota tool's) fails with EFBIG from here on, as on a full disk, instead
    // of ending the process where it stands with everything unsaved: the signal the system sends
    // for it is taken by a handler that does nothing, on every thread, for the rest of the
    // process's life. Every program this process starts (a plug-in's, the file chooser's) gets
    // the signal's default action back, as exec gives a handled signal. Call once, first thing
    // at start-up.
    void ignoreFileSizeSignal();

    // True while that signal cannot end the process (taken by ignoreFileSizeSignal's handler, or
    // ignored).
    bool fileSizeSignalEndsNothing();
}
