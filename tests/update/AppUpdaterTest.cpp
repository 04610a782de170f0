// The installer download against the real loopback HTTP server: a small installer script served
// with correct, wrong and missing checksums, short and long bodies, a stalled body to cancel,
// errors and redirects; the check made again right before the installer starts; the file name
// taken from the address; the installed-copy mark.
#include "update/AppUpdater.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

#include "platform/Processes.h"
#include "support/TestSupport.h"
#include "update/FeedServer.h"
#include "update/InstallerScript.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using otupdate::Release;

namespace
{
    struct AppUpdaterChecks : ::testing::Test
    {
        vzdtest::TempDir updates;
        vzdtest::FeedServer server;
        vzdtest::InstallerScript installer;
        AppUpdater updater;
        int notices = 0;

        void SetUp() override
        {
            setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1);
            ASSERT_TRUE (server.isRunning());
            server.addFile ("setup.sh", installer.text);
            updater.onStateChanged = [this] { ++notices; };
        }

        void TearDown() override
        {
            updater.cancel();
            unsetenv ("ORVOTECH_UPDATE_DIR");
        }

        Release release (const juce::String& path, const juce::String& sha, juce::int64 size)
        {
            Release r;
            r.productId = otupdate::desktopProductId;
            r.name = "VAZI DODU";
            r.version = "1.4.0";
            r.url = path.startsWithChar ('/') ? server.url (path) : path;
            r.sha256 = sha;
            r.size = size;
            return r;
        }

        Release good (const juce::String& path = "/files/setup.sh")
        {
            return release (path, installer.sha256(), installer.size());
        }

        // Starts the release and waits until the updater is no longer busy.
        int runToEnd (const Release& r)
        {
            updater.start (r);
            EXPECT_EQ (updater.state.load(), AppUpdater::downloading);
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! updater.isBusy(); }, 60000));
            vzdtest::pumpMessages (20);   // the last state change reaches the message thread
            return updater.state.load();
        }

        juce::Array<juce::File> downloads() const
        {
            return AppUpdater::getDownloadsFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        }

        struct Launch
        {
            bool answered = false, started = false;
            juce::String error;
        };

        // Asks the updater to start the installer and waits until it answers, which it does on
        // the message thread and never from inside the request (the copy, the check and the
        // start run on the updater's own thread).
        Launch launch()
        {
            auto answer = std::make_shared<Launch>();
            updater.launchInstaller ([answer] (bool started, const juce::String& error)
            {
                *answer = { true, started, error };
            });
            EXPECT_FALSE (answer->answered) << "answered from inside the request";
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([answer] { return answer->answered; }, 60000));
            EXPECT_FALSE (updater.isBusy());
            return *answer;
        }
    };
}

TEST_F (AppUpdaterChecks, DownloadsChecksAndStartsTheInstallerWithItsFourParameters)
{
    const auto r = good ("/files/VAZI%20DODU%20Setup%201.4.0.exe?x=1");
    server.addFile ("VAZI DODU Setup 1.4.0.exe", installer.text);

    EXPECT_EQ (runToEnd (r), AppUpdater::ready);
    EXPECT_EQ (updater.getMessage(), "VAZI DODU 1.4.0 is downloaded and checked.");   // the test program is no installed copy
    EXPECT_FLOAT_EQ (updater.progress.load(), 1.0f);
    EXPECT_GE (notices, 1);   // changes that come before a delivery merge into one

    const auto file = updater.getInstallerFile();
    EXPECT_EQ (file, AppUpdater::getDownloadsFolder().getChildFile ("VAZI DODU Setup 1.4.0.exe"));
    EXPECT_EQ (file.loadFileAsString(), installer.text);

    {
        const auto l = launch();
        ASSERT_TRUE (l.started) << l.error;
    }
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.arguments(), juce::StringArray ({ "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" }));
    EXPECT_EQ (installer.digest(), installer.sha256());   // the published bytes
}

