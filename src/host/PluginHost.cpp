#include "host/PluginHost.h"

#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
#include "host/KnownListText.h"
#include "host/OopScanner.h"
#include "host/XmlAttributeBytes.h"
#include "platform/Environment.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FindEntries.h"
#include "platform/SpecialFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // One scan pass over every scannable format: three pool jobs draw the files of one
    // directory scanner, each handing its file to the out-of-process scanner.
    class ScanThread : public juce::Thread
    {
    public:
        ScanThread (PluginHost* h, PluginHost::ScanProgressCallback progress,
                    std::function<void()> finished, bool full)
            : juce::Thread ("VAZI DODU plugin scan"),
              host (h), onProgress (std::move (progress)), onFinished (std::move (finished)), fullRescan (full)
        {
        }

        ~ScanThread() override
        {
            stopThread (8000);
            onProgress = nullptr;
            onFinished = nullptr;
        }

        void run() override
        {
            auto& formats = host->getFormatManager();

            int formatCount = 0;
            for (auto* format : formats.getFormats())
                if (format->canScanForPlugins())
                    ++formatCount;

            const auto divisor = (float) juce::jmax (1, formatCount);
            int formatIndex = 0;

            for (auto* format : formats.getFormats())
            {
                if (threadShouldExit())
                    break;

                if (! format->canScanForPlugins())
                    continue;

                reportProgress ((float) formatIndex / divisor,
                                "Looking for " + format->getName() + " plug-ins" + juce::String::fromUTF8 ("\xe2\x80\xa6"));

                // VST3 bundles are found here rather than by JUCE's listing, which cannot take a
                // file name that is not UTF-8 (see platform/FindEntries.h); the directory
                // scanner is then given the list alone, so that it lists nothing itself.
                const auto paths = host->getSearchPaths (*format);
                const bool listedHere = format->getName() == "VST3";
                juce::PluginDirectoryScanner directoryScanner (host->getKnownPlugins(), *format,
                                                               listedHere ? juce::FileSearchPath() : paths,
                                                               true, juce::File(), true);

                juce::StringArray files;
                for (auto& id : listedHere ? platform::findEntriesWithExtension (paths, ".vst3", true)
                                           : format->searchPathsForPlugins (paths, true, true))
                {
                    // A path that is not UTF-8 goes no further (see skipPathThatIsNotUtf8).
                    if (const auto bytes = bytesOf (id); ! untrusted::isValidUtf8 (bytes.data(), bytes.size()))
                        skipPathThatIsNotUtf8 (bytes);
                    else if (! (id.startsWith ("AudioUnit:") && ! id.startsWith ("AudioUnit:Effects/")))
                        files.add (id);
                }
                directoryScanner.setFilesOrIdentifiersToScan (files);

                std::atomic<bool> stop { false };
                Job job { directoryScanner, *format, files, files.size(), stop, formatIndex, formatCount, ! fullRescan };
                std::atomic<int> jobsRunning { numJobs };

                {
                    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (numJobs));

                    for (int i = 0; i < numJobs; ++i)
                        pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> ([this, &job, &jobsRunning]
                                     {
                                         runScanJob (job);

                                         // The last job to end wakes the pass at once, rather
                                         // than leaving it to notice at its next look.
                                         if (--jobsRunning == 0)
                                             notify();

                                         return juce::ThreadPoolJob::jobHasFinished;
                                     }));

                    while (jobsRunning.load() > 0)
                    {
                        if (threadShouldExit())
                        {
                            stop = true;
                            pool.removeAllJobs (true, 30000);
                            break;
                        }
                        wait (50);
                    }

                    pool.removeAllJobs (true, 30000);
                }

                ++formatIndex;
            }   // the directory scanner goes here, which ends the idle scan children

            reportProgress (1.0f, {});

            if (onFinished != nullptr)
                juce::MessageManager::callAsync ([fn = onFinished] { fn(); });
        }

    private:
        static constexpr int numJobs = 3;

        struct Job
        {
            juce::PluginDirectoryScanner& scanner;
            juce::AudioPluginFormat& format;
            const juce::StringArray& files;   // as the directory scanner was given them
            int remaining;                    // how many it has yet to take, from the back
            std::atomic<bool>& stop;
            int formatIndex;
            int formatCount;
            bool dontRescanIfAlreadyInList;
        };

        void runScanJob (Job& job)
        {
            while (! job.stop.load() && ! threadShouldExit())
            {
                // The directory scanner and the known list change their lists without a lock
                // of their own; the three jobs step through them one at a time, and the scan
                // of the file itself lets go of the lock.
                const PluginHost::OopScanner::ScopedListsLock lock (host->getScanner());

                // No name means no file is left: the job ends without a report of its own.
                const auto name = job.scanner.getNextPluginFileThatWillBeScanned();
                if (name.isNotEmpty())
                    reportProgress (((float) job.formatIndex + job.scanner.getProgress()) / (float) juce::jmax (1, job.formatCount), name);

                // The directory scanner takes its files from the back, one a call. Whether a
                // file's listing is up to date is asked here, of the types that name it by its
                // very bytes: the known list's own test compares as characters, by which a type
                // from elsewhere whose path is not UTF-8 can stand for another file, and then
                // reads that path as a juce::File.
                if (job.remaining <= 0)
                    break;
                const auto file = job.files[--job.remaining];
                juce::String scanned;
                const bool more = job.dontRescanIfAlreadyInList && isListedAndUpToDate (file, job.format)
                                      ? job.scanner.skipNextFile()
                                      : job.scanner.scanNextFile (false, scanned);
                if (! more)
                    break;
            }
        }

        // True when the known list holds a type of that very file, and none of its types of that
        // file needs scanning again (its file changed since).
        bool isListedAndUpToDate (const juce::String& file, juce::AudioPluginFormat& format)
        {
            bool listed = false;
            for (const auto& type : host->getKnownPlugins().getTypes())
            {
                if (! sameBytes (type.fileOrIdentifier, file))
                    continue;
                if (format.pluginNeedsRescanning (type))
                    return false;
                listed = true;
            }
            return listed;
        }

        // A path whose bytes are not UTF-8 (a folder or bundle named in Latin-1, say) is never
        // handed on: JUCE's file and text functions step through it as characters, which such
        // bytes throw off (a lone 0xAF reads as '/', so one path names another, and one layout
        // sends the making of a juce::File into an endless loop), and the VST3 host loads a
        // bundle only by such a juce::File. It is skipped, once, with the reason in the scan log.
        void skipPathThatIsNotUtf8 (const std::string& bytes)
        {
            const auto id = stringOfBytes (bytes);
            {
                auto& known = host->getKnownPlugins();
                const juce::ScopedLock lock (host->getScanner().getListsLock());

                for (auto& skipped : known.getBlacklistedFiles())
                    if (bytesOf (skipped) == bytes)
                        return;

                known.addToBlacklist (id);
            }
            appendScanLog ("blacklist cannot load (its path is not UTF-8 text, and the plug-in host cannot load it "
                           "under that path; rename it or its folder)  " + id);
        }

        void reportProgress (float fraction, const juce::String& text)
        {
            if (onProgress == nullptr)
                return;

            juce::MessageManager::callAsync ([fn = onProgress, f = juce::jlimit (0.0f, 1.0f, fraction), text]
                                             { fn (f, text); });
        }

        PluginHost* host;
        PluginHost::ScanProgressCallback onProgress;
        std::function<void()> onFinished;
        bool fullRescan;
    };
}

