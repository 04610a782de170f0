// Editor windows of chain slots, put on the real (virtual) screen.
#include "host/BuiltinFxFormat.h"
#include "host/IdentifierBytes.h"
#include "host/PluginChain.h"
#include "FakePlugin.h"
#include "TestProcessor.h"
#include "support/TestSupport.h"
#include "KnownVst3.h"

#include <gtest/gtest.h>

using vzdtest::FakePlugin;

namespace
{
    // Every expected window title ends with this suffix, written as explicit UTF-8 bytes so
    // comparisons do not depend on the source file's encoding.
    const juce::String vstBox = juce::CharPointer_UTF8 (" \xc2\xb7 VST BOX");
    // Goes between plug-in name and maker; a title with no maker leaves it out, as the first test
    // checks.
    const juce::String dash = juce::CharPointer_UTF8 (" \xe2\x80\x94 ");

    // Reads the slot's editor window directly, null while no editor is open. The index is not
    // range-checked, so callers pass only existing slots.
    juce::DocumentWindow* windowOf (PluginChain& chain, int index) { return chain.slots[(size_t) index]->editor.get(); }

    // Treats the last component registered with the desktop as the one in front; null when nothing
    // is on screen.
    juce::Component* frontmost()
    {
        auto& desktop = juce::Desktop::getInstance();
        return desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
    }

    // A built-in style instance around the test processor, whose own editor is 320 x 210 and
    // resizable between 100 x 80 and 900 x 700.
    std::unique_ptr<juce::AudioPluginInstance> unitWithEditor()
    {
        // Giving both name and maker makes the title carry both parts with the dash between them.
        juce::PluginDescription d;
        d.name = "Test Unit";
        d.manufacturerName = "Orvotech";
        return createBuiltinInstance (std::make_unique<vzdtest::TestProcessor> (true), d);
    }


    // Records how many slots the chain still listed when a window went away.
    struct DeletionWatch : juce::ComponentListener
    {
        // It unregisters only when the window is deleted, so the window must go before the watch
        // does.
        DeletionWatch (juce::Component& c, PluginChain& ch) : chain (ch) { c.addComponentListener (this); }
        void componentBeingDeleted (juce::Component& c) override
        {
            // Read during the window's own deletion, so it shows whether the slot was still in the
            // chain at that moment.
            slotsWhenDeleted = chain.getNumSlots();
            c.removeComponentListener (this);
        }
        PluginChain& chain;
        int slotsWhenDeleted = -1;
    };
}

// A plug-in with no editor gets a generic editor at 460 x 420 in a resizable window without a
// maximise button.
TEST (EditorWindows, GenericEditorForPluginWithoutOne)
{
    PluginChain chain (nullptr);
    chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);
    chain.openEditor (0);

    auto* window = windowOf (chain, 0);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getName(), "Fake" + vstBox);   // no maker: no dash
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff1e1813));
    EXPECT_EQ (window->getDesktopScaleFactor(), 1.0f);

    auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    // withZeroOrigin compares the size only: the generic editor fills the window's content at 460
    // x 420.
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (460, 420));
    EXPECT_EQ (window->getWidth(), 460);
    EXPECT_EQ (window->getHeight(), 420);
    EXPECT_TRUE (window->isResizable());
    // Maximising is masked out of the native peer's style flags.
    EXPECT_EQ (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);

    // The user can drag it anywhere between 300 x 200 and 1200 x 10000.
    struct Case { int w, h, expectW, expectH; };
    // Each case pairs a requested size with the clamped one: 100 x 50 is raised to 300 x 200, 5000
    // x 20000 cut to 1200 x 10000, and 700 x 900 passes unchanged.
    for (auto c : { Case { 100, 50, 300, 200 }, Case { 5000, 20000, 1200, 10000 }, Case { 700, 900, 700, 900 } })
    {
        juce::Rectangle<int> r (10, 10, c.w, c.h);
        // The flags tell checkBounds that the bottom and right edges are being dragged, so only
        // the size is limited.
        window->getConstrainer()->checkBounds (r, window->getBounds(), {}, false, false, true, true);
        EXPECT_EQ (r.getWidth(), c.expectW) << c.w << " x " << c.h;
        EXPECT_EQ (r.getHeight(), c.expectH) << c.w << " x " << c.h;
    }
}

