// The deck's whole-tape handlers on the private display, answered as a person would: NEW and
// its question, the OPEN menu and JUCE's own chooser, damaged and foreign folders, BOUNCE and
// SHARE (with a stand-in "xdg-open" that logs what it is asked to show), renaming the tape, and
// the stem split from the SPLIT menu with Escape.
#include "DeckTestFixture.h"

#include "host/KnownVst3.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "support/DesktopStub.h"
#include "support/LaterRun.h"

#include <cstdlib>
#include <functional>
#include <unistd.h>

using deckui::utf8;

namespace
{
    const auto dash = utf8 (" \xe2\x80\x94 ");
    const auto dot = utf8 ("  \xc2\xb7  ");
    const auto ellipsis = utf8 ("\xe2\x80\xa6");

    juce::StringArray texts (const std::vector<deckui::MenuEntry>& items)
    {
        juce::StringArray result;
        for (auto& item : items)
            result.add (item.header ? "# " + item.text : item.text + (item.enabled ? "" : " [off]") + (item.ticked ? " [ticked]" : ""));
        return result;
    }

    juce::String joined (const std::vector<deckui::MenuEntry>& items)
    {
        return texts (items).joinIntoString (" | ");
    }

    juce::String joined (const juce::StringArray& expected)
    {
        return expected.joinIntoString (" | ");
    }

    // Runs action once, from inside the message loop, as soon as a stem split is running.
    struct WhileSplitting : juce::Timer
    {
        WhileSplitting (TapeProject& p, std::function<void()> a) : project (p), action (std::move (a)) { startTimer (1); }
        void timerCallback() override
        {
            if (! project.splitRunning.load())
                return;
            stopTimer();
            action();
        }
        TapeProject& project;
        std::function<void()> action;
    };
}

TEST_F (DeckWindowFixture, NewTapeAsksOnlyWhenATakeWouldBeLost)
{
    auto& keys = *deck->reelPanel;
    keys.newKey.triggerClick();
    ASSERT_TRUE (waitForLine ("New tape")) << line();
    EXPECT_TRUE (deckui::noAlertShowing());
    EXPECT_EQ (line(), "New tape" + dot + "NEW RIRI");

    record (0, 1.0);
    keys.newKey.triggerClick();
    auto* question = deckui::waitForAlert ("New tape?");
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (question->getDescription().replaceCharacter ('\n', ' ').contains ("This clears every track. Unsaved takes are lost."));
    ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));
    EXPECT_GT (track (0).recordedLength.load(), 0);

    keys.newKey.triggerClick();
    question = deckui::waitForAlert ("New tape?");
    ASSERT_NE (question, nullptr);
    engine.play();   // the tape may run by the time the answer comes
    ASSERT_TRUE (deckui::pressButton (*question, "NEW RIRI"));
    EXPECT_EQ (track (0).recordedLength.load(), 0);
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (line(), "New tape" + dot + "NEW RIRI");

    // Once a tape of that name is saved, the next new tape takes the next free name; the saved
    // tape loses nothing, so nothing is asked.
    record (0, 1.0);
    ASSERT_TRUE (deck->impl->save());
    keys.newKey.triggerClick();
    ASSERT_TRUE (waitForLine ("New tape" + dot + "RIRI 2")) << line();
    EXPECT_TRUE (deckui::noAlertShowing());
    EXPECT_EQ (line(), "New tape" + dot + "RIRI 2");
    EXPECT_EQ (header().nameKey.getText(), "RIRI 2");
}

