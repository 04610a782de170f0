// Closing the main window with the window manager's close button (wmctrl), as a person does:
// with a take that is not saved, or a recording running, the deck asks first and the program
// quits only when the answer lets it (after saving, when that was asked for and worked); with
// nothing to lose it quits at once. A second close while the question shows adds no second one.
#include "DeckTestFixture.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "platform/FolderListing.h"

namespace
{
    using vzdtest::run;

    juce::StringArray alertTitles()
    {
        juce::StringArray titles;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isVisible())
                titles.add (alert->getName());
        return titles;
    }

    struct DeckQuit : DeckInMainWindow
    {
        void SetUp() override
        {
            DeckInMainWindow::SetUp();
            handle = juce::String ((juce::int64) (juce::pointer_sized_int) window->getPeer()->getNativeHandle());
            // The window manager has the window: its close button can be pressed.
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return run ({ "xprop", "-id", handle, "WM_STATE" }).contains ("Normal"); }, 120000));
        }

        void TearDown() override
        {
            answerBoxes();
            closeDeck();
            vzdtest::deliverPostedMessages();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        int quits() const { return *window->quits; }

        // The window manager's close button, pressed and passed on to the window: waited for until
        // the window has had it (a bound of two minutes, as the end-to-end tests give a loaded
        // machine, not a measure of speed). A request that never came is reported with what the
        // display says of the window then.
        void closeWindow()
        {
            const int before = window->closePresses;
            run ({ "wmctrl", "-i", "-c", handle });
            if (vzdtest::runMessageLoopUntil ([&] { return window->closePresses > before; }, 120000))
            {
                deckui::deliverModalResult();
                return;
            }
            const auto now = window->getPeer() != nullptr ? juce::String ((juce::int64) (juce::pointer_sized_int) window->getPeer()->getNativeHandle())
                                                          : juce::String ("none");
            FAIL() << "the close request never reached the window " << handle << " (its window now: " << now << "; "
                   << run ({ "xprop", "-id", handle, "WM_STATE", "_NET_WM_STATE" }).replaceCharacter ('\n', ' ')
                   << "; alerts: " << alertTitles().joinIntoString (", ") << ")";
        }

        // Boxes still showing are answered with their last button.
        void answerBoxes()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isCurrentlyModal())
                    alert->exitModalState (0);
            deckui::deliverModalResult();
        }

        juce::String handle;
    };
}

TEST_F (DeckQuit, ClosingAsksOnlyWhenATakeWouldBeLost)
{
    vzdtest::TempDir projects;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    vzdtest::TempDir temp;
    const auto blocker = temp / "a file";
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    enum class Tape { empty, saved, take, recording };
    struct Case
    {
        const char* name;
        Tape tape;
        const char* answer;    // the button pressed; null: no question is expected
        bool unwritableFolder; // the save fails
        bool quits, saved;
    };
    const Case cases[] = {
        { "nothing recorded", Tape::empty, nullptr, false, true, false },
        { "a take saved since", Tape::saved, nullptr, false, true, true },
        { "a take, CANCEL", Tape::take, "CANCEL", false, false, false },
        { "a take, QUIT", Tape::take, "QUIT", false, true, false },
        { "a take, SAVE & QUIT", Tape::take, "SAVE & QUIT", false, true, true },
        { "a take, SAVE & QUIT failing", Tape::take, "SAVE & QUIT", true, false, false },
        { "recording, CANCEL", Tape::recording, "CANCEL", false, false, false },
        { "recording, SAVE & QUIT", Tape::recording, "SAVE & QUIT", false, true, true },
    };

    int number = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int t = 0; t < (int) engine.tracks.size(); ++t)
            engine.eraseTrack (t);
        engine.stop();
        engine.tracks[0]->armed = false;
        project->name = "quit " + juce::String (++number);
        settings.getUserSettings()->setValue ("projectsFolder", c.unwritableFolder ? blocker.getFullPathName() + "/tapes"
                                                                                  : projects.dir.getFullPathName());
        if (c.tape != Tape::empty)
            engine.writeTrack (0, deckui::sineTake (1.0));
        if (c.tape == Tape::saved)
        {
            ASSERT_TRUE (deck->impl->save());
        }
        if (c.tape == Tape::recording)
        {
            engine.tracks[0]->armed = true;
            engine.record();
            ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
        }

        const int before = quits();
        closeWindow();
        if (c.answer == nullptr)
        {
            EXPECT_TRUE (alertTitles().isEmpty()) << alertTitles().joinIntoString (", ");
        }
        else
        {
            auto* question = deckui::waitForAlert ("Quit VAZI DODU?");
            ASSERT_NE (question, nullptr) << "no question; quits " << quits() - before;
            EXPECT_EQ (quits(), before) << "quit before the answer";
            EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
            EXPECT_TRUE (question->getDescription().replaceCharacter ('\n', ' ')
                             .contains ("Save \"" + project->name + "\" before VAZI DODU closes? Unsaved changes are lost."))
                << question->getDescription();
            EXPECT_EQ (question->getNumButtons(), 3);
            if (number == 3)
                deckui::writeSnapshot (*question, "deck-quit-question.png");
            ASSERT_TRUE (deckui::pressButton (*question, c.answer));
        }

        EXPECT_EQ (quits() - before, c.quits ? 1 : 0);
        const auto saved = projects.dir.getChildFile (project->name + "/project.json");
        EXPECT_EQ (saved.existsAsFile(), c.saved);
        if (! c.quits)
        {
            EXPECT_GT (engine.tracks[0]->recordedLength.load(), 0) << "the take went";
        }
        if (c.unwritableFolder)
        {
            EXPECT_NE (deckui::waitForAlert ("SAVE failed"), nullptr) << "the failed save was not reported";
            EXPECT_EQ (alertTitles(), juce::StringArray ("SAVE failed"));
        }
        if (c.tape == Tape::recording && c.answer != nullptr && juce::String (c.answer) == "CANCEL")
        {
            EXPECT_EQ (engine.transport.load(), TapeEngine::recording) << "CANCEL stopped the recording";
        }

        answerBoxes();
    }
}

