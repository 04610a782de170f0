#include "update/AppUpdater.h"

#include "platform/FileHandle.h"
#include "platform/InstallerLaunch.h"
#include "update/UpdateRequest.h"
#include "update/UpdateState.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <unistd.h>
#include <limits>
#include <utility>

namespace
{
    constexpr int connectTimeoutMs = 20000;
    constexpr int maxRedirects = 5;
    constexpr int readChunkBytes = 65536;
    constexpr juce::int64 slackBytes = 1024;
    constexpr juce::uint32 progressNoticeMs = 120;
    constexpr int stopWaitMs = 15000;

    const juce::String noChecksumText = "This update has no checksum, so it cannot be installed automatically.";
    const juce::String wrongSizeText = "The download has the wrong size. Please try again.";
    const juce::String mismatchText = "The download does not match the published checksum. Nothing was installed.";

    juce::String productText (const otupdate::Release& r) { return "VAZI DODU " + r.version; }

    // A stream that ends early once shouldStop says so (asked once per 64 KiB read).
    class StoppableInput : public juce::InputStream
    {
    public:
        StoppableInput (juce::InputStream& s, const std::function<bool()>& stop) : source (s), shouldStop (stop) {}

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return stopped || source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 pos) override { return source.setPosition (pos); }

        int read (void* dest, int bytes) override
        {
            if (! stopped && shouldStop && (readSinceAsked += bytes) >= askEveryBytes)
            {
                readSinceAsked = 0;
                stopped = shouldStop();
            }
            return stopped ? 0 : source.read (dest, bytes);
        }

    private:
        static constexpr juce::int64 askEveryBytes = 65536;
        juce::InputStream& source;
        const std::function<bool()>& shouldStop;
        juce::int64 readSinceAsked = 0;
        bool stopped = false;
    };

    // The open file's size and digest against the release; the texts are the check's. bytes
    // receives the size of what was checked.
    bool matchesRelease (const platform::FileHandle& file, const otupdate::Release& r, juce::String& error,
                         juce::int64& bytes, const std::function<bool()>& shouldStop)
    {
        if (r.sha256.length() != 64)
        {
            error = noChecksumText;
            return false;
        }
        if (r.size >= 1 && file.getSize() != r.size)
        {
            error = wrongSizeText;
            return false;
        }
        const auto digest = AppUpdater::digestOf (file, bytes, shouldStop);
        if (digest.isEmpty() || digest != r.sha256)
        {
            error = mismatchText;
            return false;
        }
        return true;
    }
}

//==============================================================================
juce::String AppUpdater::digestOf (const platform::FileHandle& file, juce::int64& bytes, const std::function<bool()>& shouldStop)
{
    auto in = file.createInputStream();
    if (in == nullptr)
        return {};
    const auto length = in->getTotalLength();
    // The digest reads its input 64 bytes at a time: through a buffer that is one system
    // call per 64 KiB instead of one per 64 bytes.
    juce::BufferedInputStream buffered (*in, 65536);
    StoppableInput input (buffered, shouldStop);
    const juce::SHA256 sha (input);
    if (length < 0 || buffered.getPosition() != length)
        return {};
    bytes = length;
    return sha.toHexString().removeCharacters (" ").toLowerCase();
}

AppUpdater::AppUpdater() : juce::Thread ("VAZI DODU updater") {}

AppUpdater::~AppUpdater()
{
    cancel();
    stopThread (stopWaitMs);
    cancelPendingUpdate();
}

juce::File AppUpdater::getDownloadsFolder()
{
    return otupdate::getUpdatesFolder().getChildFile ("downloads");
}

juce::StringArray AppUpdater::installerParameters()
{
    return { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" };
}

bool AppUpdater::isBusy() const
{
    const int s = state.load();
    return s == downloading || s == checking || s == reserved || launching.load();
}

juce::String AppUpdater::getMessage() const
{
    const juce::ScopedLock sl (lock);
    return message;
}

void AppUpdater::setState (int newState, const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        message = text;
    }
    state = newState;
    triggerAsyncUpdate();
}