TEST_F (DeckWindowFixture, OpenMenuListsTheSavedTapesNewestFirstAndOpensOne)
{
    auto& openKey = deck->reelPanel->openKey;
    EXPECT_EQ (joined (showMenu (openKey)),
               joined ({ "# PROJECTS IN ~/MUSIC/VAZI DODU", "No saved projects yet" + dash + "SAVE prints the first one [off]", "Browse" + ellipsis }));
    deckui::dismissMenu();

    // Two saved tapes: "alpha" with track 1, then "Beta" with tracks 1 and 2.
    record (0, 1.0);
    project->name = "alpha";
    ASSERT_TRUE (deck->impl->save());
    record (1, 2.0);
    project->name = "Beta";
    ASSERT_TRUE (deck->impl->save());
    project->getProjectsFolder().getChildFile ("alpha/project.json")
        .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    // A folder whose name differs from the tape's only in case is not the tape.
    project->name = "ALPHA";

    EXPECT_EQ (joined (showMenu (openKey)), joined ({ "# PROJECTS IN ~/MUSIC/VAZI DODU", "Beta", "alpha", "Browse" + ellipsis }));
    deckui::dismissMenu();
    project->name = "Beta";
    EXPECT_EQ (texts (showMenu (openKey))[1], "Beta [ticked]");

    // With a change SAVE would keep (a fader moved since "Beta" was saved), opening asks first;
    // CANCEL keeps the tape.
    track (1).level = 0.5f;
    ASSERT_TRUE (deckui::pressNow ("alpha"));
    auto* question = deckui::waitForAlert ("Open alpha?");
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (question->getDescription().replaceCharacter ('\n', ' ').contains ("The current tape is replaced. Unsaved takes are lost."));
    ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));
    EXPECT_GT (track (1).recordedLength.load(), 0);

    ASSERT_TRUE (choose (openKey, "alpha"));
    question = deckui::waitForAlert ("Open alpha?");
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (deckui::pressButton (*question, "OPEN"));
    EXPECT_EQ (line(), "Opened" + dot + "alpha");
    EXPECT_EQ (project->name, "alpha");
    EXPECT_EQ (track (0).recordedLength.load(), 48000);
    EXPECT_EQ (track (1).recordedLength.load(), 0);
    EXPECT_EQ (header().nameKey.getText(), "ALPHA");

    // With no take anywhere it opens at once.
    deck->impl->clearTape();
    ASSERT_TRUE (choose (openKey, "Beta"));
    EXPECT_TRUE (deckui::noAlertShowing());
    EXPECT_EQ (line(), "Opened" + dot + "Beta");
    EXPECT_EQ (track (1).recordedLength.load(), 96000);
}

// What OPEN could not load is named on the status line by the open: a take (here a link to a disk
// that is not mounted) and a plug-in of a chain that is no longer among the scanned ones. The
// deck's own "Opened" line took its place at once: the line never told which take was left out,
// and a tape whose every take loaded opened with "Opened" alone, its chain's slot shown as NOT
// LOADED only inside the VST BOX. The line stays now, and a SAVE keeps what was left out.
TEST_F (DeckWindowFixture, OpenLeavesTheLineThatNamesWhatItCouldNotLoad)
{
    engine.onStatus = deckStatus;   // the engine's notices on the line, as in the program
    const juce::File nowhere ("/nonexistent-disk/take.wav");
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& folder)> leaveOut;   // after the tape is saved
        juce::String named, kept;                                 // on the line
        int firstTake;                                            // the samples track 1 opens with
        std::function<void (const juce::File& folder)> afterSave;
        const char* snapshot;
    };
    const Case cases[] {
        { "linked",
          [&] (const juce::File& folder)
          {
              const auto raw = folder.getChildFile ("track1_raw.wav");
              ASSERT_TRUE (raw.deleteFile());
              ASSERT_TRUE (nowhere.createSymbolicLink (raw, false));
          },
          "track 1 (track1_raw.wav is a link to nothing)", "those takes stay on disk and saving keeps them.", 0,
          [&] (const juce::File& folder)
          {
              const auto raw = folder.getChildFile ("track1_raw.wav");
              EXPECT_TRUE (platform::entryStands (raw));
              EXPECT_EQ (raw.getLinkedTarget(), nowhere);
          },
          "deck-opened-take-left-out.png" },
        { "plugged",
          [&] (const juce::File&) { host.getKnownPlugins().clear(); },   // no longer among the scanned ones
          "ZamComp on track 1 (not among the scanned plug-ins)", "those plug-ins stay in the tape and saving keeps them.", 48000,
          [&] (const juce::File&)
          {
              EXPECT_EQ (track (0).chain->getNumSlots(), 1);
              EXPECT_EQ (track (0).chain->getInstance (0), nullptr);
          },
          "deck-opened-plugin-not-made.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        deck->impl->clearTape();
        host.getKnownPlugins().clear();
        ASSERT_EQ (track (0).chain->load (vzdtest::addKnownVst3 (host, "ZamComp")), "");
        record (0, 1.0);
        record (1, 0.5);
        project->name = c.name;
        ASSERT_TRUE (deck->impl->save());
        const auto folder = project->getProjectFolder();
        ASSERT_NO_FATAL_FAILURE (c.leaveOut (folder));
        deck->impl->clearTape();
        deck->saveBar->clearMessage();

        ASSERT_TRUE (choose (deck->reelPanel->openKey, c.name));
        ASSERT_TRUE (waitForLine ("Opened")) << line();
        EXPECT_EQ (line(), "Opened \"" + juce::String (c.name) + "\", but couldn't load " + c.named + dash + c.kept);
        EXPECT_EQ (track (0).recordedLength.load(), c.firstTake);
        EXPECT_EQ (track (1).recordedLength.load(), 24000);
        deckui::writeSnapshot (*deck, c.snapshot);

        ASSERT_TRUE (deck->impl->save());
        c.afterSave (folder);
    }
}

