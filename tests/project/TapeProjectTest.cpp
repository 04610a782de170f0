/*
 * Tests how TapeProject picks tape names and file names, prepares and finds save folders, lists
 * saved tapes and starts a new tape, all inside a temporary projects folder. The fixture points
 * the "projectsFolder" setting at that folder before building the project on a two-track engine.
 * Each test then drives the project directly and checks its name, its folderInUse and the files it
 * leaves on disk.
 */
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

namespace
{
    struct ProjectFixture : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        TapeEngine engine { nullptr };
        std::unique_ptr<TapeProject> project;

        void SetUp() override
        {
            // Every folder the project makes or lists lies under the temporary folder, so tests
            // never touch the user's real projects.
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            engine.setTrackCount (2);
            project = std::make_unique<TapeProject> (engine, settings);
        }

        // Makes a folder that listProjects accepts as a tape: a "project.json" holding "{}" whose
        // modification time is set to modifiedMs, the time the listing sorts by.
        void touchProject (const juce::String& folder, juce::int64 modifiedMs)
        {
            auto json = projects.dir.getChildFile (folder).getChildFile ("project.json");
            // The parent folder must exist before replaceWithText can write the file.
            json.getParentDirectory().createDirectory();
            json.replaceWithText ("{}");
            json.setLastModificationTime (juce::Time (modifiedMs));
        }
    };
}

// A taken name can be a plain file, not only a folder. After "NEW RIRI" the numbering starts at 2,
// so no "RIRI 1" is ever offered.
TEST_F (ProjectFixture, NewTapeNamesSkipTakenEntriesAndNeverUseOne)
{
    EXPECT_EQ (project->name, "NEW RIRI");
    projects.dir.getChildFile ("NEW RIRI").replaceWithText ("a file counts too");
    EXPECT_EQ (project->makeNewTapeName(), "RIRI 2");
    projects.dir.getChildFile ("RIRI 2").createDirectory();
    EXPECT_EQ (project->makeNewTapeName(), "RIRI 3");
}

TEST_F (ProjectFixture, TapeFileNames)
{
    struct Case { const char* name; const char* file; };
    // Surrounding spaces are trimmed and characters such as ':' are dropped. A name left empty, or
    // one that is "." or "..", falls back to "NEW RIRI".
    for (auto c : { Case { "  My:Song  ", "MySong" }, Case { " :/?* ", "NEW RIRI" }, Case { "", "NEW RIRI" },
                    Case { ".", "NEW RIRI" }, Case { "..", "NEW RIRI" }, Case { "Take 5", "Take 5" } })
        EXPECT_EQ (getTapeFileName (c.name), c.file) << "'" << c.name << "'";
    // Track indexes start at 0 and file numbers start at 1: index 0 gives track1 and index 9 gives
    // track10.
    EXPECT_EQ (rawTakeFileName (0), "track1_raw.wav");
    EXPECT_EQ (fxTakeFileName (9), "track10_FX.wav");
}