void AppUpdater::handleAsyncUpdate()
{
    std::vector<LaunchDone> told;
    bool started = false;
    juce::String error;
    {
        const juce::ScopedLock sl (lock);
        if (std::exchange (launchFinished, false))
        {
            told.swap (launchTold);
            started = launchStarted;
            error = launchError;
        }
    }

    if (onStateChanged)
        onStateChanged();
    // Last: an answer may end the program, or delete this updater with its panel.
    for (auto& done : told)
        if (done)
            done (started, error);
}

void AppUpdater::finishLaunch (bool started, const juce::String& error)
{
    {
        // launching ends with the requests it answers taken: a request made after this is one
        // the next launch answers
        const juce::ScopedLock sl (lock);
        for (auto& done : launchDone)
            launchTold.push_back (std::move (done));
        launchDone.clear();
        launchStarted = started;
        launchError = error;
        launchFinished = true;
        launching = false;
    }
    triggerAsyncUpdate();
}

//==============================================================================
bool AppUpdater::isUsableFileName (const juce::String& name)
{
    // Dot-leading names cover ".", ".." and hidden files; the legal-name step already removed
    // every path separator.
    return name.isNotEmpty() && ! name.startsWithChar ('.') && ! name.containsAnyOf ("/\\")
        && name.trim().isNotEmpty();
}

juce::String AppUpdater::installerFileName (const juce::String& url, const juce::String& fallback)
{
    const auto address = url.upToFirstOccurrenceOf ("?", false, false);
    const auto segment = address.containsChar ('/') ? address.fromLastOccurrenceOf ("/", false, false) : address;
    const auto name = juce::File::createLegalFileName (juce::URL::removeEscapeChars (segment));
    return name.isNotEmpty() ? name : juce::File::createLegalFileName (fallback);
}

bool AppUpdater::installerPathIsSafe() const
{
    return isUsableFileName (installerFile.getFileName())
        && installerFile.getParentDirectory() == getDownloadsFolder();
}

namespace
{
    // Takes away a file or a link (never what it points at) at the name in the open folder; a
    // folder there is never one of the program's downloads and stays. True when nothing stands
    // there afterwards.
    bool removeDownload (const platform::FileHandle& folder, const juce::String& name)
    {
        return folder.isOpen()
            && (::unlinkat (folder.get(), name.toRawUTF8(), 0) == 0 || errno == ENOENT);
    }
}

void AppUpdater::removeInstallerFile()
{
    // A file or a link at the name goes, never what a link points at, never a folder.
    if (installerPathIsSafe())
        removeDownload (platform::FileHandle::openFolder (installerFile.getParentDirectory()), installerFile.getFileName());
}

platform::FileHandle AppUpdater::openInstallerFile (int* errorNumber) const
{
    if (! installerPathIsSafe())
    {
        if (errorNumber != nullptr)
            *errorNumber = EINVAL;
        return {};
    }
    const auto folder = platform::FileHandle::openFolder (installerFile.getParentDirectory());
    if (! folder.isOpen())
    {
        if (errorNumber != nullptr)
            *errorNumber = ENOENT;   // the folder it was downloaded into is not there as it was
        return {};
    }
    return platform::FileHandle::openRegularFile (folder, installerFile.getFileName(), errorNumber);
}

bool AppUpdater::isInstalledCopyAt (const juce::File& executable, juce::String* reason)
{
    if (executable.getSiblingFile ("unins000.exe").existsAsFile())
        return true;
    if (reason != nullptr)
        *reason = "This is the portable copy of VAZI DODU. Download the new version and replace it.";
    return false;
}

bool AppUpdater::isInstalledCopy (juce::String* reason)
{
    return isInstalledCopyAt (juce::File::getSpecialLocation (juce::File::currentExecutableFile), reason);
}

//==============================================================================
void AppUpdater::start (const otupdate::Release& r)
{
    if (isBusy() || ! r.isValid())
        return;

    // The previous run has ended (its last state change said so); collect its thread.
    stopThread (stopWaitMs);

    release = r;
    progress = 0.0f;
    checkedBytes = -1;
    job = Job::download;

    const auto folder = getDownloadsFolder();
    folder.createDirectory();
    const auto name = installerFileName (release.url, "ORVO-RIRI-" + release.version);
    // getChildFile would walk up for ".." and leave the folder for a name with a separator;
    // such a name is refused before anything is written (see downloadInstaller).
    installerFile = juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);

    setState (downloading, "Downloading " + productText (release) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    if (! startThread())
        setState (failed, "Could not start the download.");
}