// The close button pressed again while the question shows brings that question to the front:
// never a second one on top of it, and nothing waits for the answer.
TEST_F (DeckQuit, ASecondCloseDoesNotStackQuestions)
{
    engine.writeTrack (0, deckui::sineTake (1.0));
    closeWindow();
    auto* question = deckui::waitForAlert ("Quit VAZI DODU?");
    ASSERT_NE (question, nullptr);

    for (int again = 0; again < 3; ++again)
    {
        closeWindow();
        EXPECT_EQ (alertTitles(), juce::StringArray ("Quit VAZI DODU?"));
        EXPECT_TRUE (question->isCurrentlyModal());
        EXPECT_EQ (quits(), 0);
    }

    ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));
    EXPECT_TRUE (alertTitles().isEmpty());
    EXPECT_EQ (quits(), 0);

    // Asked again once the first question is answered.
    closeWindow();
    question = deckui::waitForAlert ("Quit VAZI DODU?");
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (deckui::pressButton (*question, "QUIT"));
    EXPECT_EQ (quits(), 1);
}

// Not only takes: whatever SAVE would write differently from the saved tape (the mix, a chain and
// its units, a label, a take erased) has closing, NEW and OPEN ask first; taken back, it asks no
// more.
TEST_F (DeckQuit, EveryChangeSaveWouldKeepIsAskedAbout)
{
    vzdtest::TempDir projects;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    auto& t0 = *engine.tracks[0];
    auto& t1 = *engine.tracks[1];
    const auto unit = []
    {
        const auto* entry = findBuiltinFxByUri ("orvotech://vintage-delay");
        return entry != nullptr ? createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry)) : nullptr;
    };

    struct Change { const char* name; std::function<void()> make, takeBack; };
    const Change changes[] = {
        { "a fader pulled", [&] { t1.level = 0.3f; }, [&] { t1.level = 0.8f; } },
        { "two tracks muted", [&] { t0.muted = true; t1.muted = true; }, [&] { t0.muted = false; t1.muted = false; } },
        { "a pan", [&] { t0.pan = -0.5f; }, [&] { t0.pan = 0.0f; } },
        { "the master level", [&] { engine.masterLevel = 0.5f; }, [&] { engine.masterLevel = 0.8f; } },
        { "a label", [&] { t1.name = "GTR"; }, [&, label = t1.name] { t1.name = label; } },
        { "a unit in the VST BOX", [&] { ASSERT_EQ (t1.chain->addInstance (unit(), -1), ""); }, [&] { t1.chain->removeSlot (0); } },
        { "a unit's setting", [&] { t1.chain->getInstance (0)->getParameters()[0]->setValueNotifyingHost (0.9f); }, nullptr },
        { "a take erased", [&] { engine.eraseTrack (1); }, nullptr },
    };

    engine.masterLevel = 0.8f;
    engine.writeTrack (0, deckui::sineTake (1.0));
    engine.writeTrack (1, deckui::sineTake (1.0));
    project->name = "mixed";
    ASSERT_TRUE (deck->impl->save());
    const auto folder = projects.dir.getChildFile ("mixed");

    for (auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        if (juce::String (c.name) == "a unit's setting")
        {
            ASSERT_EQ (t1.chain->addInstance (unit(), -1), "");
            ASSERT_TRUE (deck->impl->save());
        }
        const int before = quits();
        closeWindow();
        ASSERT_TRUE (alertTitles().isEmpty()) << "asked before the change: " << alertTitles().joinIntoString (", ");
        ASSERT_EQ (quits(), before + 1);

        c.make();
        closeWindow();
        auto* question = deckui::waitForAlert ("Quit VAZI DODU?");
        ASSERT_NE (question, nullptr) << "closed without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));
        EXPECT_EQ (quits(), before + 1);

        deck->reelPanel->newKey.triggerClick();
        question = deckui::waitForAlert ("New tape?");
        ASSERT_NE (question, nullptr) << "NEW cleared it without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));

        deck->impl->confirmOpen (folder);
        question = deckui::waitForAlert ("Open mixed?");
        ASSERT_NE (question, nullptr) << "OPEN replaced it without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));

        if (c.takeBack != nullptr)
        {
            c.takeBack();
            closeWindow();
            EXPECT_TRUE (alertTitles().isEmpty()) << alertTitles().joinIntoString (", ");
            EXPECT_EQ (quits(), before + 2);
        }
        else
        {
            ASSERT_TRUE (deck->impl->save());
        }
        answerBoxes();
    }

    // QUIT lets the change go; SAVE & QUIT keeps it.
    t0.muted = true;
    closeWindow();
    auto* question = deckui::waitForAlert ("Quit VAZI DODU?");
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (deckui::pressButton (*question, "SAVE & QUIT"));
    EXPECT_TRUE (folder.getChildFile ("project.json").loadFileAsString().contains ("\"mute\": true"));
}