// A save cut short left its new take's file in the tape's folder: the OPEN of a later run clears
// it away and names it on the line, and that line stays (the deck's own "Opened" line took its
// place at once); a SAVE that clears one away names it on its line too.
TEST_F (DeckWindowFixture, OpenAndSaveNameTheLeftoversTheyClearedAway)
{
    engine.onStatus = deckStatus;   // the engine's notices on the line, as in the program
    record (0, 1.0);
    project->name = "cut";
    ASSERT_TRUE (deck->impl->save());
    const auto folder = project->getProjectFolder();
    const auto leaveTemporary = [&] (const char* target)
    {
        platform::FileReplacement replacement (folder.getChildFile (target));
        EXPECT_TRUE (replacement.writeAndFinish ("half a take", 11));
        replacement.keepTemporaryFile();
        return replacement.getTemporaryFile().getFileName();
    };
    const auto cleared = [] (const juce::String& name) { return "cleared away 1 temporary file a SAVE cut short had left: " + name; };

    auto left = leaveTemporary ("track1_raw.wav");
    deck->impl->clearTape();
    {
        vzdtest::LaterRun later;
        ASSERT_TRUE (choose (deck->reelPanel->openKey, "cut"));
        ASSERT_TRUE (waitForLine ("Opened")) << line();
    }
    EXPECT_EQ (line(), "Opened \"cut\"" + dash + cleared (left) + ".");
    EXPECT_FALSE (folder.getChildFile (left).exists());
    EXPECT_EQ (track (0).recordedLength.load(), 48000);

    left = leaveTemporary ("mix.wav");
    {
        vzdtest::LaterRun later;
        ASSERT_TRUE (deck->impl->save());
    }
    EXPECT_EQ (line(), "Saved" + dot + "~/Music/VAZI DODU/cut" + dot + cleared (left));
    EXPECT_FALSE (folder.getChildFile (left).exists());
}

