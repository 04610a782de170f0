#pragma once
#include "platform/FileHandle.h"
#include "update/UpdateFeed.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

// Downloads the installer of one release on its own thread ("VAZI DODU updater"), checks its
// size and SHA-256 digest against the release, and on request starts the checked installer
// silently. Its progress is a small state machine with a status text and a download fraction;
// every change reaches the message thread through the async update and onStateChanged.
// The update panel owns one and drives it; nothing else uses it.
class AppUpdater : public juce::Thread,
                   public juce::AsyncUpdater
{
public:
    enum State
    {
        idle = 0,          // nothing started, or cancelled
        downloading = 1,
        checking = 2,
        reserved = 3,      // never set; counts as busy
        ready = 4,         // the checked installer is on disk
        failed = 5         // getMessage() says why
    };

    AppUpdater();
    ~AppUpdater() override;

    // Starts downloading the release's installer unless busy or the release is not valid.
    void start (const otupdate::Release& release);

    // Asks a running download, check or launch to stop; a blocking connect or read returns at
    // once, and so does the digest. A launch stopped this way starts nothing, unless the
    // installer had started before: then that start is still told.
    void cancel();

    // Cancels and waits for the updater's thread (for the owner about to delete the updater,
    // which would never hear the launch's answer): true when the installer was started and
    // that start not yet told to a launch request (none will be now).
    bool stopLaunch();

    // What launchInstaller reports: started, or not, with the reason (empty when cancelled).
    using LaunchDone = std::function<void (bool started, const juce::String& error)>;

    // Starts the checked installer with the silent-install parameters, on the updater's thread:
    // the message thread goes on meanwhile. Its size and digest are checked once more first, on
    // a sealed copy of the file that is then started (the file itself is neither changed nor
    // run). The copy holds no more than the checked download and one byte (which tells a file
    // that has grown): a file changed since the download (or anything else put at its name) is
    // deleted, nothing runs, and the state becomes failed. A copy that cannot be made (short of
    // memory, or past the process's file-size limit) starts nothing and loses nothing. done is
    // called afterwards on the message thread, never from inside this call (and not at all once
    // the updater is gone): with true once the installer was started, else false with the
    // reason. While it runs the updater is busy; cancel stops it, and done then hears false with
    // no reason.
    void launchInstaller (LaunchDone done);

    // The updater is downloading, checking or starting the installer.
    bool isBusy() const;
    bool isLaunching() const { return launching.load(); }
    juce::String getMessage() const;
    juce::File getInstallerFile() const { return installerFile; }

    // Whether this copy was installed ("unins000.exe" beside the running executable); a
    // portable copy downloads nothing itself. reason, when given, receives the sentence for a
    // portable copy.
    static bool isInstalledCopy (juce::String* reason = nullptr);
    static bool isInstalledCopyAt (const juce::File& executable, juce::String* reason = nullptr);

    // The local file name for an installer address: the last path segment without the query,
    // unescaped and made a legal file name; the fallback (made legal too) when that is empty.
    static juce::String installerFileName (const juce::String& url, const juce::String& fallback);

    // A name the downloads folder may hold: not empty, not starting with a dot.
    static bool isUsableFileName (const juce::String& name);

    // The folder installers are downloaded into: "downloads" in the updates folder.
    static juce::File getDownloadsFolder();

    // The parameters the installer is started with.
    static juce::StringArray installerParameters();

    // The SHA-256 of the whole open file as 64 lower-case hex digits, and the number of bytes it
    // covers; empty when it cannot be read to its end (an unreadable file has no digest) or when
    // shouldStop, asked after every 64 KiB read, says so.
    static juce::String digestOf (const platform::FileHandle& file, juce::int64& bytes,
                                  const std::function<bool()>& shouldStop = {});

    // Called on the message thread after every state change and during a download.
    std::function<void()> onStateChanged;

    otupdate::Release release;
    juce::File installerFile;
    std::atomic<int> state { idle };
    std::atomic<float> progress { 0.0f };   // 0..1, -1 while the size is not known

private:
    void run() override;
    void handleAsyncUpdate() override;

    bool downloadInstaller (juce::String& error);
    bool verifyDownload (juce::String& error);
    void setState (int newState, const juce::String& text);

    // The launch's own work, on the updater's thread; false with the reason (empty when it
    // was cancelled) when nothing was started.
    bool startCheckedInstaller (juce::String& error);
    // Hands a launch's result to the message thread.
    void finishLaunch (bool started, const juce::String& error);

    // The installer file lies directly in the downloads folder under a usable name.
    bool installerPathIsSafe() const;
    // Removes whatever stands at the installer's name, without following a link.
    void removeInstallerFile();
    // The installer as a regular file, found in the downloads folder without following a link
    // at either; not open otherwise (errorNumber ENOENT when it or the folder is not there).
    platform::FileHandle openInstallerFile (int* errorNumber = nullptr) const;

    mutable juce::CriticalSection lock;   // guards message, stream and the launch's result
    juce::String message;
    juce::WebInputStream* stream = nullptr;

    // What the thread does when started: download and check, or start the checked installer.
    enum class Job { download, launch };
    Job job = Job::download;

    // The size of the download as it was checked (set on the updater's thread before the state
    // becomes ready; read by the launch that follows it).
    juce::int64 checkedBytes = -1;

    std::atomic<bool> launching { false };
    std::vector<LaunchDone> launchDone;   // the requests the start under way answers
    std::vector<LaunchDone> launchTold;   // those whose answer waits for the message thread
    bool launchFinished = false;
    bool launchStarted = false;
    juce::String launchError;

    JUCE_DECLARE_NON_COPYABLE (AppUpdater)
};
