#include <gtest/gtest.h>
#include "app/services/Settings.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"
#include "support/FailingReads.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
    // Every case starts without a settings file, without one set aside, and without the default
    // projects folder.
    class SettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearSettingsPlace(); }
        void TearDown() override { clearSettingsPlace(); }

        static void clearSettingsPlace()
        {
            for (const auto& entry : platform::listFolder (settingsFile().getParentDirectory()))
                if (entry.name.startsWith (settingsFile().getFileName()))
                    platform::deleteRecursively (platform::childOf (settingsFile().getParentDirectory(), entry.name));
            defaultProjects().deleteRecursively();
        }

        static juce::File settingsFile() { return Settings::makeOptions().getDefaultFile(); }
        static juce::File damagedFile() { return settingsFile().getSiblingFile ("VAZI DODU.settings.damaged"); }
        static juce::File defaultProjects() { return platform::musicFolder().getChildFile ("VAZI DODU"); }

        static void writeSettingsFile (const juce::String& text)
        {
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (settingsFile().replaceWithText (text));
        }
    };
}

TEST_F (SettingsTest, FileIsVaziDoduSettingsInTheApplicationDataFolder)
{
    Settings s;
    EXPECT_EQ (s.getUserSettings()->getFile(), platform::appDataFolder().getChildFile ("VAZI DODU.settings"));
    // the private home of the test run, never a real user's folder
    EXPECT_TRUE (s.getUserSettings()->getFile().isAChildOf (juce::File (vzdtest::privateHome())));
}

TEST_F (SettingsTest, ProjectsFolderDefaultsToVaziDoduInMusicAndIsCreated)
{
    Settings s;
    ASSERT_FALSE (defaultProjects().exists());
    const auto folder = s.getProjectsFolder();
    EXPECT_EQ (folder, defaultProjects());
    EXPECT_TRUE (folder.isDirectory());

    vzdtest::TempDir tmp;
    const auto chosen = tmp / "my tapes";
    s.getUserSettings()->setValue ("projectsFolder", chosen.getFullPathName());
    EXPECT_EQ (s.getProjectsFolder(), chosen);
    EXPECT_TRUE (chosen.isDirectory());
}

TEST_F (SettingsTest, ChangeIsStoredWhenDestroyedBeforeTheSaveDelay)
{
    {
        Settings s;
        EXPECT_TRUE (s.getPdc());
        s.getUserSettings()->setValue ("pdc", false);
        s.getUserSettings()->setValue ("bufferSize", 256);
        EXPECT_FALSE (settingsFile().existsAsFile());   // 3000 ms have not passed
    }
    ASSERT_TRUE (settingsFile().existsAsFile());
    Settings again;
    EXPECT_FALSE (again.getPdc());
    EXPECT_EQ (again.getBufferSize(), 256);
}

// Once a change is written, nothing of the settings is left to wake the program: JUCE's own
// save timer of the file (whose save writes nothing here) went on firing every 3 s for as long as
// the program ran when the change was written before its first turn, as SETUP writes its choices.
TEST_F (SettingsTest, AChangeWrittenLeavesNoTimerRunning)
{
    Settings s;
    auto* file = s.getUserSettings();
    // the file's timer is a private base of JUCE's class: reached by the cast C++ allows for it
    auto* filesTimer = (juce::Timer*) file;
    file->setValue ("pdc", false);
    ASSERT_TRUE (s.saveIfNeeded());
    ASSERT_TRUE (settingsFile().loadFileAsString().contains ("pdc"));
    ASSERT_TRUE (vzdtest::deliverPostedMessages());   // the change message
    EXPECT_FALSE (filesTimer->isTimerRunning()) << "JUCE's save timer runs on with nothing to save";
}

TEST_F (SettingsTest, WeakReferencesBecomeNullWhenDestroyed)
{
    auto s = std::make_unique<Settings>();
    juce::WeakReference<Settings> ref (s.get());
    EXPECT_EQ (ref.get(), s.get());
    s.reset();
    EXPECT_EQ (ref.get(), nullptr);
}