TEST_F (AppUpdaterChecks, ANameFromTheFeedIsNeverReadByAShell)
{
    vzdtest::TempDir cwd;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    const juce::String name = "$(touch PWNED) `touch PWNED2`; x.sh";
    server.addFile (name, installer.text);
    const auto r = good ("/files/%24(touch%20PWNED)%20%60touch%20PWNED2%60%3B%20x.sh");

    EXPECT_EQ (runToEnd (r), AppUpdater::ready);
    // The semicolon is not a legal file-name character; the rest stays as it came.
    EXPECT_EQ (updater.getInstallerFile().getFileName(), "$(touch PWNED) `touch PWNED2` x.sh");

    {
        const auto l = launch();
        ASSERT_TRUE (l.started) << l.error;
    }
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.digest(), installer.sha256());
    EXPECT_EQ (installer.arguments().size(), 4);
    EXPECT_FALSE (cwd.dir.getChildFile ("PWNED").exists());
    EXPECT_FALSE (cwd.dir.getChildFile ("PWNED2").exists());
    EXPECT_FALSE (AppUpdater::getDownloadsFolder().getChildFile ("PWNED").exists());

    previous.setAsCurrentWorkingDirectory();
}

TEST_F (AppUpdaterChecks, FailuresEndInTheFailedStateWithTheirTextAndLeaveNoFile)
{
    const auto sha = installer.sha256();
    const auto size = installer.size();
    auto wrongSha = sha;
    wrongSha = (sha[0] == 'a' ? "b" : "a") + sha.substring (1);
    const auto downloadsPath = AppUpdater::getDownloadsFolder().getFullPathName();

    struct Case { const char* what; Release r; juce::String text; };
    const Case cases[] = {
        { "wrong checksum", release ("/files/setup.sh", wrongSha, size),
          "The download does not match the published checksum. Nothing was installed." },
        { "a 63-digit checksum is none",
          release ("/files/setup.sh", sha.substring (1), size),
          "This update has no checksum, so it cannot be installed automatically." },
        { "no checksum", release ("/files/setup.sh", {}, size),
          "This update has no checksum, so it cannot be installed automatically." },
        { "short body", release ("/files/setup.sh", sha, size + 100),
          "The download is incomplete (" + juce::String (size) + " of " + juce::String (size + 100) + " bytes). Please try again." },
        { "1025 bytes too many", release ("/padded/" + juce::String (size + 1025) + "/setup.sh", sha, size),
          "The download is larger than expected." },
        { "exactly 1024 bytes too many", release ("/padded/" + juce::String (size + 1024) + "/setup.sh", sha, size),
          "The download is incomplete (" + juce::String (size + 1024) + " of " + juce::String (size) + " bytes). Please try again." },
        { "the largest size a feed can declare", release ("/files/setup.sh", sha, std::numeric_limits<juce::int64>::max()),
          "The download is incomplete (" + juce::String (size) + " of 9223372036854775807 bytes). Please try again." },
        { "no release size, body of another length than the checksum's", release ("/padded/" + juce::String (size + 10) + "/setup.sh", sha, 0),
          "The download does not match the published checksum. Nothing was installed." },
        { "server error", release ("/status/404", sha, size), "The download server answered 404." },
        { "nobody listening", release ("http://127.0.0.1:" + juce::String (vzdtest::unusedLoopbackPort()) + "/setup.sh", sha, size),
          "Could not reach 127.0.0.1. Check your internet connection." },   // the host asked, not the update site
        { "hidden name from the feed", release ("/files/.setup.sh", sha, size),
          "Could not create " + downloadsPath + "/.setup.sh." },
        { "parent folder as the name", release ("/files/%2E%2E", sha, size),
          "Could not create " + downloadsPath + "/..." },
    };

    server.addFile (".setup.sh", installer.text);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (runToEnd (c.r), AppUpdater::failed);
        EXPECT_EQ (updater.getMessage(), c.text);
        EXPECT_TRUE (downloads().isEmpty()) << downloads()[0].getFullPathName();
        EXPECT_TRUE (updater.getDownloadsFolder().getParentDirectory().isDirectory());

        const auto l = launch();
        EXPECT_FALSE (l.started);
        EXPECT_EQ (l.error, "The update is not ready yet.");
    }
    EXPECT_FALSE (installer.marker.exists());
}

