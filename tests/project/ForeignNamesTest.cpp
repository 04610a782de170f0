// Project folders named in bytes that are not UTF-8 (a tape folder copied from an older system
// in Latin-1, or any byte run that trips a decoder): listed without the framework's directory
// reader, opened by the name the list gives, and saved, bounced and split back into that very
// folder, never into a look-alike. Every name the list gives shows as text that can be drawn.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <cmath>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace
{
    // A folder name of the test, as the system keeps it.
    struct Folder
    {
        const char* label;
        std::string bytes;
    };

    const std::vector<Folder> foreignFolders {
        { "latin-1",           "Caf\xe9" },
        { "latin-1 overlong",  "\xc0\xa0\xc1\x81 take \xe9" },   // JUCE's copy wrote past its buffer
        { "escape look-alike", "Caf\xed\xb3\xa9" },
        { "utf-8",             "Caf\xc3\xa9" },
    };

    std::string pathOf (const juce::File& folder, const std::string& name)
    {
        return folder.getFullPathName().toStdString() + "/" + name;
    }

    bool existsAsFile (const std::string& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // The names in a folder, read with the system's own listing.
    std::set<std::string> namesIn (const std::string& path)
    {
        std::set<std::string> names;
        if (DIR* dir = ::opendir (path.c_str()))
        {
            while (const auto* entry = ::readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.insert (entry->d_name);
            ::closedir (dir);
        }
        return names;
    }

    bool drawable (const juce::String& text)
    {
        const char* s = text.toRawUTF8();
        if (! juce::CharPointer_UTF8::isValidString (s, (int) std::strlen (s)))
            return false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0xd800 && c <= 0xdfff))
                return false;
        }
        return true;
    }

    struct ForeignNames : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        TapeEngine engine { nullptr };
        std::unique_ptr<TapeProject> project;

        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            engine.setTrackCount (2);
            project = std::make_unique<TapeProject> (engine, settings);
        }

        void take (int track, int n, float amp)
        {
            juce::AudioBuffer<float> b (1, n);
            for (int i = 0; i < n; ++i)
                b.setSample (0, i, amp * std::sin ((float) i * 0.02f));
            engine.writeTrack (track, b);
        }

        // Saves a one-track tape and moves its folder to the given bytes.
        void saveAs (const std::string& bytes, float amp)
        {
            project->newTape();
            project->name = "staging";
            take (0, 4800, amp);
            ASSERT_EQ (project->save ({}), "");
            ASSERT_EQ (::rename (pathOf (projects.dir, "staging").c_str(), pathOf (projects.dir, bytes).c_str()), 0);
            project->newTape();
        }

        float firstPeak (int track)
        {
            juce::AudioBuffer<float> b;
            engine.readTrack (track, b);
            return b.getNumSamples() > 0 ? b.getMagnitude (0, 0, b.getNumSamples()) : 0.0f;
        }
    };
}

TEST_F (ForeignNames, ProjectFoldersNotInUtf8AreListedOpenedAndSavedBackIntoThemselves)
{
    // each folder's take has its own level, so that an open shows which folder it read
    for (size_t i = 0; i < foreignFolders.size(); ++i)
        saveAs (foreignFolders[i].bytes, 0.1f * (float) (i + 1));

    const auto names = project->listProjects();
    ASSERT_EQ (names.size(), (int) foreignFolders.size());

    std::set<float> levelsOpened;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        ASSERT_EQ (project->open (projects.dir.getChildFile (name)), "");
        EXPECT_TRUE (drawable (project->name));
        EXPECT_FALSE (project->name.isEmpty());
        levelsOpened.insert (std::round (firstPeak (0) * 10.0f) / 10.0f);
    }
    // every folder opened, each one once
    EXPECT_EQ (levelsOpened.size(), foreignFolders.size());

    // the Latin-1 one, saved back after a second take: into that folder, and no new folder
    const auto latin1 = std::find_if (names.begin(), names.end(), [this] (const juce::String& name)
    {
        return project->open (projects.dir.getChildFile (name)).isEmpty() && std::abs (firstPeak (0) - 0.1f) < 0.01f;
    });
    ASSERT_NE (latin1, names.end());
    const auto before = namesIn (projects.dir.getFullPathName().toStdString());
    take (1, 2400, 0.5f);
    project->bounceOnSave = true;
    ASSERT_EQ (project->save ({}), "");
    EXPECT_EQ (namesIn (projects.dir.getFullPathName().toStdString()), before);
    const auto folder = pathOf (projects.dir, "Caf\xe9");
    for (auto file : { "project.json", "track1_raw.wav", "track2_raw.wav", "track2_FX.wav", "mix.wav" })
        EXPECT_TRUE (existsAsFile (folder + "/" + file)) << file;
    EXPECT_FALSE (existsAsFile (pathOf (projects.dir, "Caf\xed\xb3\xa9") + "/track2_raw.wav"));

    // opened again, it holds both takes
    project->newTape();
    ASSERT_EQ (project->open (projects.dir.getChildFile (*latin1)), "");
    EXPECT_NEAR (firstPeak (1), 0.5f, 0.01f);

    // a bounce names the folder as the list does, and writes into it
    juce::String error;
    const auto mix = project->bounce (error, {});
    ASSERT_EQ (error, "");
    EXPECT_EQ (mix, projects.dir.getChildFile (*latin1).getChildFile ("mix.wav"));
    EXPECT_TRUE (existsAsFile (folder + "/mix.wav"));

    // a track split: the stems land in the folder's SPLIT, and are named as the list names it
    ASSERT_EQ (project->splitTrack (0, {}), "");
    ASSERT_EQ (project->lastSplitFiles.size(), 4);
    for (const auto& stem : project->lastSplitFiles)
        EXPECT_TRUE (juce::File (stem).isAChildOf (projects.dir.getChildFile (*latin1).getChildFile ("SPLIT"))) << stem;
    EXPECT_EQ (namesIn (folder + "/SPLIT").size(), 5u);   // the printed FX take and its four stems
}