TEST_F (SettingsTest, BrokenOrWronglyTypedFileGivesDefaultsAndIsRewritten)
{
    const char* files[] = {
        "this is not XML <<<",
        "",
        "<?xml version=\"1.0\"?>\n<SOMETHING_ELSE><VALUE name=\"pdc\" val=\"0\"/></SOMETHING_ELSE>",
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"pdc\" val=\"maybe\"/>"
        "<VALUE name=\"bufferSize\" val=\"12abc\"/><VALUE name=\"projectsFolder\" val=\"\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"pdc\" val=\"\"/>"
        "<VALUE name=\"bufferSize\" val=\"99999999999\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"bufferSize\" val=\"-\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"bufferSize\" val=\"2-56\"/></PROPERTIES>",
    };
    for (auto* text : files)
    {
        SCOPED_TRACE (text);
        writeSettingsFile (text);
        {
            Settings s;
            EXPECT_TRUE (s.getPdc());
            EXPECT_EQ (s.getBufferSize(), 0);
            EXPECT_EQ (s.getInt ("bufferSize", 7), 7);   // the default, not a number read from junk
            EXPECT_EQ (s.getProjectsFolder(), defaultProjects());
            s.getUserSettings()->setValue ("bufferSize", 512);
        }
        auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        Settings again;
        EXPECT_EQ (again.getBufferSize(), 512);
        EXPECT_TRUE (again.getPdc());
    }
}

TEST_F (SettingsTest, OutsideTextNeverReachesJucesReaderAndReadableSettingsStay)
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const auto install = [] (const juce::File& from)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (from.copyFileTo (settingsFile()));
    };

    // Readable documents keep their settings; what JUCE's reader cannot take is gone from the
    // file before JUCE reads it (a processing instruction between two texts made it spin for
    // ever, also when a value held one and was read again at the next save).
    install (inputs.getChildFile ("settings-pi-between-texts.settings"));
    {
        Settings s;
        EXPECT_FALSE (s.getPdc());
        EXPECT_EQ (s.getBufferSize(), 256);
    }
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("<?x?>"));
    EXPECT_FALSE (damagedFile().exists());

    install (inputs.getChildFile ("settings-markup-values.settings"));
    {
        Settings s;
        EXPECT_FALSE (s.getPdc());
        EXPECT_EQ (s.getUserSettings()->getValue ("audioDevice"), "<x>tu</x>");
        EXPECT_FALSE (s.getUserSettings()->containsKey ("junk"));   // "<chain>&#x1" is no XML
        s.getUserSettings()->setValue ("bufferSize", 128);
    }   // saved here, every value read again as XML by JUCE
    {
        Settings again;
        EXPECT_EQ (again.getBufferSize(), 128);
        EXPECT_EQ (again.getUserSettings()->getValue ("audioDevice"), "<x>tu</x>");
    }

    // Unreadable files give the defaults and are kept beside, byte for byte.
    const auto deepText = juce::String::repeatedString ("<a>", 300000);
    const juce::MemoryBlock deep (deepText.toRawUTF8(), deepText.getNumBytesAsUTF8());
    vzdtest::TempDir tmp;
    const auto deepFile = tmp / "deep.settings";
    ASSERT_TRUE (deepFile.replaceWithData (deep.getData(), deep.getSize()));
    for (const auto& from : { inputs.getChildFile ("settings-malformed-utf8.settings"),
                              inputs.getChildFile ("settings-unterminated-char-ref.settings"),
                              deepFile })
    {
        SCOPED_TRACE (from.getFileName());
        install (from);
        {
            Settings s;
            EXPECT_TRUE (s.getPdc());
            EXPECT_EQ (s.getProjectsFolder(), defaultProjects());
        }
        juce::MemoryBlock kept, original;
        ASSERT_TRUE (damagedFile().loadFileAsData (kept));
        ASSERT_TRUE (from.loadFileAsData (original));
        EXPECT_EQ (kept, original);
        damagedFile().deleteFile();   // (one set aside before stays, and the next goes beside it)
    }
}

TEST_F (SettingsTest, AFileWrittenByTheProgramIsLeftAsItIs)
{
    {
        Settings s;
        s.getUserSettings()->setValue ("pdc", false);
        s.getUserSettings()->setValue ("projectsFolder", juce::String::fromUTF8 ("/home/caf\xc3\xa9/<tapes> & \"more\""));
        auto device = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        device->setAttribute ("deviceType", "JACK");
        s.getUserSettings()->setValue ("audioDevice", device.get());
    }
    juce::MemoryBlock before, after;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    const auto written = settingsFile().getLastModificationTime();
    {
        Settings s;
        EXPECT_FALSE (s.getPdc());
        EXPECT_EQ (s.getUserSettings()->getValue ("projectsFolder"), juce::String::fromUTF8 ("/home/caf\xc3\xa9/<tapes> & \"more\""));
        EXPECT_TRUE (s.getUserSettings()->getXmlValue ("audioDevice")->hasTagName ("DEVICESETUP"));
    }
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (settingsFile().getLastModificationTime(), written);
    EXPECT_FALSE (damagedFile().exists());
}

