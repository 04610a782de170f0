#include "update/UpdateState.h"
#include "update/UpdateFeed.h"

#include "app/services/UntrustedText.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"
#include "support/FailingReads.h"
#include "support/LockHolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

using namespace otupdate;

namespace
{
    // Points the updates folder at a fresh temporary folder for one test.
    struct UpdateStateFiles : ::testing::Test
    {
        void SetUp() override    { setenv ("ORVOTECH_UPDATE_DIR", dir.dir.getFullPathName().toRawUTF8(), 1); }
        void TearDown() override { unsetenv ("ORVOTECH_UPDATE_DIR"); }

        juce::var parse (const juce::File& file)
        {
            juce::var v;
            EXPECT_EQ (untrusted::readJsonFile (file, v), juce::String()) << file.getFullPathName();
            return v;
        }

        vzdtest::TempDir dir;
    };

    juce::File hammerProgram()
    {
        return juce::File (VAZIDODU_BINARY_DIR).getChildFile ("tests/update_state_hammer");
    }
}

TEST_F (UpdateStateFiles, FolderFromOverrideOrApplicationData)
{
    EXPECT_EQ (getUpdatesFolder(), dir.dir);
    EXPECT_EQ (getStateFile(), dir / "state.json");
    EXPECT_EQ (getFeedCacheFile(), dir / "feed.json");

    const auto nested = dir / "a/b/c";
    setenv ("ORVOTECH_UPDATE_DIR", ("  " + nested.getFullPathName() + " ").toRawUTF8(), 1);
    EXPECT_EQ (getUpdatesFolder(), nested);
    EXPECT_TRUE (nested.isDirectory());

    // A relative path is ignored: the user's application-data folder + Orvotech/Updates.
    const auto standard = juce::File (juce::String (std::getenv ("XDG_CONFIG_HOME"))).getChildFile ("Orvotech/Updates");
    for (const auto* value : { "relative/updates", "", "   " })
    {
        setenv ("ORVOTECH_UPDATE_DIR", value, 1);
        EXPECT_EQ (getUpdatesFolder(), standard) << value;
    }
    EXPECT_TRUE (standard.isDirectory());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative/updates").exists());
}

// A folder named by bytes that are not UTF-8 is ignored as a relative one is: the framework's
// files read such a path as characters (and wrote past the text made of it).
TEST_F (UpdateStateFiles, AFolderThatIsNotUtf8IsIgnored)
{
    const auto standard = platform::userAppDataFolder().getChildFile ("Orvotech/Updates");
    const auto base = dir.dir.getFullPathName().toStdString();
    for (const auto& value : { base + "/\xf0" + std::string (67, 'A'), base + "/\xe0" + std::string (67, 'A'),
                               base + "/Caf\xe9", base + "/\x80" })
    {
        ::setenv ("ORVOTECH_UPDATE_DIR", value.c_str(), 1);
        EXPECT_EQ (getUpdatesFolder(), standard) << juce::String::toHexString (value.data(), (int) value.size());
    }
    EXPECT_TRUE (std::filesystem::is_empty (base));   // nothing made there
}

TEST_F (UpdateStateFiles, FilesAboveTwoMegabytesReadAsNothing)
{
    const juce::String head = R"({"enabled": false})";
    auto padded = [&] (int total) { return head + juce::String::repeatedString (" ", total - head.length()); };

    getStateFile().replaceWithText (padded ((int) maxStateFileBytes));
    ASSERT_EQ (getStateFile().getSize(), maxStateFileBytes);
    EXPECT_FALSE (isAutoCheckEnabled());

    getStateFile().replaceWithText (padded ((int) maxStateFileBytes + 1));
    EXPECT_TRUE (isAutoCheckEnabled());
    EXPECT_TRUE (readJsonFile (getStateFile()).isVoid());

    // Malformed text, another JSON type, a folder and a missing file read as nothing too.
    getStateFile().replaceWithText (R"({"enabled": false)");
    EXPECT_TRUE (readJsonFile (getStateFile()).isVoid());
    EXPECT_TRUE (isAutoCheckEnabled());
    getStateFile().replaceWithText ("[false]");
    EXPECT_TRUE (readState().isObject());
    EXPECT_TRUE (isAutoCheckEnabled());
    EXPECT_TRUE (readJsonFile (dir.dir).isVoid());
    EXPECT_TRUE (readJsonFile (dir / "missing.json").isVoid());
    EXPECT_TRUE (readJsonFile ({}).isVoid());
    EXPECT_TRUE (readFeedCache().isVoid());
}