TEST_F (AppUpdaterChecks, RedirectsAndAnUnknownLengthStillDownload)
{
    EXPECT_EQ (runToEnd (good ("/redirect/5/setup.sh")), AppUpdater::ready);

    // No release size and no length from the server: nothing to compare but the checksum.
    EXPECT_EQ (runToEnd (release ("/nolength/setup.sh", installer.sha256(), 0)), AppUpdater::ready);
    EXPECT_EQ (updater.getInstallerFile().getSize(), installer.size());
}

TEST_F (AppUpdaterChecks, RedirectsLeadOnlyWhereTheFeedAddressCouldPoint)
{
    // Another host reached over plain http: what a network attacker on the way would redirect to.
    vzdtest::FeedServer elsewhere ("127.0.0.2");
    ASSERT_TRUE (elsewhere.isRunning());
    elsewhere.addFile ("setup.sh", installer.text);
    const auto redirectTo = [&] (const juce::String& target)
    {
        return "/redirectto/" + juce::URL::addEscapeChars (target, true);
    };

    EXPECT_EQ (runToEnd (good (redirectTo (elsewhere.url ("/files/setup.sh")))), AppUpdater::failed);
    // Named as the host that was asked (the feed's download server), as any unreachable one is.
    EXPECT_EQ (updater.getMessage(), "Could not reach 127.0.0.1. Check your internet connection.");
    EXPECT_TRUE (downloads().isEmpty());
    EXPECT_TRUE (elsewhere.requests().isEmpty());

    const auto port = server.url ("").fromLastOccurrenceOf (":", false, false);
    EXPECT_EQ (runToEnd (good (redirectTo ("http://localhost:" + port + "/files/setup.sh"))), AppUpdater::ready);
    EXPECT_EQ (updater.getInstallerFile().loadFileAsString(), installer.text);
}