// The settings file keeps its permissions when the program writes it. A write-protected one is
// not written: a change stays unsaved, and a file that would have to be written anew before
// JUCE may read it stays byte for byte, its settings used as they read.
TEST_F (SettingsTest, AWriteProtectedFileIsNeverWrittenAndNeverLost)
{
    const auto modeOf = [] { struct stat st {}; ::stat (settingsFile().getFullPathName().toRawUTF8(), &st); return st.st_mode & 07777; };
    {
        Settings s;
        s.getUserSettings()->setValue ("bufferSize", 256);
    }
    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
    {
        Settings s;
        s.getUserSettings()->setValue ("bufferSize", 512);
        EXPECT_TRUE (s.saveIfNeeded());
    }
    EXPECT_EQ (modeOf(), 0600u);

    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0400), 0);
    juce::MemoryBlock before, after;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    {
        Settings s;
        EXPECT_EQ (s.getBufferSize(), 512);
        s.getUserSettings()->setValue ("bufferSize", 1024);
        EXPECT_FALSE (s.saveIfNeeded());
    }
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (modeOf(), 0400u);
    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);

    // outside text JUCE's reader must not see
    const juce::File markup (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted/settings-markup-values.settings");
    ASSERT_TRUE (settingsFile().deleteFile() && markup.copyFileTo (settingsFile()));
    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0400), 0);
    {
        Settings s;
        EXPECT_FALSE (s.getPdc());
        EXPECT_EQ (s.getUserSettings()->getValue ("audioDevice"), "<x>tu</x>");
        EXPECT_FALSE (s.getUserSettings()->containsKey ("junk"));
        s.getUserSettings()->setValue ("bufferSize", 128);
        EXPECT_FALSE (s.saveIfNeeded());
    }
    juce::MemoryBlock kept, original;
    ASSERT_TRUE (settingsFile().loadFileAsData (kept));
    ASSERT_TRUE (markup.loadFileAsData (original));
    EXPECT_EQ (kept, original);
    EXPECT_EQ (modeOf(), 0400u);
    EXPECT_FALSE (damagedFile().exists());
    ::chmod (settingsFile().getFullPathName().toRawUTF8(), 0600);
}

