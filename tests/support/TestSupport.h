#pragma once
// Small helpers shared by the tests.
#include <juce_events/juce_events.h>

#include <functional>
#include <sys/types.h>
#include <string>

namespace vzdtest
{
    // True in a build with AddressSanitizer, whose shadow memory no address-space cap leaves
    // room for: tests that cap the address space skip themselves there.
   #if defined (__SANITIZE_ADDRESS__)
    constexpr bool underAddressSanitizer = true;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer)
    constexpr bool underAddressSanitizer = true;
    #else
    constexpr bool underAddressSanitizer = false;
    #endif
   #else
    constexpr bool underAddressSanitizer = false;
   #endif

    // True in a build with ThreadSanitizer, which maps memory of its own for every block the
    // program maps: under a tight address-space cap it may find none and end the process.
   #if defined (__SANITIZE_THREAD__)
    constexpr bool underThreadSanitizer = true;
   #elif defined (__has_feature)
    #if __has_feature (thread_sanitizer)
    constexpr bool underThreadSanitizer = true;
    #else
    constexpr bool underThreadSanitizer = false;
    #endif
   #else
    constexpr bool underThreadSanitizer = false;
   #endif

    // Caps this process's address space at what it uses now plus extraBytes, so that a claim of
    // more memory fails at once (for a child process that checks what a load or an import claims).
    void capAddressSpace (size_t extraBytes);

    // Gives up every capability of this process: root is then held to a file's mode as its
    // owner is (a file of mode 0 cannot be read). For a child process only. False when refused.
    bool dropCapabilities();

    // Runs body in a child process forked from this one, with a message queue of its own, and
    // gives what body returned ("no child process" when none could be made, "the child process
    // ended without an answer" when it ended otherwise). The child ends as body returns; nothing
    // of this process's state is touched by it.
    juce::String inChildProcess (const std::function<juce::String()>& body);

    // For a child process only: becomes the user of that id in the group of that id alone, with
    // the mask of new files given (as a user of a shared folder is). False when refused.
    bool becomeUser (uid_t user, gid_t group, mode_t umaskBits);

    // Runs a command to its end, or ends it once the time is up (a command that hangs, such as
    // an "xdotool windowfocus --sync" whose window never gets the focus, must not hang the
    // test); what it wrote to its standard output, trimmed.
    juce::String run (const juce::StringArray& args, int timeoutMs = 30000);

    // Encodes a WAV file as an MP3 file with lame (installed by scripts/setup), with the given
    // options; false when that fails.
    bool encodeMp3 (const juce::File& wav, const juce::File& mp3, const juce::StringArray& options = { "-b", "256" });

    // The temporary folder that stands in for HOME during this test process.
    std::string& privateHome();

    // Folder where tests leave files for a person to look at (screenshots, galleries).
    juce::File artifactDir();

    // Runs the JUCE message loop until pred() is true or timeoutMs pass (the loop runs at least
    // once, however late this thread gets to it); returns pred(). The time is an upper bound
    // for a wait, never a measurement.
    bool runMessageLoopUntil (const std::function<bool()>& pred, int timeoutMs);

    // Runs work on a thread of its own while the JUCE message loop runs here, for timeoutMs at
    // most (an upper bound for work of milliseconds, never a measurement). Work still running
    // then is taken for one waiting in the opening of a FIFO for a writer that never comes: each
    // FIFO given is opened for writing and closed again, over and over, until the work ends (each
    // waiting open goes on and reads the pipe's end), so that a fault fails the test instead of
    // hanging the run. True when the work ended within the time.
    // With messageLoopRuns false the work runs here instead, on the message thread, and the FIFOs
    // are opened from another thread once the time is up: for work the program does on the message
    // thread (an OPEN, a SAVE), which must not meet the loop's timers (the engine's device retry)
    // from another thread.
    bool endsWithoutWaitingOnFifos (const std::function<void()>& work, const juce::StringArray& fifos,
                                    int timeoutMs = 60000, bool messageLoopRuns = true);

    // Runs the JUCE message loop until every message posted before the call (a button's click,
    // an async update, a change message) has been delivered. Messages those post in turn come
    // later: call it again for them. False when that took longer than timeoutMs.
    bool deliverPostedMessages (int timeoutMs = 20000);

    // Runs the JUCE message loop for about ms milliseconds: only for a stretch of time that is
    // itself the point (nothing must happen in it), never in place of waiting for a state.
    void pumpMessages (int ms);

    // The times this thread (the message thread) was woken while it waited in JUCE's own loop,
    // as the program's main thread waits (asleep until a message, a timer's turn or an event
    // on a watched descriptor comes), over a measuring window of about ms milliseconds: its
    // voluntary context switches, read by a thread of the test before and after the window. What
    // the loop dispatches meanwhile runs as in the program.
    int wakesWhileWaiting (int ms);

    // A new, empty folder of this process's own in the temporary folder, named prefix and six
    // random letters. mkdtemp picks and creates the name in one step, so test processes running
    // side by side never share one (a "first free name" check followed by a create would race).
    // Ends the run when no folder can be made.
    juce::File newTemporaryFolder (const char* prefix);

    // A fresh, empty temporary folder, deleted with all it holds when the object goes (whatever
    // bytes the names in it hold).
    struct TempDir
    {
        TempDir();
        ~TempDir();
        juce::File dir;
        juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }
    };

    // Called once before JUCE shuts down at the end of the run.
    void addShutdownHook (std::function<void()> fn);
    void shutdownHooks();
}