TEST_F (AppUpdaterChecks, NothingPlantedAtTheInstallersNameSendsTheDownloadElsewhere)
{
    vzdtest::TempDir outside;
    const auto folder = AppUpdater::getDownloadsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto atName = folder.getChildFile ("setup.sh");
    const auto plantLink = [&] (const juce::File& target)
    {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), atName.getFullPathName().toRawUTF8()), 0);
    };
    const auto isPlainFile = [&]
    {
        struct stat st {};
        return ::lstat (atName.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
    };
    const auto precious = outside / "precious.txt";
    ASSERT_TRUE (precious.replaceWithText ("keep"));
    const auto wouldBeWritten = outside / "written-through-a-link";

    {
        SCOPED_TRACE ("a dangling link");
        plantLink (wouldBeWritten);
        EXPECT_EQ (runToEnd (good()), AppUpdater::ready);
        EXPECT_FALSE (wouldBeWritten.exists());
        EXPECT_TRUE (isPlainFile());
        EXPECT_EQ (atName.loadFileAsString(), installer.text);
    }
    {
        SCOPED_TRACE ("a dangling link, then a failed check");
        ASSERT_TRUE (atName.deleteFile());
        plantLink (wouldBeWritten);
        EXPECT_EQ (runToEnd (release ("/files/setup.sh", juce::String::repeatedString ("0", 64), installer.size())),
                   AppUpdater::failed);
        EXPECT_FALSE (wouldBeWritten.exists());
        EXPECT_TRUE (downloads().isEmpty());
    }
    {
        SCOPED_TRACE ("a link to a file elsewhere");
        plantLink (precious);
        EXPECT_EQ (runToEnd (good()), AppUpdater::ready);
        EXPECT_TRUE (isPlainFile());
    }
    {
        // a folder is never the program's: it stays with what is in it, and the download fails
        SCOPED_TRACE ("a folder holding a file and a link to a file elsewhere");
        ASSERT_TRUE (atName.deleteFile());
        ASSERT_TRUE (atName.createDirectory());
        ASSERT_TRUE (atName.getChildFile ("mine.txt").replaceWithText ("mine\n", false, false, "\n"));
        ASSERT_EQ (::symlink (precious.getFullPathName().toRawUTF8(), atName.getChildFile ("x").getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (runToEnd (good()), AppUpdater::failed);
        EXPECT_EQ (updater.getMessage(), "Could not create " + atName.getFullPathName() + ".");
        EXPECT_EQ (atName.getChildFile ("mine.txt").loadFileAsString(), "mine\n");
        EXPECT_TRUE (atName.getChildFile ("x").isSymbolicLink());
        ASSERT_TRUE (atName.deleteRecursively());
        EXPECT_EQ (runToEnd (good()), AppUpdater::ready);
        EXPECT_TRUE (isPlainFile());
    }
    EXPECT_EQ (precious.loadFileAsString(), "keep");
    EXPECT_EQ (outside.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Replaced by a link to a copy of the very same bytes after the check: not started, not kept.
    const auto copy = outside / "copy.sh";
    ASSERT_TRUE (copy.replaceWithText (installer.text, false, false, "\n"));
    ASSERT_TRUE (atName.deleteFile());
    plantLink (copy);
    const auto l = launch();
    EXPECT_FALSE (l.started);
    EXPECT_EQ (l.error, "The download does not match the published checksum. Nothing was installed.");
    EXPECT_EQ (updater.state.load(), AppUpdater::failed);
    EXPECT_FALSE (atName.exists() || atName.isSymbolicLink());
    EXPECT_EQ (copy.loadFileAsString(), installer.text);
    vzdtest::pumpMessages (200);
    EXPECT_FALSE (installer.marker.exists());
}

TEST_F (AppUpdaterChecks, WhatRunsIsWhatWasCheckedWhateverIsWrittenToTheFileAfterwards)
{
    // The installer's owner rewrites it in place once it was checked and has started: a shell
    // reads a script as it goes, so the pausing script reads its report from what it runs from
    // as that is after the rewrite.
    vzdtest::InstallerScript pausing (true);
    server.addFile ("pausing.sh", pausing.text);
    ASSERT_EQ (runToEnd (release ("/files/pausing.sh", pausing.sha256(), pausing.size())), AppUpdater::ready);

    {
        const auto l = launch();
        ASSERT_TRUE (l.started) << l.error;
    }
    ASSERT_TRUE (pausing.waitUntilStarted());

    const auto file = updater.getInstallerFile();
    const auto at = pausing.text.indexOf ("mark=checked");
    ASSERT_GT (at, 64 * 1024);   // beyond what the shell has read so far
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::pwrite (fd, "mark=changed", 12, at), 12);
    ::close (fd);
    ASSERT_TRUE (file.loadFileAsString().contains ("mark=changed"));

    pausing.letGo();
    ASSERT_TRUE (pausing.waitForRun());
    EXPECT_EQ (pausing.mark(), "checked");
    EXPECT_EQ (pausing.digest(), pausing.sha256());
    EXPECT_EQ (pausing.arguments().size(), 4);
}

TEST_F (AppUpdaterChecks, AHardLinkAtTheInstallersNameIsNeitherChangedNorStarted)
{
    // A file elsewhere with the published bytes, hard-linked at the installer's name while the
    // restart question is open: the bytes pass the check, so they run, but from a copy; the
    // file itself keeps its mode and is not what runs.
    vzdtest::TempDir outside;
    const auto foreign = outside / "tool.sh";
    ASSERT_TRUE (foreign.replaceWithText (installer.text, false, false, "\n"));
    ASSERT_EQ (::chmod (foreign.getFullPathName().toRawUTF8(), 0644), 0);

    ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
    const auto atName = updater.getInstallerFile();
    ASSERT_TRUE (atName.deleteFile());
    ASSERT_EQ (::link (foreign.getFullPathName().toRawUTF8(), atName.getFullPathName().toRawUTF8()), 0);

    {
        const auto l = launch();
        ASSERT_TRUE (l.started) << l.error;
    }
    ASSERT_TRUE (installer.waitForRun());

    struct stat st {};
    ASSERT_EQ (::stat (foreign.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0644u);
    EXPECT_NE (installer.ranFrom(), juce::String ((juce::uint64) st.st_dev) + ":" + juce::String ((juce::uint64) st.st_ino));
    EXPECT_EQ (installer.digest(), installer.sha256());
    EXPECT_EQ (foreign.loadFileAsString(), installer.text);
}

TEST_F (AppUpdaterChecks, ADownloadsFolderThatIsALinkIsRefused)
{
    vzdtest::TempDir outside;
    const auto precious = outside / "setup.sh";
    ASSERT_TRUE (precious.replaceWithText ("keep"));
    const auto folder = AppUpdater::getDownloadsFolder();
    ASSERT_FALSE (folder.exists());
    ASSERT_EQ (::symlink (outside.dir.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (runToEnd (good()), AppUpdater::failed);
    EXPECT_EQ (updater.getMessage(), "Could not create " + folder.getChildFile ("setup.sh").getFullPathName() + ".");
    EXPECT_EQ (precious.loadFileAsString(), "keep");
    EXPECT_EQ (outside.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (AppUpdaterChecks, CancelDuringAStalledDownloadLeavesNoFile)
{
    // 200000 bytes of which the server sends the first half, then nothing for a minute: the
    // first 65536-byte piece arrives, the next read waits.
    server.addFile ("big.bin", juce::String::repeatedString ("0123456789", 20000));

    for (const bool knownLength : { true, false })
    {
        SCOPED_TRACE (knownLength ? "with a length" : "without a length");
        const auto r = release (knownLength ? "/stall/big.bin" : "/stallnolength/big.bin", installer.sha256(),
                                knownLength ? 200000 : 0);
        updater.start (r);

        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return updater.progress.load() != 0.0f; }, 15000));
        if (knownLength)
            EXPECT_FLOAT_EQ (updater.progress.load(), 65536.0f / 200000.0f);
        else
            EXPECT_EQ (updater.progress.load(), -1.0f);   // the size is not known
        EXPECT_EQ (updater.state.load(), AppUpdater::downloading);
        EXPECT_TRUE (updater.isBusy());

        // A second start while busy changes nothing.
        auto other = r;
        other.version = "9.9.9";
        updater.start (other);
        EXPECT_EQ (updater.release.version, "1.4.0");

        updater.cancel();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! updater.isBusy(); }, 15000));
        vzdtest::pumpMessages (20);
        EXPECT_EQ (updater.state.load(), AppUpdater::idle);
        EXPECT_EQ (updater.getMessage(), "Cancelled.");
        EXPECT_TRUE (downloads().isEmpty());
    }

    // Cancelled while the server has not answered yet.
    updater.start (good ("/slow/60/setup.sh"));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return server.requests().size() == 3; }, 15000));
    updater.cancel();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! updater.isBusy(); }, 15000));
    vzdtest::pumpMessages (20);
    EXPECT_EQ (updater.getMessage(), "Cancelled.");
    EXPECT_TRUE (downloads().isEmpty());

    // Starting again after a cancel downloads afresh.
    EXPECT_EQ (runToEnd (good()), AppUpdater::ready);
}