PluginHost::PluginHost()
{
    auto builtin = std::make_unique<BuiltinFxFormat>();
    builtinFormat = builtin.get();
    formatManager.addFormat (builtin.release());
    formatManager.addDefaultFormats();

    auto oop = std::make_unique<OopScanner> (*this);
    scanner = oop.get();
    knownPlugins.setCustomScanner (std::move (oop));
}

PluginHost::~PluginHost()
{
    *alive = false;
    scanThread.reset();   // waits for the pass to end (up to 8 s)
    // knownPlugins then deletes the scanner, which ends every pooled scan child.
}

void PluginHost::startScan (ScanProgressCallback onProgress, std::function<void()> onFinished, bool fullRescan)
{
    if (scanning.exchange (true))
        return;

    scanThread.reset();

    if (fullRescan)
    {
        const juce::ScopedLock lock (scanner->getListsLock());
        knownPlugins.clearBlacklistedFiles();
        writeCrashList (getCrashedListFile(), {});   // (a write-protected list stays)
    }

    scanner->setCancelled (false);

    auto finished = [this, flag = alive, callerFinished = std::move (onFinished)]
    {
        if (! *flag)
            return;

        scanning = false;
        saveKnownPlugins();
        scanThread.reset();

        if (callerFinished != nullptr)
            callerFinished();
    };

    scanThread = std::make_unique<ScanThread> (this, std::move (onProgress), std::move (finished), fullRescan);
    scanThread->startThread();
}

