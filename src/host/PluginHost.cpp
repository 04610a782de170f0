#include "host/PluginHost.h"

#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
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
        getCrashedListFile().deleteFile();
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
    // files; each type exact to the byte.
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    {
        const juce::ScopedLock lock (scanner->getListsLock());
        for (const auto& type : knownPlugins.getTypes())
            xml->addChildElement (createDescriptionXml (type).release());
        for (const auto& skipped : knownPlugins.getBlacklistedFiles())
            xml->createNewChildElement ("BLACKLISTED")->setAttribute ("id", skipped);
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
    if (auto xml = untrusted::readXmlFile (getKnownPluginsFile(), nullptr, untrusted::Limits::forOwnFile()))
    {
        xmlbytes::restoreAttributes (*xml);
        knownPlugins.recreateFromXml (*xml);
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

bool appendScanLog (const juce::String& text)
{
    // Created on first use and never destroyed, so that scan threads still running at exit
    // never meet a dead lock.
    static auto* scanLogLock = new juce::CriticalSection();
    const juce::ScopedLock lock (*scanLogLock);

    // The log is written as every kept file is: whole, through a temporary file, so that a full
    // disk keeps it as it was and a link at its name is replaced rather than written through.
    // Once it has grown past 2 MiB only its newer lines stay, the last MiB of them.
    constexpr juce::int64 trimAbove = 2 * 1024 * 1024, keptWhenTrimmed = 1024 * 1024;

    const auto folder = appDataFolder();
    if (! folder.createDirectory())
        return false;

    juce::MemoryOutputStream content;
    const platform::FileHandle folderHandle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    const auto earlier = platform::FileHandle::openRegularFile (folderHandle, "scan.log", &error);
    if (earlier.isOpen())
    {
        const auto size = earlier.getSize();
        auto in = earlier.createInputStream();
        if (size < 0 || in == nullptr)
            return false;
        const auto from = size > trimAbove ? size - keptWhenTrimmed : 0;
        if (! in->setPosition (from) || content.writeFromInputStream (*in, size - from) != size - from)
            return false;

        if (from > 0)
        {
            // from the first whole line on
            const auto* bytes = static_cast<const char*> (content.getData());
            const auto* lineEnd = static_cast<const char*> (std::memchr (bytes, '\n', content.getDataSize()));
            const auto start = lineEnd == nullptr ? content.getDataSize() : (size_t) (lineEnd - bytes) + 1;
            juce::MemoryBlock newer (bytes + start, content.getDataSize() - start);
            content.reset();
            content.write (newer.getData(), newer.getSize());
        }
    }
    else if (error != ENOENT && error != EINVAL && error != ELOOP)
    {
        return false;   // a log that is there but cannot be read stays as it is
    }

    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + text + "\n";
    if (! content.writeText (line, false, false, "\r\n"))
        return false;
    return platform::replaceFileContent (folder.getChildFile ("scan.log"), content.getData(), content.getDataSize());
}