TEST_F (AppUpdaterChecks, TheInstallerIsCheckedAgainRightBeforeItStarts)
{
    auto l = launch();
    EXPECT_FALSE (l.started);
    EXPECT_EQ (l.error, "The update is not ready yet.");

    // Changed on disk between the download and the restart question: same size, other bytes.
    ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
    auto file = updater.getInstallerFile();
    auto changed = installer.text.replace ("printf", "PRINTF");
    ASSERT_EQ (changed.getNumBytesAsUTF8(), (size_t) installer.size());
    file.replaceWithText (changed, false, false, "\n");
    l = launch();
    EXPECT_FALSE (l.started);
    EXPECT_EQ (l.error, "The download does not match the published checksum. Nothing was installed.");
    EXPECT_EQ (updater.state.load(), AppUpdater::failed);
    EXPECT_FALSE (file.exists());

    // Grown on disk.
    ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
    file.appendText ("echo more\n");
    l = launch();
    EXPECT_FALSE (l.started);
    EXPECT_EQ (l.error, "The download does not match the published checksum. Nothing was installed.");

    // Gone.
    ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
    ASSERT_TRUE (file.deleteFile());
    l = launch();
    EXPECT_FALSE (l.started);
    EXPECT_EQ (l.error, "The downloaded installer is missing. Please try again.");

    vzdtest::pumpMessages (200);
    EXPECT_FALSE (installer.marker.exists());
}