void AppUpdater::cancel()
{
    // Under the lock that the installer's start is made under: the start comes either before
    // this (and is told as such) or not at all.
    const juce::ScopedLock sl (lock);
    signalThreadShouldExit();
    if (stream != nullptr)
        stream->cancel();
}

bool AppUpdater::stopLaunch()
{
    cancel();
    stopThread (stopWaitMs);
    const juce::ScopedLock sl (lock);
    const bool startedUntold = launchFinished && launchStarted;
    if (startedUntold)
    {
        launchFinished = false;
        launchTold.clear();
    }
    return startedUntold;
}

void AppUpdater::run()
{
    if (job == Job::launch)
    {
        juce::String error;
        const bool started = startCheckedInstaller (error);
        finishLaunch (started, started ? juce::String() : error);
        return;
    }

    juce::String error;
    const bool ok = downloadInstaller (error);

    if (! ok || threadShouldExit())
    {
        removeInstallerFile();
        if (threadShouldExit())
            setState (idle, "Cancelled.");
        else
            setState (failed, error);
        return;
    }

    setState (checking, juce::String::fromUTF8 ("Checking the download\xe2\x80\xa6"));

    if (! verifyDownload (error))
    {
        removeInstallerFile();
        if (threadShouldExit())
            setState (idle, "Cancelled.");
        else
            setState (failed, error);
        return;
    }

    if (threadShouldExit())
    {
        setState (idle, "Cancelled.");
        return;
    }

    if (isInstalledCopy())
        setState (ready, productText (release) + " is ready. It installs when VAZI DODU restarts.");
    else
        setState (ready, productText (release) + " is downloaded and checked.");
}