// A tape that has its folder is saved without a take too. Its only take erased, or a label
// changed on a tape opened with every take left out: closing asked nothing, SAVE said "Nothing
// recorded yet", and the next OPEN brought the erased take back. Closing, NEW and OPEN ask now,
// and SAVE & QUIT writes the folder: the erased take's files go, the one left out stays. A new
// tape without a take still has nothing to save.
TEST_F (DeckQuit, ATapeWithItsFolderIsSavedWithoutATake)
{
    vzdtest::TempDir projects;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    const auto dot = deckui::utf8 ("  \xc2\xb7  ");

    struct Case { const char* name; bool leaveTakeOut; std::function<void()> change; };
    const Case cases[] {
        { "the only take erased", false, [this] { engine.eraseTrack (0); } },
        { "opened with every take left out, a label", true, [this] { engine.tracks[1]->name = "GTR"; } },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        deck->impl->clearTape();
        project->name = "kept " + juce::String (++number);
        engine.writeTrack (0, deckui::sineTake (1.0));
        ASSERT_TRUE (deck->impl->save());
        const auto folder = project->getProjectFolder();
        const auto raw = folder.getChildFile ("track1_raw.wav");
        if (c.leaveTakeOut)
        {
            ASSERT_TRUE (raw.deleteFile());
            ASSERT_TRUE (juce::File ("/nonexistent-disk/take.wav").createSymbolicLink (raw, false));
        }
        deck->impl->clearTape();
        deck->impl->openProject (folder);
        ASSERT_EQ (project->getProjectFolder(), folder);
        ASSERT_EQ (engine.tracks[0]->recordedLength.load() == 0, c.leaveTakeOut);

        c.change();
        deck->reelPanel->newKey.triggerClick();
        auto* question = deckui::waitForAlert ("New tape?");
        ASSERT_NE (question, nullptr) << "NEW cleared it without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));
        deck->impl->confirmOpen (folder);
        question = deckui::waitForAlert ("Open " + project->name + "?");
        ASSERT_NE (question, nullptr) << "OPEN replaced it without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "CANCEL"));

        const int before = quits();
        closeWindow();
        question = deckui::waitForAlert ("Quit VAZI DODU?");
        ASSERT_NE (question, nullptr) << "closed without a question";
        ASSERT_TRUE (deckui::pressButton (*question, "SAVE & QUIT"));
        EXPECT_EQ (quits(), before + 1);
        EXPECT_TRUE (deck->saveBar->message.startsWith ("Saved" + dot)) << deck->saveBar->message;

        const auto document = juce::JSON::parse (folder.getChildFile ("project.json"));
        EXPECT_EQ (document["tracks"][0]["raw"].toString(), c.leaveTakeOut ? "track1_raw.wav" : "");
        EXPECT_EQ (platform::entryStands (raw), c.leaveTakeOut);
        if (c.leaveTakeOut)
        {
            EXPECT_EQ (document["tracks"][1]["name"].toString(), "GTR");
        }

        // saved: nothing asked any more
        closeWindow();
        EXPECT_TRUE (alertTitles().isEmpty()) << alertTitles().joinIntoString (", ");
        EXPECT_EQ (quits(), before + 2);
        answerBoxes();
    }

    // a new tape without a take: SAVE refuses, closing asks nothing
    deck->impl->clearTape();
    engine.tracks[1]->name = "BASS";
    EXPECT_FALSE (deck->impl->save());
    EXPECT_TRUE (deck->saveBar->message.startsWith ("Nothing recorded yet"));
    const int before = quits();
    closeWindow();
    EXPECT_TRUE (alertTitles().isEmpty()) << alertTitles().joinIntoString (", ");
    EXPECT_EQ (quits(), before + 1);
}