TEST_F (UpdateStateFiles, RewriteKeepsUnknownMembersAndEndsLinesWithCrLf)
{
    getStateFile().replaceWithText (R"({"enabled": true, "mine": {"keep": [1, 2]}, "skipped": "not an object",
                                       "snoozed": {"other": {"version": "9", "until": 1}}})");
    setAutoCheckEnabled (false);
    skipVersion ("vazidodu-desktop", "1.4.0");

    const auto state = parse (getStateFile());
    EXPECT_EQ (state["enabled"], juce::var (false));
    EXPECT_EQ (state["mine"]["keep"].size(), 2);
    EXPECT_EQ (state["skipped"]["vazidodu-desktop"].toString(), "1.4.0");
    EXPECT_EQ (state["snoozed"]["other"]["version"].toString(), "9");
    EXPECT_FALSE (isAutoCheckEnabled());

    juce::MemoryBlock raw;
    ASSERT_TRUE (getStateFile().loadFileAsData (raw));
    const auto* bytes = static_cast<const char*> (raw.getData());
    int lineFeeds = 0;
    for (size_t i = 0; i < raw.getSize(); ++i)
        if (bytes[i] == '\n')
        {
            ++lineFeeds;
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
            EXPECT_FALSE (i > 1 && bytes[i - 2] == '\r') << "doubled carriage return at byte " << i;
        }
    EXPECT_GT (lineFeeds, 3);

    // No temporary file is left beside it (only its lock).
    EXPECT_EQ (dir.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_TRUE (getStateLock().getLockFile().existsAsFile());
    EXPECT_EQ (dir.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);

    setAutoCheckEnabled (true);
    EXPECT_TRUE (isAutoCheckEnabled());
}

TEST_F (UpdateStateFiles, SkippingHidesThatVersionAndOlderOnes)
{
    EXPECT_FALSE (isSkipped ("vazidodu-desktop", "1.4.0"));
    skipVersion ("vazidodu-desktop", "1.4.0");
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.4.0"));
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "v1.4"));
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.3.9"));
    EXPECT_FALSE (isSkipped ("vazidodu-desktop", "1.4.1"));
    EXPECT_FALSE (isSkipped ("other-product", "1.0"));
    EXPECT_FALSE (isSkipped ("", "1.0"));

    skipVersion ("other-product", "2.0");
    skipVersion ("vazidodu-desktop", "1.5");
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.4.1"));
    EXPECT_TRUE (isSkipped ("other-product", "2.0"));
}

TEST_F (UpdateStateFiles, SnoozeCoversItsVersionUntilItsTime)
{
    const auto before = juce::Time::currentTimeMillis();
    snooze ("vazidodu-desktop", "1.4.0", 3);
    const auto after = juce::Time::currentTimeMillis();

    const auto until = toInt64 (readState()["snoozed"]["vazidodu-desktop"]["until"]);
    EXPECT_GE (until, before + 259200000);
    EXPECT_LE (until, after + 259200000);
    EXPECT_TRUE (isSnoozed ("vazidodu-desktop", "1.4.0"));
    EXPECT_TRUE (isSnoozed ("vazidodu-desktop", "1.3.0"));
    EXPECT_FALSE (isSnoozed ("vazidodu-desktop", "1.4.1"));
    EXPECT_FALSE (isSnoozed ("other-product", "1.4.0"));

    // Negative days count as none: snoozed until now, which is already over.
    snoozeUntil ("other-product", "5.0", 4102444800000);
    const auto before2 = juce::Time::currentTimeMillis();
    snooze ("vazidodu-desktop", "1.4.0", -2);
    const auto after2 = juce::Time::currentTimeMillis();
    const auto until2 = toInt64 (readState()["snoozed"]["vazidodu-desktop"]["until"]);
    EXPECT_GE (until2, before2);
    EXPECT_LE (until2, after2);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return ! isSnoozed ("vazidodu-desktop", "1.4.0"); }, 2000));

    // The other product's snooze stayed; a time in the past snoozes nothing.
    EXPECT_TRUE (isSnoozed ("other-product", "5.0"));
    snoozeUntil ("other-product", "5.0", 1000);
    EXPECT_FALSE (isSnoozed ("other-product", "5.0"));
}