// A tape folder copied from an older system, named in Latin-1: the menu shows it with the
// replacement character for the byte it cannot decode, opens it, and the tape saves and shares
// back into that very folder. The control characters of its document's texts never reach the
// screen. OPEN's "Browse" reaches it too: a double-click opens the folder in the chooser (it did
// nothing: the chooser looked for the bytes of the name's text form), and its project.json is
// chosen by a click.
TEST_F (DeckWindowFixture, OpenMenuShowsAndOpensAFolderNamedInLatin1)
{
    vzdtest::DesktopStub desktop;
    record (0, 1.0);
    project->name = "staging";
    ASSERT_TRUE (deck->impl->save());
    const auto projects = project->getProjectsFolder();
    {
        // the track's name with control characters, as a document edited elsewhere may hold it
        const auto json = projects.getChildFile ("staging/project.json");
        auto document = juce::JSON::parse (json.loadFileAsString());
        document["tracks"][0].getDynamicObject()->setProperty ("name", utf8 ("Vo\x1c" "x\x07"));
        ASSERT_TRUE (json.replaceWithText (juce::JSON::toString (document)));
    }
    const auto latin1 = projects.getFullPathName().toStdString() + "/Caf\xe9";
    ASSERT_EQ (::rename (projects.getChildFile ("staging").getFullPathName().toRawUTF8(), latin1.c_str()), 0);
    deck->impl->clearTape();

    const auto shown = utf8 ("Caf\xef\xbf\xbd");
    auto& openKey = deck->reelPanel->openKey;
    EXPECT_EQ (joined (showMenu (openKey)), joined ({ "# PROJECTS IN ~/MUSIC/VAZI DODU", shown, "Browse" + ellipsis }));
    {
        auto& desktopWindows = juce::Desktop::getInstance();
        for (int i = desktopWindows.getNumComponents(); --i >= 0;)
            if (auto* c = desktopWindows.getComponent (i); c->isVisible() && c->getAccessibilityHandler() != nullptr
                                                            && c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
            {
                deckui::writeSnapshot (*c, "deck-open-menu-latin1.png");
                break;
            }
    }
    ASSERT_TRUE (deckui::pressNow (shown));
    EXPECT_EQ (line(), "Opened" + dot + shown);
    EXPECT_EQ (project->name, shown);
    EXPECT_EQ (header().nameKey.getText(), shown.toUpperCase());
    EXPECT_EQ (track (0).name, "Vox");
    EXPECT_EQ (track (0).recordedLength.load(), 48000);
    deckui::writeSnapshot (*deck, "deck-opened-latin1.png");

    // saved back into the Latin-1 folder: no folder of the shown name appears
    record (1, 0.5);
    ASSERT_TRUE (deck->impl->save());
    EXPECT_EQ (line(), "Saved" + dot + "~/Music/VAZI DODU/" + shown);
    EXPECT_EQ (::access ((latin1 + "/track2_raw.wav").c_str(), F_OK), 0);
    EXPECT_FALSE (projects.getChildFile (shown).exists());

    // SHARE hands the file manager the folder's own bytes
    deck->reelPanel->shareKey.triggerClick();
    ASSERT_TRUE (waitForLine ("Bounced"));
    EXPECT_EQ (line(), "Bounced" + dot + "~/Music/VAZI DODU/" + shown + "/mix.wav");
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    ASSERT_EQ (desktop.calls()[0].args.size(), 1);
    EXPECT_EQ (platform::bytesOfName (desktop.calls()[0].args[0]), latin1);

    if (juce::FileChooser::isPlatformDialogAvailable())
        return;   // the rest drives JUCE's own chooser
    deck->impl->clearTape();
    const auto folder = juce::File (platform::nameFromBytes (latin1.data(), latin1.size()));
    ASSERT_TRUE (choose (openKey, "Browse"));
    ASSERT_TRUE (deckui::chooseByClicks (projects, folder.getChildFile ("project.json"), "deck-browse-latin1.png"));
    ASSERT_TRUE (waitForLine ("Opened"));
    EXPECT_EQ (line(), "Opened" + dot + shown);
    EXPECT_EQ (track (1).recordedLength.load(), 24000);
}

// Saved tapes named in any script are listed as they are written, and so drawn: the menu's
// items pass through the same text repair as every caption (its test draws each item), and the
// picture shows them. A folder whose name is not UTF-8 shows its replacement character.
TEST_F (DeckWindowFixture, OpenMenuListsNamesInEveryScriptAsTheyAreSaved)
{
    record (0, 0.2);
    const juce::StringArray typed { utf8 ("D\xc3\xa9mo \xc3\xa9t\xc3\xa9 AC/DC"), utf8 ("A\xc3\xb1o nuevo"),
                                    utf8 ("\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c"),
                                    utf8 ("\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97 1"),
                                    utf8 ("\xd7\xa9\xd7\x99\xd7\xa8") };
    juce::StringArray expected;
    for (const auto& name : typed)
    {
        // as the rename dialog keeps it: "AC/DC" loses its slash
        project->name = juce::File::createLegalFileName (name);
        ASSERT_TRUE (deck->impl->save()) << name;
        EXPECT_EQ (line(), "Saved" + dot + "~/Music/VAZI DODU/" + project->name);
        expected.add (project->name);
    }
    EXPECT_EQ (expected[0], utf8 ("D\xc3\xa9mo \xc3\xa9t\xc3\xa9 ACDC"));
    const auto projects = project->getProjectsFolder();
    const auto latin1 = projects.getFullPathName().toStdString() + "/Caf\xe9";
    ASSERT_EQ (::rename (projects.getChildFile (expected[0]).getFullPathName().toRawUTF8(), latin1.c_str()), 0);
    project->name = expected[0];
    ASSERT_TRUE (deck->impl->save());   // and the first name saved anew
    expected.add (utf8 ("Caf\xef\xbf\xbd"));

    const auto items = showMenu (deck->reelPanel->openKey);
    juce::StringArray listed;
    for (size_t i = 1; i + 1 < items.size(); ++i)
        listed.add (items[i].text);
    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (joined (listed), joined (expected));
    auto& desktopWindows = juce::Desktop::getInstance();
    for (int i = desktopWindows.getNumComponents(); --i >= 0;)
        if (auto* c = desktopWindows.getComponent (i); c->isVisible() && c->getAccessibilityHandler() != nullptr
                                                        && c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
        {
            deckui::writeSnapshot (*c, "deck-open-menu-names.png");
            break;
        }
    deckui::dismissMenu();
}

TEST_F (DeckWindowFixture, BrowseOpensAProjectFolderAndRefusesOthers)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; these steps drive JUCE's own chooser";

    record (0, 1.5);
    project->name = "gamma";
    ASSERT_TRUE (deck->impl->save());
    deck->impl->clearTape();

    // "project.json" itself stands for its folder.
    const auto folder = project->getProjectsFolder().getChildFile ("gamma");
    ASSERT_TRUE (choose (deck->reelPanel->openKey, "Browse"));
    ASSERT_TRUE (deckui::chooseFile (folder.getChildFile ("project.json"), "Open a VAZI DODU project folder"));
    ASSERT_TRUE (waitForLine ("Opened"));
    EXPECT_EQ (line(), "Opened" + dot + "gamma");
    EXPECT_EQ (track (0).recordedLength.load(), 72000);

    // A folder without "project.json" is named as such and nothing is asked or opened.
    vzdtest::TempDir elsewhere;
    const auto notes = elsewhere / "notes";
    notes.getChildFile ("readme.txt").create();
    deck->impl->browseForProject();
    ASSERT_TRUE (deckui::chooseFile (notes.getChildFile ("readme.txt")));
    auto* refusal = deckui::waitForAlert ("Not a VAZI DODU project");
    ASSERT_NE (refusal, nullptr);
    EXPECT_TRUE (refusal->getDescription().replaceCharacter ('\n', ' ').contains ("notes has no project.json."));
    ASSERT_TRUE (deckui::pressButton (*refusal, "OK"));
    EXPECT_EQ (project->name, "gamma");

    // A folder whose project.json is a link to a disk that is not mounted has one: the open is
    // tried, and says what stands there (it was "has no project.json").
    const auto lost = elsewhere / "lost";
    lost.getChildFile ("readme.txt").create();
    ASSERT_TRUE ((elsewhere / "not mounted").getChildFile ("project.json").createSymbolicLink (lost.getChildFile ("project.json"), false));
    deck->impl->browseForProject();
    ASSERT_TRUE (deckui::chooseFile (lost.getChildFile ("readme.txt")));
    auto* unreadable = deckui::waitForAlert ("Couldn't open lost");
    ASSERT_NE (unreadable, nullptr);
    EXPECT_TRUE (unreadable->getDescription().replaceCharacter ('\n', ' ').contains ("project.json is a link to nothing"))
        << unreadable->getDescription();
    deckui::writeSnapshot (*unreadable, "deck-open-unreadable-project-json.png");
    ASSERT_TRUE (deckui::pressButton (*unreadable, "OK"));
    EXPECT_EQ (project->name, "gamma");

    // A damaged project is refused and the tape stays as it was.
    const auto broken = project->getProjectsFolder().getChildFile ("broken");
    broken.createDirectory();
    broken.getChildFile ("project.json").replaceWithText ("{ \"app\": ");
    deck->impl->clearTape();
    record (2, 1.0);
    ASSERT_TRUE (choose (deck->reelPanel->openKey, "broken"));
    auto* question = deckui::waitForAlert ("Open broken?");
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (deckui::pressButton (*question, "OPEN"));
    auto* failure = deckui::waitForAlert ("Couldn't open broken");
    ASSERT_NE (failure, nullptr);
    EXPECT_TRUE (failure->getDescription().replaceCharacter ('\n', ' ').contains ("project.json is damaged")) << failure->getDescription();
    ASSERT_TRUE (deckui::pressButton (*failure, "OK"));
    EXPECT_EQ (track (2).recordedLength.load(), 48000);
    EXPECT_NE (project->name, "broken");
}

TEST_F (DeckWindowFixture, BounceAndShareWriteTheMixAndShowItWithoutAShell)
{
    vzdtest::DesktopStub desktop;
    vzdtest::TempDir cwd;
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    column().bounceChip.triggerClick();
    ASSERT_TRUE (waitForLine ("Nothing recorded yet")) << line();
    EXPECT_EQ (line(), "Nothing recorded yet" + dash + "ARM a track and hit REC");
    EXPECT_TRUE (deck->saveBar->messageIsError);

    // BOUNCE stops the tape, writes mix.wav and says where; nothing is revealed.
    record (0, 2.0);
    engine.play();
    column().bounceChip.triggerClick();
    ASSERT_TRUE (waitForLine ("Bounced"));
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (line(), "Bounced" + dot + "~/Music/VAZI DODU/NEW RIRI/mix.wav");
    EXPECT_TRUE (project->getProjectFolder().getChildFile ("mix.wav").existsAsFile());
    vzdtest::pumpMessages (200);
    EXPECT_TRUE (desktop.calls().empty());

    // SHARE of a tape named like shell code: the folder reaches the file manager as one
    // argument, and nothing runs.
    project->name = "$(touch x)";
    deck->saveBar->clearMessage();
    deck->reelPanel->shareKey.triggerClick();
    ASSERT_TRUE (waitForLine ("Bounced"));
    const auto mix = project->getProjectFolder().getChildFile ("mix.wav");
    EXPECT_EQ (line(), "Bounced" + dot + "~/Music/VAZI DODU/$(touch x)/mix.wav");
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray (mix.getParentDirectory().getFullPathName()));
    EXPECT_FALSE ((cwd / "x").exists());
    EXPECT_FALSE (mix.getSiblingFile ("x").exists());

    // Without a handler on PATH the mix is still bounced, and the line says why it does not
    // show; so does the reveal after a split.
    {
        vzdtest::TempDir emptyBin;
        const juce::String path (std::getenv ("PATH"));
        ::setenv ("PATH", emptyBin.dir.getFullPathName().toRawUTF8(), 1);
        project->name = "no handler";
        deck->reelPanel->shareKey.triggerClick();
        const auto folder = "~/Music/VAZI DODU/no handler";
        EXPECT_TRUE (waitForLine ("Could not open")) << line();
        EXPECT_EQ (line(), "Could not open " + juce::String (folder) + dash + "no program to open it is installed (xdg-open).");
        EXPECT_TRUE (deck->saveBar->messageIsError);
        EXPECT_TRUE (project->getProjectFolder().getChildFile ("mix.wav").existsAsFile());
        deck->saveBar->clearMessage();
        deck->impl->onSplitResult (-1, {});
        EXPECT_EQ (line(), "Could not open " + juce::String (folder) + dash + "no program to open it is installed (xdg-open).");
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }
    vzdtest::pumpMessages (200);
    ASSERT_EQ (desktop.calls().size(), 1u);

    // A mix that cannot be written: the box names the key, and no progress line is left.
    vzdtest::TempDir blocked;
    (blocked / "file").create();
    settings.getUserSettings()->setValue ("projectsFolder", (blocked / "file").getChildFile ("tapes").getFullPathName());
    project->name = "nowhere";
    deck->reelPanel->shareKey.triggerClick();
    auto* failure = deckui::waitForAlert ("SHARE failed");
    ASSERT_NE (failure, nullptr);
    EXPECT_TRUE (deck->saveBar->message.isEmpty()) << deck->saveBar->message;
    ASSERT_TRUE (deckui::pressButton (*failure, "OK"));
    column().bounceChip.triggerClick();
    failure = deckui::waitForAlert ("BOUNCE failed");
    ASSERT_NE (failure, nullptr);
    ASSERT_TRUE (deckui::pressButton (*failure, "OK"));
    EXPECT_EQ (desktop.calls().size(), 1u);

    previousCwd.setAsCurrentWorkingDirectory();
}