void PluginHost::stopScan()
{
    scanner->setCancelled (true);
    scanner->releaseAllChildren();

    if (scanThread != nullptr)
        scanThread->signalThreadShouldExit();
}

void PluginHost::setInProcessScanAllowed (std::function<bool()> nothingUnsaved)
{
    const juce::ScopedLock lock (inProcessScanLock);
    inProcessScanAllowed = std::move (nothingUnsaved);
}

bool PluginHost::mayScanInProcess (const std::function<bool()>& giveUp) const
{
    std::function<bool()> check;
    {
        const juce::ScopedLock lock (inProcessScanLock);
        check = inProcessScanAllowed;
    }
    if (check == nullptr)
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
        return check();

    // The answer comes from the message thread, where what it looks at lives. A wait that is
    // given up leaves the question unasked (what it would look at may be gone by then).
    struct Answer
    {
        std::mutex mutex;
        bool abandoned = false, given = false, allowed = false;
        juce::WaitableEvent done;
    };
    auto answer = std::make_shared<Answer>();
    const auto posted = juce::MessageManager::callAsync ([answer, check]
    {
        const std::lock_guard<std::mutex> lock (answer->mutex);
        if (answer->abandoned)
            return;
        answer->allowed = check();
        answer->given = true;
        answer->done.signal();
    });
    if (! posted)
        return false;

    while (! answer->done.wait (50))
    {
        if (giveUp != nullptr && giveUp())
        {
            const std::lock_guard<std::mutex> lock (answer->mutex);
            answer->abandoned = true;
            return answer->given && answer->allowed;
        }
    }
    const std::lock_guard<std::mutex> lock (answer->mutex);
    return answer->allowed;
}

void PluginHost::setScanTimeoutsForTesting (int normalMs, int shellMs)
{
    scanTimeoutMs = normalMs;
    shellScanTimeoutMs = shellMs;
}

void PluginHost::setSearchPathsForTesting (std::optional<juce::FileSearchPath> paths)
{
    searchPathsForTesting = std::move (paths);
}

juce::FileSearchPath PluginHost::getSearchPaths (juce::AudioPluginFormat& format) const
{
    if (searchPathsForTesting.has_value())
        return format.getName() == "VST3" ? *searchPathsForTesting : juce::FileSearchPath();

    auto paths = format.getDefaultLocationsToSearch();

    if (format.getName() == "VST3")
    {
        // The Windows Program Files and local application-data folders have no Linux
        // counterpart; the environment variables are honoured when someone sets them (to a
        // path that is UTF-8 text: juce::File reads any other as other characters).
        for (auto* variable : { "COMMONPROGRAMFILES", "COMMONPROGRAMFILES(x86)", "CommonProgramW6432" })
        {
            const auto value = platform::environmentText (variable);
            if (value.isNotEmpty())
                paths.addIfNotAlreadyThere (juce::File::getCurrentWorkingDirectory()
                                                .getChildFile (value).getChildFile ("VST3"));
        }
    }

    paths.removeRedundantPaths();
    return paths;
}

int PluginHost::getScanTimeoutMs (const juce::String& fileOrIdentifier) const
{
    auto timeout = juce::jmax (1000, scanTimeoutMs);
    if (isShellPluginIdentifier (fileOrIdentifier))
        timeout = juce::jmax (timeout, shellScanTimeoutMs);
    return timeout;
}