TEST_F (UpdateStateFiles, FailedWriteLeavesTheEarlierFile)
{
    skipVersion ("vazidodu-desktop", "1.4.0");
    const auto before = getStateFile().loadFileAsString();

    // A second process whose file-size limit cuts the rewrite short part-way.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { hammerProgram().getFullPathName(), "oversize", "200000" }, 0));
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << "the cut-short write was reported as success";

    EXPECT_EQ (getStateFile().loadFileAsString(), before);
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.4.0"));
    EXPECT_EQ (dir.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);

    // A target in a folder that cannot be written to at all (it is a file) fails the same way.
    EXPECT_FALSE (writeJsonFile (getStateFile().getChildFile ("x.json"), juce::var (1)));
    EXPECT_EQ (getStateFile().loadFileAsString(), before);
}

// The two processes run as from two sessions of the same user, one naming a runtime folder of
// its own and one naming none: the lock they share is the one beside the state file.
TEST_F (UpdateStateFiles, TwoProcessesAndTwoThreadsLoseNoChoice)
{
    constexpr int count = 60;
    vzdtest::TempDir runtime;
    juce::OwnedArray<juce::ChildProcess> children;
    for (const auto& [tag, environment] : { std::pair { "procA", juce::StringArray { "XDG_RUNTIME_DIR=" + runtime.dir.getFullPathName() } },
                                            std::pair { "procB", juce::StringArray { "-u", "XDG_RUNTIME_DIR" } } })
    {
        auto* child = children.add (new juce::ChildProcess());
        juce::StringArray command { "/usr/bin/env" };
        command.addArray (environment);
        command.addArray ({ hammerProgram().getFullPathName(), "hammer", tag, juce::String (count) });
        ASSERT_TRUE (child->start (command, 0));
    }

    std::vector<std::thread> threads;
    for (const auto* tag : { "threadA", "threadB" })
        threads.emplace_back ([tag]
        {
            for (int i = 0; i < count; ++i)
            {
                skipVersion (juce::String (tag) + "-skip-" + juce::String (i), "1." + juce::String (i));
                snoozeUntil (juce::String (tag) + "-snooze-" + juce::String (i), "2." + juce::String (i), 4102444800000);
                EXPECT_TRUE (readState().isObject());
            }
        });
    for (auto& t : threads)
        t.join();
    for (auto* child : children)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (120000));
        EXPECT_EQ (child->getExitCode(), 0u);
    }

    const auto state = readState();
    const auto* skipped = state["skipped"].getDynamicObject();
    const auto* snoozed = state["snoozed"].getDynamicObject();
    ASSERT_NE (skipped, nullptr);
    ASSERT_NE (snoozed, nullptr);
    EXPECT_EQ (skipped->getProperties().size(), 4 * count);
    EXPECT_EQ (snoozed->getProperties().size(), 4 * count);
    for (const auto* tag : { "procA", "procB", "threadA", "threadB" })
        for (int i = 0; i < count; ++i)
        {
            const auto n = juce::String (i);
            EXPECT_TRUE (isSkipped (juce::String (tag) + "-skip-" + n, "1." + n)) << tag << " " << i;
            EXPECT_TRUE (isSnoozed (juce::String (tag) + "-snooze-" + n, "2." + n)) << tag << " " << i;
        }
}

