// Shortcuts typed at the deck's window as a keyboard types them (through the display's test
// extension, to the window that has the focus), read by the program late: a busy program reads
// its keys some time after they were typed, and the modifier may be let go by then. Meanwhile
// anything may have asked the display which modifiers are held now (JUCE's menus and drags do,
// many times a second). The key still counts with the modifiers it was typed with.
#include "DeckTestFixture.h"

namespace
{
    using vzdtest::run;

    // Keys as they reach the window's own listeners (the deck takes its shortcuts there too).
    struct KeysSeen : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            keys.add (key);
            return false;
        }
        juce::Array<juce::KeyPress> keys;
    };

    struct DeckKeys : DeckInMainWindow
    {
        void SetUp() override
        {
            DeckInMainWindow::SetUp();
            handle = juce::String ((juce::int64) (juce::pointer_sized_int) window->getPeer()->getNativeHandle());
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return run ({ "xprop", "-id", handle, "WM_STATE" }).contains ("Normal"); }, 120000));
            window->addKeyListener (&seen);
        }

        void TearDown() override
        {
            window->removeKeyListener (&seen);
            run ({ "xdotool", "keyup", "Control_L" });
            if (auto* about = deck->impl->aboutWindow.get())
                about->setVisible (false);
            closeDeck();
            vzdtest::deliverPostedMessages();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        juce::String handle;
        KeysSeen seen;
    };
}

TEST_F (DeckKeys, AShortcutKeepsItsModifierWhenReadAfterItWasLetGo)
{
    vzdtest::TempDir projects;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    engine.writeTrack (0, deckui::sineTake (1.0));
    project->name = "keys";

    struct Case
    {
        const char* key;
        int code;
        std::function<bool()> done;
    };
    const Case cases[] {
        { "s", 'S', [&] { return projects.dir.getChildFile ("keys/project.json").existsAsFile(); } },
        { "i", 'I', [&] { return deck->impl->aboutWindow != nullptr; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("Ctrl+") + c.key);
        seen.keys.clear();
        run ({ "xdotool", "windowfocus", "--sync", handle }, 120000);
        ASSERT_EQ (run ({ "xdotool", "getwindowfocus" }), handle) << "the deck's window did not get the keyboard";

        // Ctrl down, and read by the program; then the display asked which modifiers are held.
        run ({ "xdotool", "keydown", "Control_L" });
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return juce::ModifierKeys::currentModifiers.isCtrlDown(); }, 120000));
        EXPECT_TRUE (juce::ModifierKeys::getCurrentModifiersRealtime().isCtrlDown());

        // The key typed and Ctrl let go before the program reads the key.
        run ({ "xdotool", "key", c.key });
        run ({ "xdotool", "keyup", "Control_L" });
        // Done, or the key come to the window and left there (a key the deck takes may not reach
        // this listener).
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return c.done() || ! seen.keys.isEmpty(); }, 120000)) << "the key never came";
        EXPECT_TRUE (c.done()) << "taken as " << seen.keys.getFirst().getTextDescription();
        for (const auto& key : seen.keys)
            EXPECT_TRUE (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == c.code && key.getModifiers().isCtrlDown())
                << key.getTextDescription();
    }
}