// An editor the plug-in brings keeps its own size and limits, and the window tracks its resizes.
// Reopening an open editor reuses its window and brings it forward.
TEST (EditorWindows, OwnEditorTitleAndReopenBringsToFront)
{
    PluginChain chain (nullptr);
    chain.addInstance (unitWithEditor(), -1);
    chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);

    chain.openEditor (0);
    auto* first = windowOf (chain, 0);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Test Unit" + dash + "Orvotech" + vstBox);
    EXPECT_EQ (first->getWidth(), 320);
    EXPECT_EQ (first->getHeight(), 210);
    EXPECT_TRUE (first->isResizable());
    // 2000 x 10 lies outside the editor's limits on both axes, so the width is cut to 900 and the
    // height raised to 80.
    juce::Rectangle<int> r (0, 0, 2000, 10);
    first->getConstrainer()->checkBounds (r, first->getBounds(), {}, false, false, true, true);
    EXPECT_EQ (r.getWidth(), 900);
    EXPECT_EQ (r.getHeight(), 80);

    // The window follows the editor when the plug-in resizes it.
    auto* ownEditor = first->getContentComponent()->getChildComponent (0);
    // The plug-in's editor is the first child of the window's content component, not the content
    // itself.
    ASSERT_NE (ownEditor, nullptr);
    // Resizing only the inner editor must still resize the window to match.
    ownEditor->setSize (500, 300);
    EXPECT_EQ (first->getWidth(), 500);
    EXPECT_EQ (first->getHeight(), 300);

    chain.openEditor (1);
    EXPECT_EQ (frontmost(), windowOf (chain, 1));

    // Counted after both windows exist, so reopening slot 0 must add no window.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    chain.openEditor (0);
    EXPECT_EQ (windowOf (chain, 0), first);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ (frontmost(), first);

    // Bad indices do nothing.
    chain.openEditor (-1);
    // 2 is one past the last of the two slots.
    chain.openEditor (2);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// A plug-in's name and maker come back from their stored bytes whatever they are; the title the
// window manager draws is plain text: well-formed UTF-8 without control characters.
TEST (EditorWindows, TitleOfAPluginNamedByAnyBytesIsPlainText)
{
    // Overrides only the description, so the name and maker reach the title through stringOfBytes
    // from exactly these bytes.
    struct Named final : FakePlugin
    {
        Named() : FakePlugin (2, 2) {}
        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = stringOfBytes (std::string ("Comp\x1c" "\xe9t\xe2"));
            d.manufacturerName = stringOfBytes (std::string ("\x01" "Acme\xc3"));
            d.pluginFormatName = "Test";
        }
    };

    PluginChain chain (nullptr);
    chain.addInstance (std::make_unique<Named>(), -1);
    chain.openEditor (0);
    auto* window = windowOf (chain, 0);
    ASSERT_NE (window, nullptr);
    // Both sides go through bytesOf, so the check compares the exact bytes of the title rather
    // than a re-encoded copy.
    EXPECT_EQ (bytesOf (window->getName()),
               std::string ("Comp\xef\xbf\xbdt\xef\xbf\xbd") + bytesOf (dash) + "Acme\xef\xbf\xbd" + bytesOf (vstBox));
}

// Ten windows opened in order form a cascade that starts from a centred first window.
TEST (EditorWindows, EachSlotOpensFurtherRightAndDownEveryEighthStartsOver)
{
    PluginChain chain (nullptr);
    for (int i = 0; i < 10; ++i)
        chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);
    for (int i = 0; i < 10; ++i)
        chain.openEditor (i);

    auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    auto* first = windowOf (chain, 0);
    // The first window is centred on the primary display's user area using its 460 x 420 size; the
    // integer halving rounds down.
    EXPECT_EQ (first->getX(), area.getX() + area.getWidth() / 2 - 460 / 2);
    EXPECT_EQ (first->getY(), area.getY() + area.getHeight() / 2 - 420 / 2);

    for (int i = 1; i < 10; ++i)
    {
        // The offset grows by 28 pixels per slot and wraps after eight: slot 7 sits 196 right and
        // down, slot 8 lands back on the first window, and slot 9 is at 28.
        const auto step = (i % 8) * 28;
        EXPECT_EQ (windowOf (chain, i)->getPosition(), first->getPosition() + juce::Point<int> (step, step)) << "slot " << i;
    }
}