TEST_F (UpdateStateFiles, ChoicesForAThousandProductsReadBackAndSurviveTheNextChange)
{
    // What the program writes once the user has skipped 1,100 different products.
    auto* skipped = new juce::DynamicObject();
    for (int i = 0; i < 1100; ++i)
        skipped->setProperty ("product-" + juce::String (i), "1." + juce::String (i));
    auto* state = new juce::DynamicObject();
    state->setProperty ("enabled", false);
    state->setProperty ("skipped", juce::var (skipped));
    ASSERT_TRUE (writeJsonFile (getStateFile(), juce::var (state)));

    EXPECT_FALSE (isAutoCheckEnabled());
    EXPECT_TRUE (isSkipped ("product-1099", "1.1099"));

    // A change rewrites the file: everything else stays.
    snooze ("vazidodu-desktop", "1.4.0", 1);
    EXPECT_FALSE (isAutoCheckEnabled());
    EXPECT_TRUE (isSnoozed ("vazidodu-desktop", "1.4.0"));
    const auto after = readState();
    const auto* kept = after["skipped"].getDynamicObject();
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getProperties().size(), 1100);
    EXPECT_TRUE (isSkipped ("product-0", "1.0"));
}

TEST_F (UpdateStateFiles, AnUnreadableFileIsKeptBesideBeforeAChangeIsWritten)
{
    // each under the first ".damaged" name at which nothing stands: one kept before stays, and so
    // does a user's folder of such a name with what is in it
    const juce::String asideNames[] = { "state.json.damaged", "state.json.damaged-2", "state.json.damaged-4" };
    ASSERT_TRUE ((dir / "state.json.damaged-3").createDirectory());
    ASSERT_TRUE ((dir / "state.json.damaged-3/mine.txt").replaceWithText ("mine\n", false, false, "\n"));
    const std::string cases[] = {
        R"({"enabled": false, "skipped": {"vazidodu-desktop": "1.4.0")",   // cut short
        "[false]",                                                          // not an object
        R"({"enabled": false})" + std::string ((size_t) maxStateFileBytes, ' '),   // too large
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& bytes = cases[i];
        SCOPED_TRACE (bytes.substr (0, 40));
        ASSERT_TRUE (getStateFile().replaceWithData (bytes.data(), bytes.size()));
        EXPECT_TRUE (isAutoCheckEnabled());   // reads as nothing

        setAutoCheckEnabled (false);
        for (size_t k = 0; k <= i; ++k)
        {
            juce::MemoryBlock aside;
            EXPECT_TRUE ((dir / asideNames[k]).loadFileAsData (aside)) << asideNames[k];
            EXPECT_EQ (aside.toString().toStdString(), cases[k]);
        }
        EXPECT_EQ ((dir / "state.json.damaged-3/mine.txt").loadFileAsString(), "mine\n");
        EXPECT_FALSE (isAutoCheckEnabled());
        EXPECT_EQ (parse (getStateFile())["enabled"], juce::var (false));
    }

    // A file that reads is rewritten in place, and the ones kept beside are left alone.
    skipVersion ("vazidodu-desktop", "1.4.0");
    EXPECT_TRUE ((dir / asideNames[0]).existsAsFile());
    EXPECT_EQ (dir.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);   // with the lock
}

// A file that cannot be read where it stands (a link to a disk not mounted, a failing disk) is
// not damaged: a change is not written over it, nothing is set aside, and it stays as it is.
TEST_F (UpdateStateFiles, AFileThatCannotBeReadWhereItStandsIsNeitherSetAsideNorWrittenOver)
{
    vzdtest::TempDir disk;
    struct Case { const char* what; std::function<void()> arrange; bool readsFail; };
    const Case cases[] = {
        { "a link to a disk not mounted",
          [&] { ASSERT_TRUE ((disk / "not mounted/state.json").createSymbolicLink (getStateFile(), false)); }, false },
        { "a file on a failing disk", [&] { ASSERT_TRUE (setAutoCheckEnabled (true)); }, true },
    };
    // every entry of the state file's names, with its link target or bytes
    const auto entries = [this]
    {
        std::map<juce::String, juce::String> all;
        for (const auto& entry : platform::listFolder (dir.dir))
            if (entry.name.startsWith ("state.json"))
            {
                const auto file = dir / entry.name;
                all[entry.name] = file.isSymbolicLink() ? "link to " + file.getLinkedTarget().getFullPathName()
                                                        : file.loadFileAsString();
            }
        return all;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto before = entries();
        Stored stored;
        if (c.readsFail)
        {
            ASSERT_TRUE (vzdtest::runWithReadsFailingPast (0, [&] { stored = setAutoCheckEnabled (false); }));
        }
        else
        {
            stored = setAutoCheckEnabled (false);
        }
        EXPECT_EQ (stored.outcome, Stored::notWritten);
        EXPECT_EQ (entries(), before);
        for (const auto& [name, what] : entries())
            platform::deleteRecursively (dir / name);
    }
}