namespace
{
    // While it lives, this process may write no file larger than the given size, and the signal
    // the system sends for a write past that has the given action.
    struct FileSizeLimit
    {
        FileSizeLimit (juce::int64 bytes, void (*action) (int))
        {
            ::getrlimit (RLIMIT_FSIZE, &before);
            previousAction = std::signal (SIGXFSZ, action);
            auto limit = before;
            limit.rlim_cur = (rlim_t) bytes;
            set = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previousAction);
        }

        struct rlimit before {};
        void (*previousAction) (int) = SIG_DFL;
        bool set = false;
    };
}

// The process may not write a file as large as the installer (under a file-size limit, as on a
// full memory): the copy that would run cannot be made, so nothing starts and the checked
// download stays for the next try; a download cannot be written and says so. Whether the
// system's signal for such a write is ignored or left with its action of ending the process,
// the program goes on.
TEST_F (AppUpdaterChecks, UnderAFileSizeLimitNothingStartsNothingIsLostAndTheProgramGoesOn)
{
    const auto limit = installer.size() - 1;
    ASSERT_GT (limit, 16);
    struct Case { const char* what; void (*action) (int); };
    const Case cases[] = { { "the signal ignored", SIG_IGN }, { "the signal with its default action", SIG_DFL } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
        Launch l;
        {
            const FileSizeLimit small (limit, c.action);
            ASSERT_TRUE (small.set);
            l = launch();
        }
        EXPECT_FALSE (l.started);
        EXPECT_EQ (l.error, juce::String ("Could not start the installer."));
        EXPECT_EQ (updater.state.load(), AppUpdater::ready);
        EXPECT_EQ (updater.getInstallerFile().loadFileAsString(), installer.text);

        int state = AppUpdater::idle;
        {
            const FileSizeLimit small (limit, c.action);
            ASSERT_TRUE (small.set);
            state = runToEnd (good());
        }
        EXPECT_EQ (state, AppUpdater::failed);
        EXPECT_EQ (updater.getMessage(), "Could not write the download to disk (is the disk full?).");
        EXPECT_TRUE (downloads().isEmpty());
    }

    ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
    const auto l = launch();
    ASSERT_TRUE (l.started) << l.error;
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.digest(), installer.sha256());
}

// What is copied to be started is no more than the checked download and one byte: a far larger
// file put at the installer's name, or the installer growing without end while it is started,
// is refused as changed (and taken away) at the cost of the installer's own size, whatever it
// has grown to. This process may write no more than 64 MiB meanwhile: a copy that followed the
// file to its end would fail there instead (and would take gigabytes of memory without it).
TEST_F (AppUpdaterChecks, AFileFarLargerOrGrowingAtTheInstallersNameIsRefusedWithoutCopyingIt)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    juce::int64 grower = 0;
    struct EndAtExit { juce::int64& pid; ~EndAtExit() { platform::endChildProcess (pid); } } endAtExit { grower };

    struct Case { const char* what; std::function<bool (const juce::File&)> change; };
    const Case cases[] = {
        { "a sparse file of 1 GiB planted at its name",
          [] (const juce::File& file)
          {
              if (! file.deleteFile())
                  return false;
              const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
              const bool grown = fd >= 0 && ::ftruncate (fd, 1024 * mebibyte) == 0;
              if (fd >= 0)
                  ::close (fd);
              return grown;
          } },
        { "the installer growing by 16 MiB at a time (up to 4 GiB, in holes)",
          [&] (const juce::File& file)
          {
              // A process of its own, so that the limit below is not its limit.
              grower = platform::startChildProcess ({ "/bin/sh", "-c",
                                                      "i=0; while [ $i -lt 256 ]; do truncate -c -s +16M \"$0\" || exit 1; i=$((i+1)); done",
                                                      file.getFullPathName() });
              return grower > 0 && vzdtest::runMessageLoopUntil ([&] { return file.getSize() > 128 * mebibyte; }, 60000);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (runToEnd (good()), AppUpdater::ready);
        const auto file = updater.getInstallerFile();
        ASSERT_TRUE (c.change (file));

        Launch l;
        {
            const FileSizeLimit bound (64 * mebibyte, SIG_IGN);
            ASSERT_TRUE (bound.set);
            l = launch();
        }
        EXPECT_FALSE (l.started);
        EXPECT_EQ (l.error, juce::String ("The download does not match the published checksum. Nothing was installed."));
        EXPECT_EQ (updater.state.load(), AppUpdater::failed);
        EXPECT_FALSE (file.exists());
    }
    EXPECT_FALSE (installer.marker.exists());
}

// The digest of the installer (of any size) stops when asked: reading ends at the next 64 KiB,
// and a stopped digest is none. Unasked, it is the file's.
TEST (AppUpdaterDigest, StopsWhenAsked)
{
    vzdtest::TempDir temp;
    const auto file = temp / "big.bin";
    juce::MemoryBlock bytes (8 << 20);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7919 % 251);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto handle = platform::FileHandle::openRegularFile (file);
    ASSERT_TRUE (handle.isOpen());

    juce::int64 covered = -1;
    EXPECT_EQ (AppUpdater::digestOf (handle, covered),
               juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString().removeCharacters (" ").toLowerCase());
    EXPECT_EQ (covered, (juce::int64) bytes.getSize());

    struct Case { int stopAtQuestion; };
    for (const auto c : { Case { 1 }, Case { 5 } })
    {
        int asked = 0;
        covered = -1;
        const auto handle2 = platform::FileHandle::openRegularFile (file);
        EXPECT_EQ (AppUpdater::digestOf (handle2, covered, [&] { return ++asked >= c.stopAtQuestion; }), "");
        EXPECT_EQ (asked, c.stopAtQuestion) << "read on after the stop";
        EXPECT_EQ (covered, -1);
    }
}