TEST (EditorWindows, CloseButtonRemoveClearAndDestructionDeleteWindows)
{
    // Counted before the scope opens, so the final check can show that every window the chain made
    // is gone.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        PluginChain chain (nullptr);
        chain.addInstance (unitWithEditor(), -1);
        chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);
        auto* instance = chain.getInstance (0);

        // The close button: the chain deletes the window and the editor; reopening asks again.
        chain.openEditor (0);
        // SafePointer turns null when the window is deleted, which lets the test observe the
        // deletion without touching freed memory.
        juce::Component::SafePointer<juce::DocumentWindow> window (windowOf (chain, 0));
        ASSERT_NE (instance->getActiveEditor(), nullptr);
        // Closing must delete both the window and the plug-in's editor, so the instance reports no
        // active editor afterwards.
        window->userTriedToCloseWindow();
        EXPECT_EQ (window, nullptr);
        EXPECT_EQ (windowOf (chain, 0), nullptr);
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        chain.openEditor (0);
        ASSERT_NE (windowOf (chain, 0), nullptr);
        EXPECT_NE (instance->getActiveEditor(), nullptr);

        // Removing the slot closes its window while the slot is still listed.
        DeletionWatch watch (*windowOf (chain, 0), chain);
        // Two slots are listed when the window goes and one afterwards, so the window is closed
        // before the slot is taken out.
        chain.removeSlot (0);
        EXPECT_EQ (watch.slotsWhenDeleted, 2);
        EXPECT_EQ (chain.getNumSlots(), 1);

        chain.openEditor (0);
        window = windowOf (chain, 0);
        // clear must delete any open windows as well.
        chain.clear();
        EXPECT_EQ (window, nullptr);

        // One window is left open when the chain goes out of scope, so the chain's destruction
        // must remove it.
        chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);
        chain.openEditor (0);
        window = windowOf (chain, 0);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1);
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// A real VST3 plug-in's own editor (an OpenGL view) embedded in the window.
TEST (EditorWindows, Vst3EditorOpensClosesAndReopens)
{
    PluginChain chain (nullptr);
    // Made directly by the VST3 format rather than by the host; the test fails if the bundle is
    // missing.
    auto plugin = vzdtest::loadVst3 ("ZamComp");
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    chain.addInstance (std::move (plugin), -1);
    const auto& description = chain.slots[0]->description;

    // Two rounds show that an editor closed through its window can be opened again.
    for (int round = 0; round < 2; ++round)
    {
        chain.openEditor (0);
        auto* window = windowOf (chain, 0);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), description.name + dash + description.manufacturerName + vstBox);

        auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent());
        ASSERT_NE (editor, nullptr);
        // This must be the plug-in's own editor, not the generic fallback.
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);
        EXPECT_GT (editor->getWidth(), 100);
        EXPECT_GT (editor->getHeight(), 50);
        // the window follows the plug-in's view, which may size itself once it is attached
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
        {
            return window->getWidth() == editor->getWidth() && window->getHeight() == editor->getHeight();
        }, 20000));
        EXPECT_EQ (window->getWidth(), editor->getWidth());
        EXPECT_EQ (window->getHeight(), editor->getHeight());
        // Whether the window can be resized follows the editor.
        EXPECT_EQ (window->isResizable(), editor->isResizable());

        window->userTriedToCloseWindow();
        EXPECT_EQ (windowOf (chain, 0), nullptr);
        EXPECT_EQ (chain.getInstance (0)->getActiveEditor(), nullptr);
    }

    // The slot is removed while its editor window is open, after messages have been pumped.
    chain.openEditor (0);
    vzdtest::pumpMessages (100);
    chain.removeSlot (0);
    EXPECT_EQ (chain.getNumSlots(), 0);
}