// SHARE hands the folder to a handler it never waits for. One that finds no program to show it
// says so on the line once it has ended, in the words of a missing handler, and so does the
// reveal after a split; one that takes its time (or hangs) leaves the deck working meanwhile
// and, once it has shown the folder, says nothing more. No handler is left behind.
TEST_F (DeckWindowFixture, ShareSaysWhenNothingCouldShowTheMixAndNeverWaitsForTheHandler)
{
    record (0, 1.0);
    project->name = "shared";
    const juce::String folder ("~/Music/VAZI DODU/shared");
    const auto nothing = "Could not open " + folder + dash + "no program to open it is installed (xdg-open).";
    {
        vzdtest::DesktopStub noProgram (3);
        deck->reelPanel->shareKey.triggerClick();
        ASSERT_TRUE (waitForLine ("Could not open", 30000)) << line();
        EXPECT_EQ (line(), nothing);
        EXPECT_TRUE (deck->saveBar->messageIsError);
        EXPECT_TRUE (project->getProjectFolder().getChildFile ("mix.wav").existsAsFile());
        deckui::writeSnapshot (*deck, "deck-share-nothing-could-open.png");

        deck->saveBar->clearMessage();
        deck->impl->onSplitResult (-1, {});
        ASSERT_TRUE (waitForLine ("Could not open", 30000)) << line();
        EXPECT_EQ (line(), nothing);
        EXPECT_TRUE (noProgram.waitUntilAllEnded (120000));
    }
    {
        vzdtest::DesktopStub slow (0, true);
        deck->saveBar->clearMessage();
        deck->reelPanel->shareKey.triggerClick();
        ASSERT_TRUE (waitForLine ("Bounced"));
        ASSERT_TRUE (slow.waitForCalls (1, 120000));
        const auto handler = slow.calls()[0].pid;
        EXPECT_TRUE (vzdtest::DesktopStub::processExists (handler));
        // the handler runs on, and the deck works: SAVE writes the tape
        ASSERT_TRUE (deck->impl->save());
        EXPECT_EQ (line(), "Saved" + dot + folder);
        EXPECT_TRUE (vzdtest::DesktopStub::processExists (handler));

        slow.release();
        ASSERT_TRUE (slow.waitUntilAllEnded (120000));
        EXPECT_EQ (line(), "Saved" + dot + folder);
        EXPECT_FALSE (deck->saveBar->messageIsError);
    }
}