int PluginHost::getNumSkipped() const
{
    const juce::ScopedLock lock (scanner->getListsLock());
    return knownPlugins.getBlacklistedFiles().size();
}

bool PluginHost::isSkipped (const juce::String& fileOrIdentifier) const
{
    const juce::ScopedLock lock (scanner->getListsLock());
    for (const auto& skipped : knownPlugins.getBlacklistedFiles())
        if (sameBytes (skipped, fileOrIdentifier))
            return true;
    return false;
}

bool PluginHost::saveKnownPlugins()
{
    const auto file = getKnownPluginsFile();
    file.getParentDirectory().createDirectory();

    // The form of juce::KnownPluginList::createXml: the types in their order, then the skipped
    // files; each type exact to the byte. Each entry is put in front, the last first: one added
    // at the end walks through every entry before it, which for a long list cost time with the
    // square of its length.
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    {
        const juce::ScopedLock lock (scanner->getListsLock());
        const auto types = knownPlugins.getTypes();
        const auto skipped = knownPlugins.getBlacklistedFiles();
        for (int i = skipped.size(); --i >= 0;)
        {
            auto entry = std::make_unique<juce::XmlElement> ("BLACKLISTED");
            entry->setAttribute ("id", skipped[i]);
            xml->prependChildElement (entry.release());
        }
        for (int i = types.size(); --i >= 0;)
            xml->prependChildElement (createDescriptionXml (types.getReference (i)).release());
    }

    // A path that is not UTF-8, a name with a control character: XML cannot hold them as
    // they are, and one such entry would cost the whole list at the next start.
    xmlbytes::protectAttributes (*xml);
    juce::MemoryOutputStream text;
    xml->writeTo (text);
    return platform::replaceFileContent (file, text.getData(), text.getDataSize());
}

void PluginHost::loadKnownPlugins()
{
    // Read entry by entry when it must be: an entry that cannot be read costs only itself, and is
    // named in the scan log.
    juce::MemoryBlock bytes;
    if (platform::FileHandle::loadRegularFile (getKnownPluginsFile(), bytes, untrusted::Limits::forOwnFile().maxBytes))
    {
        juce::StringArray leftOut;
        if (auto xml = knownlist::read (bytes.getData(), bytes.getSize(), leftOut))
            knownPlugins.recreateFromXml (*xml);
        for (const auto& text : leftOut)
            appendScanLog ("left out  plugins.xml: " + text + juce::String::fromUTF8 (" \xe2\x80\x94 SCAN looks at its plug-in again"));
    }

    // Files that were being scanned in this process when it died are skipped from now on.
    for (auto& identifier : readCrashList (getCrashedListFile()))
        knownPlugins.addToBlacklist (identifier);
}

juce::File PluginHost::getKnownPluginsFile()
{
    return appDataFolder().getChildFile ("plugins.xml");
}

juce::File PluginHost::getCrashedListFile()
{
    return appDataFolder().getChildFile ("plugins-crashed.txt");
}

std::unique_ptr<juce::XmlElement> createDescriptionXml (const juce::PluginDescription& description)
{
    auto xml = description.createXml();
    if (bytesOf (description.descriptiveName) != bytesOf (description.name))
        xml->setAttribute ("descriptiveName", description.descriptiveName);
    return xml;
}

bool isShellPluginIdentifier (const juce::String& identifier)
{
    // by its bytes: an identifier need not be UTF-8
    const auto bytes = bytesOf (identifier);
    return bytes.find ("WaveShell") != std::string::npos
        || (startsWithBytes (identifier, "AudioUnit:") && bytes.find (",ksWV") != std::string::npos);
}

bool isScanChildCommandLine (const juce::String& commandLine)
{
    return commandLine.contains ("--pluginscan:");
}

juce::File appDataFolder()
{
    return platform::appDataFolder();
}

juce::File scanLogFile()
{
    return appDataFolder().getChildFile ("scan.log");
}