bool AppUpdater::downloadInstaller (juce::String& error)
{
    // The name comes from the feed: only a plain name inside the downloads folder is written.
    if (! installerPathIsSafe())
    {
        error = "Could not create " + installerFile.getFullPathName() + ".";
        return false;
    }

    removeInstallerFile();

    otupdate::GetRequest request;
    request.url = release.url;
    request.connectTimeoutMs = connectTimeoutMs;
    request.maxRedirects = maxRedirects;

    std::unique_ptr<juce::WebInputStream> web;
    const auto finish = [&] (bool result)
    {
        {
            const juce::ScopedLock sl (lock);
            stream = nullptr;
        }
        web.reset();
        return result && ! threadShouldExit();
    };

    const int status = otupdate::sendGetRequest (request, web,
                                                 [this] (juce::WebInputStream* s) { const juce::ScopedLock sl (lock); stream = s; },
                                                 [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return finish (false);

    if (status <= 0)
    {
        error = "Could not reach " + otupdate::getUrlHost (release.url) + ". Check your internet connection.";
        return finish (false);
    }
    if (status != 200)
    {
        error = "The download server answered " + juce::String (status) + ".";
        return finish (false);
    }

    // A new file of our own, made in the downloads folder itself: a file or link planted at the
    // name is taken away unfollowed (a folder there stays, and the download fails), a folder that
    // is a link is refused, and the file is created exclusively, so the bytes go nowhere but into it.
    const auto folder = platform::FileHandle::openFolder (installerFile.getParentDirectory());
    platform::FileHandle out;
    if (removeDownload (folder, installerFile.getFileName()))
        out = platform::FileHandle::createNew (folder, installerFile.getFileName());
    if (! out.isOpen())
    {
        error = "Could not create " + installerFile.getFullPathName() + ".";
        return finish (false);
    }

    const juce::int64 expected = release.size >= 1 ? release.size : web->getTotalLength();
    juce::HeapBlock<char> buffer (readChunkBytes);
    juce::int64 total = 0;
    bool failedRead = false;
    auto lastNotice = juce::Time::getMillisecondCounter();

    while (! web->isExhausted() && ! threadShouldExit())
    {
        const int n = web->read (buffer.get(), readChunkBytes);
        if (n < 0)
        {
            error = "The download was interrupted.";
            failedRead = true;
            break;
        }
        if (n == 0)
            break;
        if (! out.writeAll (buffer.get(), (size_t) n))
        {
            error = "Could not write the download to disk (is the disk full?).";
            failedRead = true;
            break;
        }
        total += n;
        // expected comes from the feed and may be as large as a 64-bit number goes: compared
        // without adding to it
        if (expected >= 1 && total > expected && total - expected > slackBytes)
        {
            error = "The download is larger than expected.";
            failedRead = true;
            break;
        }

        progress = expected >= 1 ? (float) ((double) total / (double) expected) : -1.0f;

        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastNotice > progressNoticeMs)
        {
            lastNotice = now;
            triggerAsyncUpdate();
        }
    }

    if (! failedRead && ! threadShouldExit() && expected > 0 && total != expected)
    {
        error = "The download is incomplete (" + juce::String (total) + " of " + juce::String (expected)
              + " bytes). Please try again.";
        failedRead = true;
    }

    buffer.free();
    out.close();
    return finish (! failedRead);
}

bool AppUpdater::verifyDownload (juce::String& error)
{
    juce::int64 bytes = -1;
    if (! matchesRelease (openInstallerFile(), release, error, bytes, [this] { return threadShouldExit(); }))
        return false;
    checkedBytes = bytes;
    return true;
}

//==============================================================================
void AppUpdater::launchInstaller (LaunchDone done)
{
    {
        const juce::ScopedLock sl (lock);
        launchDone.push_back (std::move (done));
        if (launching.load())
            return;   // the start under way answers this request too
        launching = true;
    }

    if (state.load() != ready)
    {
        finishLaunch (false, "The update is not ready yet.");
        return;
    }

    // The copy, the check and the start take as long as the installer is large: the message
    // thread does not wait for them. The download's run has ended (it said ready); its thread
    // is collected first.
    stopThread (stopWaitMs);
    job = Job::launch;
    if (! startThread())
        finishLaunch (false, "Could not start the installer.");
}

bool AppUpdater::startCheckedInstaller (juce::String& error)
{
    int openError = 0;
    const auto file = openInstallerFile (&openError);
    if (! file.isOpen() && openError == ENOENT)
    {
        error = "The downloaded installer is missing. Please try again.";
        return false;
    }

    // What starts is a sealed copy of the file, and the copy is what is checked below: whoever
    // can write the file (or its name) can change nothing of what runs from here on. It holds
    // no more than what was checked and one byte, so that a file grown since is told apart
    // from it without copying whatever else was put there.
    const auto limit = checkedBytes >= 0 ? juce::jmin (checkedBytes, std::numeric_limits<juce::int64>::max() - 1) + 1 : 0;
    const auto copy = file.isOpen() ? platform::makeSealedCopy (file, limit, [this] { return threadShouldExit(); })
                                    : platform::FileHandle();
    if (threadShouldExit())
        return false;   // cancelled: nothing started, and nothing to say
    if (file.isOpen() && ! copy.isOpen())
    {
        error = "Could not start the installer.";
        return false;
    }

    // The file was checked when the download ended; the restart question came between. What
    // runs must still be exactly what was published (a link or anything but a plain file at
    // its name is not).
    juce::String reason;
    juce::int64 bytes = -1;
    const bool matches = copy.isOpen() && matchesRelease (copy, release, reason, bytes, [this] { return threadShouldExit(); })
                      && bytes == checkedBytes;
    if (threadShouldExit())
        return false;   // the digest stopped when asked: nothing to say
    if (! matches)
    {
        error = reason == noChecksumText ? reason : mismatchText;
        removeInstallerFile();
        setState (failed, error);
        return false;
    }

    // A cancel takes the lock: it comes before this check, and nothing starts, or after the
    // start, which is then told.
    const juce::ScopedLock sl (lock);
    if (threadShouldExit())
        return false;
    if (! platform::startInstaller (copy, installerFile.getFullPathName(), installerParameters()))
    {
        error = "Could not start the installer.";
        return false;
    }
    return true;
}