TEST_F (DeckWindowFixture, RenameKeepsLegalNamesAndRefusesEmptyOnes)
{
    const auto rename = [this] (const juce::String& typed, const juce::String& button = "RENAME")
    {
        deck->saveBar->clearMessage();
        header().nameKey.triggerClick();
        vzdtest::runMessageLoopUntil ([this] { return deck->impl->textDialog != nullptr; }, 20000);
        auto* dialog = deck->impl->textDialog.get();
        if (dialog == nullptr)
            return false;
        EXPECT_TRUE (dialog->getDescription().contains ("SAVE prints this tape into ~/Music/VAZI DODU/<name>"));
        dialog->getTextEditor ("name")->setText (typed);
        deckui::pressButton (*dialog, button);
        return vzdtest::runMessageLoopUntil ([this] { return deck->impl->textDialog == nullptr; }, 20000);
    };

    ASSERT_TRUE (rename ("  My:Song?  "));
    EXPECT_EQ (project->name, "MySong");
    EXPECT_EQ (line(), "Project renamed" + dash + "SAVE writes to ~/Music/VAZI DODU/MySong");
    EXPECT_EQ (header().nameKey.getText(), "MYSONG");

    ASSERT_TRUE (rename (juce::String::repeatedString ("abcde", 10)));
    EXPECT_EQ (project->name, juce::String::repeatedString ("abcde", 8));

    // Names that would leave the tape nowhere of its own change nothing and say nothing:
    // empty, only dots and spaces (the projects folder or its parent), or the same name.
    const auto before = project->name;
    for (auto typed : juce::StringArray { "", "   ", ".", "..", " . . ", "...", before })
    {
        ASSERT_TRUE (rename (typed));
        EXPECT_EQ (project->name, before) << typed;
        EXPECT_TRUE (deck->saveBar->message.isEmpty()) << typed;
    }

    ASSERT_TRUE (rename ("other", "CANCEL"));
    EXPECT_EQ (project->name, before);

    // A dotted name that is a name is kept.
    ASSERT_TRUE (rename (".hidden take."));
    EXPECT_EQ (project->name, ".hidden take.");
}