TEST (AppUpdaterNames, InstallerFileNameFromTheAddress)
{
    const auto fallback = "ORVO-RIRI-1.4.0";
    struct Case { const char* url; juce::String name; };
    const Case cases[] = {
        { "https://h.example/files/ORVO%20TAPE%20Setup%201.4.0.exe?x=1", "ORVO TAPE Setup 1.4.0.exe" },
        { "https://h.example/files/VAZI+DODU+Setup.exe", "VAZI DODU Setup.exe" },
        { "https://h.example/files/", fallback },
        { "https://h.example/files/?name=setup.exe", fallback },
        { "setup.exe", "setup.exe" },
        { "https://h.example/a%2F..%2Fb.exe", "a..b.exe" },
        { "https://h.example/%2E%2E", ".." },
        { "https://h.example/%22%23%40%2C%3B%3A%3C%3E%2A%5E%7C%3F%5C", fallback },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AppUpdater::installerFileName (c.url, fallback), c.name) << c.url;

    // The fallback is made legal too; long names are shortened.
    EXPECT_EQ (AppUpdater::installerFileName ("https://h.example/", "ORVO-RIRI-1.4/../x"), "ORVO-RIRI-1.4..x");
    EXPECT_LE (AppUpdater::installerFileName ("https://h.example/" + juce::String::repeatedString ("a", 300) + ".exe", fallback).length(), 128);

    for (auto bad : { "", ".", "..", ".hidden", " " })
        EXPECT_FALSE (AppUpdater::isUsableFileName (bad)) << bad;
    EXPECT_TRUE (AppUpdater::isUsableFileName ("Setup 1.4.0.exe"));
}

TEST (AppUpdaterInstalledCopy, AnUninstallerBesideTheExecutableMarksAnInstalledCopy)
{
    vzdtest::TempDir folder;
    const auto exe = folder / "vazidodu";
    ASSERT_TRUE (exe.replaceWithText ("x"));

    juce::String reason;
    EXPECT_FALSE (AppUpdater::isInstalledCopyAt (exe, &reason));
    EXPECT_EQ (reason, "This is the portable copy of VAZI DODU. Download the new version and replace it.");

    ASSERT_TRUE ((folder / "unins000.exe").replaceWithText ("x"));
    juce::String untouched = "unchanged";
    EXPECT_TRUE (AppUpdater::isInstalledCopyAt (exe, &untouched));
    EXPECT_EQ (untouched, "unchanged");

    // A folder of that name is no uninstaller.
    ASSERT_TRUE ((folder / "unins000.exe").deleteFile());
    ASSERT_TRUE ((folder / "unins000.exe").createDirectory());
    EXPECT_FALSE (AppUpdater::isInstalledCopyAt (exe));
}