// A change that cannot be written is said, with why, to whoever tells the user: once in the
// settings' life, at the first failed write, or as soon as someone is there to hear it. The file
// stays as it was, and the change stays waiting.
TEST_F (SettingsTest, ChangesThatCannotBeWrittenAreSaidOnceWithWhy)
{
    const auto path = settingsFile().getFullPathName();
    struct rlimit before {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
    struct Case
    {
        const char* name;
        std::function<void()> block, unblock;
        const char* why;
    };
    const Case cases[] = {
        { "a write-protected file", [&] { ::chmod (path.toRawUTF8(), 0400); }, [&] { ::chmod (path.toRawUTF8(), 0600); },
          "VAZI DODU.settings is write-protected" },
        { "a folder at its name", [] { settingsFile().deleteFile(); settingsFile().createDirectory(); },
          [] { settingsFile().deleteRecursively(); }, "a folder stands at the place of VAZI DODU.settings" },
        { "a file-size limit", [&]
          {
              auto limit = before;
              limit.rlim_cur = 16;   // below the smallest settings file
              ::setrlimit (RLIMIT_FSIZE, &limit);
          },
          [&] { ::setrlimit (RLIMIT_FSIZE, &before); }, "the file-size limit" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            Settings s;
            s.getUserSettings()->setValue ("bufferSize", 256);
        }
        juce::MemoryBlock kept;
        ASSERT_TRUE (settingsFile().loadFileAsData (kept));

        juce::StringArray said, saidLate;
        {
            Settings s, late;
            s.setNotKeptHandler ([&said] (const juce::String& text) { said.add (text); });
            c.block();
            s.getUserSettings()->setValue ("pdc", false);
            EXPECT_FALSE (s.saveIfNeeded());
            s.getUserSettings()->setValue ("bufferSize", 512);
            EXPECT_FALSE (s.saveIfNeeded());
            EXPECT_TRUE (s.getUserSettings()->needsToBeSaved());

            late.getUserSettings()->setValue ("pdc", false);
            EXPECT_FALSE (late.saveIfNeeded());
            late.setNotKeptHandler ([&saidLate] (const juce::String& text) { saidLate.add (text); });
            c.unblock();
            s.setNotKeptHandler (nullptr);
            late.setNotKeptHandler (nullptr);
            if (juce::String (c.name) != "a folder at its name")
            {
                juce::MemoryBlock now;
                ASSERT_TRUE (settingsFile().loadFileAsData (now));
                EXPECT_EQ (now, kept);
            }
        }
        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("\n");
        EXPECT_TRUE (said[0].startsWith ("Settings could not be kept")) << said[0];
        EXPECT_TRUE (said[0].contains (c.why)) << said[0];
        EXPECT_EQ (saidLate, said);
        settingsFile().deleteRecursively();
    }
}

// A settings file that cannot be read is set aside under the first ".damaged" name at which
// nothing stands: whatever already stands beside it (a copy set aside before, a user's file or
// folder of that name, a link) stays as it is, and so does what a link points at.
TEST_F (SettingsTest, ADamagedFileIsSetAsideWithoutTouchingWhatStandsBesideIt)
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const auto damagedSource = inputs.getChildFile ("settings-malformed-utf8.settings");
    const auto folder = settingsFile().getParentDirectory();
    vzdtest::TempDir elsewhere;
    const auto second = settingsFile().getSiblingFile ("VAZI DODU.settings.damaged-2");
    struct Case { const char* what; std::function<bool()> arrange; };
    const Case cases[] = {
        { "a file", [&] { return damagedFile().replaceWithText ("kept before\n", false, false, "\n"); } },
        { "a folder with a file in it", [&] { return damagedFile().createDirectory() && damagedFile().getChildFile ("mine.txt").replaceWithText ("mine\n", false, false, "\n"); } },
        { "a link to a file elsewhere", [&] { return (elsewhere / "target.txt").replaceWithText ("target\n", false, false, "\n")
                                                  && (elsewhere / "target.txt").createSymbolicLink (damagedFile(), true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (c.arrange());
        ASSERT_TRUE (damagedSource.copyFileTo (settingsFile()));
        const auto besideBefore = vzdtest::folderContents (folder);
        const auto elsewhereBefore = vzdtest::folderContents (elsewhere.dir);
        {
            Settings s;
            EXPECT_TRUE (s.getPdc());
        }
        auto besideAfter = vzdtest::folderContents (folder);
        juce::MemoryBlock kept, original;
        EXPECT_TRUE (second.loadFileAsData (kept));
        ASSERT_TRUE (damagedSource.loadFileAsData (original));
        EXPECT_EQ (kept, original);
        for (auto* name : { "VAZI DODU.settings", "VAZI DODU.settings.damaged-2" })
            besideAfter.erase (name);
        auto expected = besideBefore;
        expected.erase ("VAZI DODU.settings");
        EXPECT_EQ (vzdtest::contentDifferences (expected, besideAfter), "");
        EXPECT_EQ (vzdtest::contentDifferences (elsewhereBefore, vzdtest::folderContents (elsewhere.dir)), "");
        platform::deleteRecursively (damagedFile());
        platform::deleteRecursively (second);
        settingsFile().deleteFile();
    }
}

namespace
{
    // Every entry under the folder (links not followed) with its kind, mode and bytes or target.
    std::map<std::string, std::string> entriesUnder (const juce::File& folder)
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> all;
        const fs::path top (folder.getFullPathName().toStdString());
        std::error_code error;
        for (fs::recursive_directory_iterator it (top, error), end; ! error && it != end; it.increment (error))
        {
            struct stat info {};
            if (::lstat (it->path().c_str(), &info) != 0)
                continue;
            auto& what = all[it->path().lexically_relative (top).string()];
            what = std::to_string (info.st_mode & 07777) + " ";
            if (S_ISLNK (info.st_mode))
                what += "link to " + fs::read_symlink (it->path(), error).string();
            else if (S_ISDIR (info.st_mode))
                what += "folder";
            else
                what += "file " + juce::File (it->path().string()).loadFileAsString().toStdString();
        }
        return all;
    }
}

// What stands at the settings file's place when the settings start: what is left on disk, byte
// for byte, which settings are used, and the one line said (at the start, or at the first save
// that fails; a second save says nothing more). Nothing is ever deleted: what cannot be moved
// aside, or cannot be read, stays as it is and the defaults are used; a file that reads is used,
// written or not.
TEST_F (SettingsTest, WhatStandsAtTheFilesPlaceIsUsedOrKeptAndNeverDeleted)
{
    const auto folder = settingsFile().getParentDirectory();
    vzdtest::TempDir elsewhere;
    const auto chmod = [] (const juce::File& f, mode_t mode) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), mode), 0); };
    const auto programFile = [] { Settings s; s.getUserSettings()->setValue ("bufferSize", 256); };
    const auto aFolder = [] { ASSERT_TRUE (settingsFile().getChildFile ("mine.txt").create()); };
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const auto writeProtected = "Settings could not be kept" + dash + "VAZI DODU.settings is write-protected. "
                                "Changes last until VAZI DODU closes.";
    const auto left = [&] (const juce::String& what)
    {
        return "Settings could not be kept" + dash + what + "; it stays as it is in " + folder.getFullPathName()
             + ", and the defaults are used. Changes last until VAZI DODU closes.";
    };

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool movedAside;        // what stood at the name is at ".damaged" now; else all stays
        int bufferSize;         // the setting used (0: the default)
        juce::String said;      // empty: nothing
        bool saidAtStart;
        bool readsFail = false; // every read of a file fails (a failing disk)
        bool secondReadingFails = false;   // a file reads once, then fails (a mount that drops)
    };
    const Case cases[] = {
        { "a file the program wrote", programFile, false, 256, {}, false },
        { "that file write-protected", [&] { programFile(); chmod (settingsFile(), 0400); }, false, 256, writeProtected, false },
        { "a file written by hand, write-protected", [&]
          {
              writeSettingsFile ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"bufferSize\"  val=\"256\"/>\n</PROPERTIES>\n");
              chmod (settingsFile(), 0400);
          }, false, 256, writeProtected, true },
        { "a damaged file", [&] { writeSettingsFile ("this is not XML <<<"); }, true, 0, {}, false },
        { "a folder, every .damaged name taken", [&]
          {
              aFolder();
              for (int n = 1; n < 100; ++n)
                  ASSERT_TRUE (settingsFile().getSiblingFile ("VAZI DODU.settings.damaged" + (n == 1 ? juce::String() : "-" + juce::String (n)))
                                   .replaceWithText ("kept " + juce::String (n)));
          }, false, 0, left ("a folder stands at the place of VAZI DODU.settings and cannot be moved aside"), true },
        { "a folder, .damaged free", aFolder, true, 0, {}, false },
        { "a link to a file the program wrote", [&]
          {
              programFile();
              ASSERT_TRUE (settingsFile().moveFileTo (elsewhere / "real.settings"));
              ASSERT_TRUE ((elsewhere / "real.settings").createSymbolicLink (settingsFile(), false));
          }, false, 256, {}, false },
        { "a link to nothing (a disk not mounted)", [&]
          {
              ASSERT_TRUE ((elsewhere / "gone/real.settings").createSymbolicLink (settingsFile(), false));
          }, false, 0, left ("VAZI DODU.settings is a link to nothing"), true },
        { "a file on a failing disk", programFile, false, 0, left ("VAZI DODU.settings can't be read (Input/output error)"), true, true },
        { "a file the program wrote, on a mount that drops once it was read", programFile, false, 256, {}, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.createDirectory());
        c.arrange();
        const auto before = entriesUnder (folder);
        const auto elsewhereBefore = entriesUnder (elsewhere.dir);

        std::unique_ptr<Settings> s;
        if (c.readsFail)
        {
            ASSERT_TRUE (vzdtest::runWithReadsFailingPast (0, [&] { s = std::make_unique<Settings>(); }));
        }
        else if (c.secondReadingFails)
        {
            ASSERT_TRUE (vzdtest::runWithPlainReadsFailing ([&] { s = std::make_unique<Settings>(); }));
        }
        else
        {
            s = std::make_unique<Settings>();
        }
        juce::StringArray said;
        s->setNotKeptHandler ([&said] (const juce::String& text) { said.add (text); });
        EXPECT_EQ (said.joinIntoString ("\n"), c.saidAtStart ? c.said : juce::String());
        EXPECT_EQ (s->getBufferSize(), c.bufferSize);

        auto expected = before;
        if (c.movedAside)
        {
            expected.clear();
            for (const auto& [name, what] : before)
                if (name.rfind ("VAZI DODU.settings", 0) == 0)
                    expected["VAZI DODU.settings.damaged" + name.substr (18)] = what;
                else
                    expected[name] = what;
        }
        const auto afterStart = entriesUnder (folder);
        EXPECT_EQ (afterStart, expected);

        s->getUserSettings()->setValue ("pdc", false);
        s->saveIfNeeded();
        s->getUserSettings()->setValue ("bufferSize", 512);
        s->saveIfNeeded();
        s.reset();
        EXPECT_EQ (said.joinIntoString ("\n"), c.said);
        if (c.said.isNotEmpty())
        {
            EXPECT_EQ (entriesUnder (folder), afterStart);   // never written
        }
        EXPECT_EQ (entriesUnder (elsewhere.dir), elsewhereBefore);

        clearSettingsPlace();
        platform::deleteRecursively (elsewhere.dir);
        ASSERT_TRUE (elsewhere.dir.createDirectory());
    }
}