TEST_F (DeckWindowFixture, SplitMenuSplitsATrackOrTheMixAndEscapeCancels)
{
    vzdtest::DesktopStub desktop;
    auto& splitChip = column().splitChip;

    splitChip.triggerClick();
    ASSERT_TRUE (waitForLine ("Nothing to split yet")) << line();
    deckui::deliverModalResult();
    EXPECT_EQ (line(), "Nothing to split yet" + dash + "ARM a track and hit REC");
    EXPECT_TRUE (deckui::openMenu().empty());

    // Only track 3 recorded: the mix and that track are offered.
    record (2, 3.0);
    engine.play();
    const auto items = showMenu (splitChip);
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (joined (items),
               joined ({ "# SPLIT NEW RIRI INTO STEMS", utf8 ("DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR [off]"), "Mix (bounce first)", "Track 3   IN 3" }));
    EXPECT_FALSE (deckui::pressNow ("DRUMS"));   // the stems line cannot be chosen
    ASSERT_TRUE (deckui::pressNow ("Track 3"));
    ASSERT_TRUE (waitForLine ("Split track 3", 60000)) << line();
    const auto splitFolder = project->getProjectFolder().getChildFile ("SPLIT");
    EXPECT_EQ (line(), "Split track 3" + dot + utf8 ("DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR in ") + "~/Music/VAZI DODU/NEW RIRI/SPLIT");
    ASSERT_EQ (project->lastSplitFiles.size(), 4);
    for (auto& f : project->lastSplitFiles)
        EXPECT_TRUE (juce::File (f).existsAsFile()) << f;
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray (splitFolder.getFullPathName()));

    // A minute of mix: Escape while it splits stops it and no stem is written. Meanwhile the
    // deck refuses what would change the tape, and shows the split's progress.
    record (0, 60.0, 0.3f, 110.0);
    juce::String busyAfterSave, busyAfterBounce, progressLine;
    bool recordRefused = false;
    WhileSplitting escape (*project, [&]
    {
        vzdtest::runMessageLoopUntil ([this] { return line().startsWith ("SPLITTING "); }, 20000);
        progressLine = line();
        deck->impl->save();
        busyAfterSave = line();
        column().bounceChip.triggerClick();
        vzdtest::deliverPostedMessages();
        busyAfterBounce = line();
        track (0).armed = true;
        deck->keyPressed (juce::KeyPress ('r'));
        recordRefused = engine.transport.load() == TapeEngine::stopped;
        track (0).armed = false;
        EXPECT_TRUE (deck->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    });
    ASSERT_TRUE (choose (splitChip, "Mix"));
    ASSERT_TRUE (waitForLine ("Split cancelled", 60000)) << line();
    EXPECT_EQ (line(), "Split cancelled" + dash + "no stems written");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    const auto busy = "Splitting" + dash + "hold on, the stems are still printing";
    EXPECT_EQ (busyAfterSave, busy);
    EXPECT_EQ (busyAfterBounce, busy);
    EXPECT_TRUE (recordRefused);
    EXPECT_TRUE (progressLine.startsWith ("SPLITTING ")) << progressLine;
    EXPECT_TRUE (progressLine.endsWith ("   (Esc cancels)")) << progressLine;
    for (auto stem : { "DRUMS", "BASS", "VOCALS", "INSTR" })
        EXPECT_FALSE (splitFolder.getChildFile ("mix_" + juce::String (stem) + ".wav").exists()) << stem;
    EXPECT_EQ (desktop.calls().size(), 1u);

    // The same split left to run writes the four stems and shows the first.
    ASSERT_TRUE (choose (splitChip, "Mix"));
    ASSERT_TRUE (waitForLine ("Split mix", 120000)) << line();
    EXPECT_EQ (line(), "Split mix" + dot + utf8 ("DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR in ") + "~/Music/VAZI DODU/NEW RIRI/SPLIT");
    for (auto stem : { "DRUMS", "BASS", "VOCALS", "INSTR" })
        EXPECT_TRUE (splitFolder.getChildFile ("mix_" + juce::String (stem) + ".wav").existsAsFile()) << stem;
    ASSERT_TRUE (desktop.waitForCalls (2, 120000));
    EXPECT_EQ (desktop.calls()[1].args, juce::StringArray (splitFolder.getFullPathName()));
}