TEST_F (ProjectFixture, SaveFolderOfAnotherTapeGivesAFreeNameAndANotice)
{
    projects.dir.getChildFile ("Demo").createDirectory();
    project->name = "Demo";
    juce::String notice;
    // Here prepareSaveFolder renames the tape to the first free "Demo N", creates that folder and
    // sets the notice.
    auto folder = project->prepareSaveFolder (notice);
    EXPECT_EQ (project->name, "Demo 2");
    EXPECT_EQ (folder, projects.dir.getChildFile ("Demo 2"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (notice, juce::String::fromUTF8 ("A tape named \"Demo\" already exists \xe2\x80\x94 saving as \"Demo 2\""));

    // the same tape again: its own folder, no notice
    EXPECT_EQ (project->prepareSaveFolder (notice), folder);
    // On a second call the notice is overwritten with empty text, not left as it was from the
    // first call.
    EXPECT_TRUE (notice.isEmpty());

    // renamed: the new name's folder; the old one stays
    project->name = "Other";
    // getProjectFolder follows the current name. The folder saved before is neither moved nor
    // deleted.
    EXPECT_EQ (project->getProjectFolder(), projects.dir.getChildFile ("Other"));
    EXPECT_TRUE (folder.isDirectory());
}

// JUCE's getChildFile reads a name starting with '~' as a path in the home folder: a tape named
// "~Demo" was saved into the home folder's "Demo", and a project folder "~Demo" could not be
// opened from the list.
TEST_F (ProjectFixture, ATildeStartsANameLikeAnyOtherCharacter)
{
    project->name = "~Demo";
    juce::String notice;
    const auto folder = project->prepareSaveFolder (notice);
    // The folder must be a direct child of the projects folder, not a path resolved from the home
    // folder.
    EXPECT_EQ (folder.getParentDirectory(), projects.dir);
    EXPECT_EQ (folder.getFileName(), "~Demo");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (project->getProjectFolder(), folder);

    folder.getChildFile ("project.json").replaceWithText ("{}");
    ASSERT_EQ (project->listProjects(), juce::StringArray ("~Demo"));
    // Starting a new tape first means open itself must restore the name and the folder from the
    // one opened.
    project->newTape();
    ASSERT_EQ (project->open (folder), "");
    EXPECT_EQ (project->name, "~Demo");
    EXPECT_EQ (project->getProjectFolder(), folder);
}

TEST_F (ProjectFixture, DotNamesNeverWriteIntoTheProjectsFolderOrItsParent)
{
    for (auto n : { ".", ".." })
    {
        project->name = n;
        // With folderInUse cleared, getProjectFolder has to derive the folder from the name alone.
        project->folderInUse = juce::File();
        EXPECT_EQ (project->getProjectFolder(), projects.dir.getChildFile ("NEW RIRI")) << n;
    }
}

TEST_F (ProjectFixture, UncreatableFolderGivesEmptyAndKeepsFolderInUse)
{
    // A plain file takes the place of the projects folder, so no tape folder can be created under
    // it.
    projects.dir.getChildFile ("blocker").replaceWithText ("x");
    // This is changed after the project was built, and prepareSaveFolder still follows it.
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getChildFile ("blocker").getFullPathName());
    project->name = "Song";
    juce::String notice;
    // On failure the result is an empty File and folderInUse is left as it was, empty on this new
    // project.
    EXPECT_EQ (project->prepareSaveFolder (notice), juce::File());
    EXPECT_EQ (project->folderInUse, juce::File());
}

TEST_F (ProjectFixture, ListProjectsNewestFirstThenNaturalOrder)
{
    // The two "RIRI" folders share a time, so natural order breaks the tie and 2 comes before 10.
    // "newest" goes first by time.
    touchProject ("RIRI 10", 1700000000000);
    touchProject ("RIRI 2", 1700000000000);
    touchProject ("newest", 1800000000000);
    // A folder without a json, a "project.json" that is a folder, and a dot-named folder are all
    // left out, even though ".hidden" has the newest time.
    projects.dir.getChildFile ("no json").createDirectory();
    projects.dir.getChildFile ("json is a folder/project.json").createDirectory();
    touchProject (".hidden", 1900000000000);
    EXPECT_EQ (project->listProjects(), juce::StringArray ({ "newest", "RIRI 2", "RIRI 10" }));
}

TEST_F (ProjectFixture, NewTapeErasesTakesButKeepsTheMixer)
{
    juce::AudioBuffer<float> take (1, 4800);
    take.clear();
    // One channel of 4800 samples holds a single non-zero sample, written to track 0 as its take.
    take.setSample (0, 100, 0.5f);
    engine.writeTrack (0, take);
    engine.tracks[0]->level = 0.5f;
    project->name = "Old";
    project->folderInUse = projects.dir.getChildFile ("Old");
    project->newTape();
    // The take is erased, but the fader level set above survives. The folder in use and the name
    // go back to a new tape's.
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 0);
    EXPECT_FLOAT_EQ (engine.tracks[0]->level.load(), 0.5f);
    EXPECT_EQ (project->folderInUse, juce::File());
    EXPECT_EQ (project->name, "NEW RIRI");
}