TEST_F (UpdateStateFiles, AChangeThatWouldNotReadBackIsNotWritten)
{
    // Ten bytes short of the size the files are read up to: one more choice takes it past.
    juce::var state (new juce::DynamicObject());
    state.getDynamicObject()->setProperty ("enabled", false);
    const auto writeWithPadding = [&] (int padding)
    {
        state.getDynamicObject()->setProperty ("mine", juce::String::repeatedString ("x", padding));
        return writeJsonFile (getStateFile(), state);
    };
    ASSERT_TRUE (writeWithPadding (1000));
    const auto overhead = (int) getStateFile().getSize() - 1000;
    ASSERT_TRUE (writeWithPadding ((int) maxStateFileBytes - overhead - 10));
    ASSERT_EQ (getStateFile().getSize(), maxStateFileBytes - 10);
    const auto before = getStateFile().loadFileAsString();
    ASSERT_FALSE (isAutoCheckEnabled());

    skipVersion ("vazidodu-desktop", "1.4.0");
    EXPECT_EQ (getStateFile().loadFileAsString(), before);
    EXPECT_FALSE (isAutoCheckEnabled());
    EXPECT_FALSE (isSkipped ("vazidodu-desktop", "1.4.0"));
    EXPECT_FALSE ((dir / "state.json.damaged").exists());
}

TEST_F (UpdateStateFiles, AsManyProductsAsTheFilesHoldAndNoMore)
{
    // Names in the file: the three top-level ones and one per product.
    auto* skipped = new juce::DynamicObject();
    for (int i = 0; i < maxStateFileNames - 3; ++i)
        skipped->setProperty ("p" + juce::String (i), "1.0");
    auto* state = new juce::DynamicObject();
    state->setProperty ("enabled", false);
    state->setProperty ("skipped", juce::var (skipped));
    state->setProperty ("snoozed", juce::var (new juce::DynamicObject()));
    ASSERT_TRUE (writeJsonFile (getStateFile(), juce::var (state)));
    EXPECT_TRUE (isSkipped ("p0", "1.0"));
    const auto before = getStateFile().loadFileAsString();

    // One product more is not stored; nothing already stored is lost.
    EXPECT_FALSE (skipVersion ("one-more", "1.0"));
    EXPECT_EQ (getStateFile().loadFileAsString(), before);
    EXPECT_FALSE (isAutoCheckEnabled());
    EXPECT_TRUE (skipVersion ("p1", "2.0"));   // a product already named
    EXPECT_TRUE (isSkipped ("p1", "2.0"));
}

TEST_F (UpdateStateFiles, TheLockLivesBesideTheStateFileAndNothingIsWrittenWithoutIt)
{
    vzdtest::TempDir runtime;
    vzdtest::ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName());

    // Beside state.json, whatever runtime folder the session names (two sessions of one user
    // reach the same state file, so they must find the same lock).
    for (const auto& value : { std::optional<std::string> (runtime.dir.getFullPathName().toStdString()),
                               std::optional<std::string> (), std::optional<std::string> ("relative/run") })
    {
        runtimeFolder.set (value);
        EXPECT_EQ (getStateLock().getLockFile(), dir / "OrvotechUpdatesState.lock") << value.value_or ("(none)");
    }
    runtimeFolder.set (runtime.dir.getFullPathName().toStdString());

    setAutoCheckEnabled (false);
    const auto before = getStateFile().loadFileAsString();

    // The lock cannot be taken across processes (a link stands at its name): no change is
    // written, reading goes on.
    const auto lockFile = getStateLock().getLockFile();
    ASSERT_TRUE (lockFile.deleteFile());
    ASSERT_EQ (::symlink ((runtime / "elsewhere").getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()), 0);
    skipVersion ("vazidodu-desktop", "1.4.0");
    setAutoCheckEnabled (true);
    snooze ("vazidodu-desktop", "1.4.0", 3);
    EXPECT_EQ (getStateFile().loadFileAsString(), before);
    EXPECT_FALSE (isAutoCheckEnabled());
    EXPECT_FALSE ((runtime / "elsewhere").exists());

    // Once it can be taken again, changes are written.
    ASSERT_TRUE (lockFile.deleteFile());
    setAutoCheckEnabled (true);
    EXPECT_TRUE (isAutoCheckEnabled());
}