// SAVE & QUIT answered while a stem split runs: the split's line says the save and the quit
// follow it, and they do once the split has ended (here stopped with Escape).
TEST_F (DeckWindowFixture, SaveAndQuitDuringASplitSavesAndQuitsAfterIt)
{
    record (0, 60.0, 0.3f, 110.0);
    project->name = "split then quit";
    int quits = 0;
    juce::String lineAfterAnswer;
    WhileSplitting answer (*project, [&]
    {
        vzdtest::runMessageLoopUntil ([this] { return line().startsWith ("SPLITTING "); }, 20000);
        deck->closeRequested ([&quits] { ++quits; });
        auto* question = deckui::waitForAlert ("Quit VAZI DODU?");
        ASSERT_NE (question, nullptr);
        ASSERT_TRUE (deckui::pressButton (*question, "SAVE & QUIT"));
        lineAfterAnswer = line();
        EXPECT_EQ (quits, 0);
        EXPECT_TRUE (deck->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    });
    ASSERT_TRUE (choose (column().splitChip, "Mix"));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return quits > 0; }, 60000)) << line();
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (lineAfterAnswer.contains ("then SAVE & QUIT")) << lineAfterAnswer;
    EXPECT_TRUE (project->getProjectFolder().getChildFile ("project.json").existsAsFile());
    EXPECT_FALSE (project->hasUnsavedChanges());
}