namespace
{
    // The permissions of the file open on fd refuse this process a write (the bits that apply to
    // it, the owner's for the owner, whatever the system would let a superuser do): such a file is
    // left as it is, as the program's replacements leave one.
    bool isWriteProtected (const struct stat& st)
    {
        if (st.st_uid == ::geteuid())
            return (st.st_mode & S_IWUSR) == 0;
        gid_t groups[256];
        const int count = ::getgroups (256, groups);
        bool member = st.st_gid == ::getegid();
        for (int i = 0; i < count && ! member; ++i)
            member = groups[i] == st.st_gid;
        return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) == 0;
    }
}

bool appendScanLog (const juce::String& text)
{
    // Created on first use and never destroyed, so that scan threads still running at exit
    // never meet a dead lock.
    static auto* scanLogLock = new juce::CriticalSection();
    const juce::ScopedLock lock (*scanLogLock);

    // Once the log has grown past 2 MiB only its newer lines stay, the last MiB of them.
    constexpr juce::int64 trimAbove = 2 * 1024 * 1024, keptWhenTrimmed = 1024 * 1024;

    juce::MemoryOutputStream line;
    if (! line.writeText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + text + "\n", false, false, "\r\n"))
        return false;

    const auto folder = scanLogFile().getParentDirectory();
    if (! folder.createDirectory())
        return false;
    const platform::FileHandle folderHandle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (! folderHandle.isOpen())
        return false;
    const auto name = scanLogFile().getFileName();

    // Each line is one write at the end of the log as it stands, the lines before it left as they
    // are: a scan of many files writes each line once, and a reader following the log sees it.
    // Opened without following a link and without waiting on a pipe, and only a regular file.
    platform::FileHandle log (::openat (folderHandle.get(), name.toRawUTF8(),
                                        O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    int error = log.isOpen() ? 0 : errno;
    struct stat st {};
    if (log.isOpen() && (::fstat (log.get(), &st) != 0 || ! S_ISREG (st.st_mode)))
    {
        log.close();
        error = EINVAL;
    }

    if (log.isOpen())
    {
        if (isWriteProtected (st))
            return false;

        if ((juce::int64) st.st_size <= trimAbove)
        {
            const int flags = ::fcntl (log.get(), F_GETFL);
            if (flags < 0 || ::fcntl (log.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
                return false;
            if (log.writeAll (line.getData(), line.getDataSize()))
                return true;

            // A line cut short (a full disk, the file-size limit) is taken away again: the
            // log stays as it was. No other writer adds to it meanwhile (the lock above; no
            // other process writes it), so what lies past its earlier end is that line.
            struct stat now {};
            if (::fstat (log.get(), &now) == 0 && now.st_size > st.st_size)
                while (::ftruncate (log.get(), st.st_size) != 0 && errno == EINTR) {}
            return false;
        }
    }
    else if (error != ENOENT && error != ELOOP && error != EINVAL && error != ENXIO && error != EISDIR)
    {
        return false;   // a log that is there but cannot be written stays as it is
    }

    // A new log, one past its limit, or something else at its name (a link, a pipe): replaced
    // whole through a temporary file, as every kept file is, so that a full disk keeps it as it
    // was and a link at its name is replaced rather than written through.
    juce::MemoryOutputStream content;
    if (log.isOpen())
    {
        const auto earlier = platform::FileHandle::openRegularFile (folderHandle, name);
        const auto size = earlier.getSize();
        auto in = earlier.createInputStream();
        if (size < 0 || in == nullptr)
            return false;
        const auto from = juce::jmax ((juce::int64) 0, size - keptWhenTrimmed);
        if (! in->setPosition (from) || content.writeFromInputStream (*in, size - from) != size - from)
            return false;

        // from the first whole line on
        const auto* bytes = static_cast<const char*> (content.getData());
        const auto* lineEnd = static_cast<const char*> (std::memchr (bytes, '\n', content.getDataSize()));
        const auto start = lineEnd == nullptr ? content.getDataSize() : (size_t) (lineEnd - bytes) + 1;
        juce::MemoryBlock newer (bytes + start, content.getDataSize() - start);
        content.reset();
        content.write (newer.getData(), newer.getSize());
    }
    content.write (line.getData(), line.getDataSize());
    return platform::replaceFileContent (scanLogFile(), content.getData(), content.getDataSize());
}