// Another process holds the state lock (another copy of the program writing its choices, or one
// that hangs while it holds it): the message thread never waits for it. A change made there is
// not written and says that the lock was busy, while the other process still holds it; a read
// goes ahead without the lock. Other threads wait, unless asked to stop meanwhile, and write
// once the lock is free; on the message thread too a change is kept once the other process has
// let go.
TEST_F (UpdateStateFiles, TheMessageThreadNeverWaitsForAnotherProcessHoldingTheLock)
{
    vzdtest::TempDir runtime;
    // a runtime folder of this test's own, which the state lock does not follow
    const vzdtest::ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName());

    ASSERT_TRUE (setAutoCheckEnabled (false));
    const auto before = getStateFile().loadFileAsString();
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());   // this test runs on the message thread

    vzdtest::LockHolder holder (getStateLock().getLockFile());
    ASSERT_TRUE (holder.waitUntilHeld (60000));

    struct Change { const char* what; std::function<Stored()> make; };
    const Change changes[] = {
        { "skip", [] { return skipVersion ("vazidodu-desktop", "1.4.0"); } },
        { "snooze until", [] { return snoozeUntil ("vazidodu-desktop", "1.4.0", 4102444800000); } },
        { "snooze for days", [] { return snooze ("vazidodu-desktop", "1.4.0", 3); } },
        { "automatic checks", [] { return setAutoCheckEnabled (true); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        const auto stored = c.make();
        EXPECT_FALSE (stored);
        EXPECT_EQ (stored.outcome, Stored::lockBusy);
        EXPECT_EQ (choiceNotKeptMessage (stored, "state.json"),
                   juce::String::fromUTF8 ("Could not keep this choice now \xe2\x80\x94 state.json is in use; try again."));
    }
    EXPECT_TRUE (holder.isHeld()) << "the answers came only once the other process had let go";
    EXPECT_EQ (getStateFile().loadFileAsString(), before);
    EXPECT_FALSE (isAutoCheckEnabled());   // read without the lock
    EXPECT_FALSE (isSkipped ("vazidodu-desktop", "1.4.0"));
    EXPECT_EQ (choiceNotKeptMessage ({}, "state.json"), choiceNotKeptMessage ("state.json"));

    // A thread of the program asked to stop while it waits (the update check, as the program
    // quits) stops waiting and writes nothing.
    struct Writer : juce::Thread
    {
        Writer() : juce::Thread ("state writer") {}
        void run() override { outcome = skipVersion ("vazidodu-desktop", "1.4.0").outcome; }
        std::atomic<int> outcome { -1 };
    } stopped;
    ASSERT_TRUE (stopped.startThread());
    stopped.signalThreadShouldExit();
    ASSERT_TRUE (stopped.waitForThreadToExit (60000));
    EXPECT_EQ (stopped.outcome.load(), (int) Stored::lockBusy);

    // Any other thread waits for the lock, holding nothing meanwhile: the message thread still
    // hears at once that it is busy.
    std::atomic<bool> written { false };
    std::thread writer ([&] { written = (bool) skipVersion ("vazidodu-desktop", "1.4.0"); });
    EXPECT_EQ (setAutoCheckEnabled (true).outcome, Stored::lockBusy);
    EXPECT_FALSE (written.load());
    EXPECT_EQ (getStateFile().loadFileAsString(), before);

    holder.release();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return written.load(); }, 60000));
    writer.join();
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.4.0"));
    EXPECT_TRUE (setAutoCheckEnabled (true));
    EXPECT_TRUE (isAutoCheckEnabled());
    EXPECT_TRUE (isSkipped ("vazidodu-desktop", "1.4.0"));

}
