// The deck's windows under the display's window manager, as on any desktop: the menus and lists
// they open show above them and stay open, and each window the deck opens reaches the window
// manager at its own size. Clicks come through the display (xdotool), as a person's do.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#include "support/XWatch.h"

#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "host/FakePlugin.h"
#include "host/PluginChain.h"
#include "support/ComponentSearch.h"

namespace
{
    // Runs xdotool (or import) to its end; what it printed.
    juce::String run (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (30000);
        return out.trim();
    }

    void clickAt (juce::Point<int> screenPoint)
    {
        run ({ "xdotool", "mousemove", juce::String (screenPoint.x), juce::String (screenPoint.y), "click", "1" });
    }

    ::Window handleOf (juce::Component& window)
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
    }

    // The pop-up menu window that shows, or null.
    juce::Component* showingMenu()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c->isVisible() && c->getAccessibilityHandler() != nullptr
                                                    && c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
                return c;
        return nullptr;
    }

    // A picture of the window with the window manager's frame around it (the whole screen for 0),
    // once every window of the program has painted what it has to.
    void screenshot (vzdtest::XWatch& x, ::Window window, const juce::String& fileName)
    {
        vzdtest::deliverPostedMessages();
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
        juce::X11Symbols::getInstance()->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
        const auto file = vzdtest::artifactDir().getChildFile (fileName);
        file.deleteFile();
        run ({ "import", "-window", window != 0 ? juce::String ((juce::int64) x.topLevelOf (window)) : juce::String ("root"),
               file.getFullPathName() });
        EXPECT_TRUE (file.existsAsFile()) << fileName;
    }

    struct DeckWindows : DeckInMainWindow
    {
        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            vzdtest::deliverPostedMessages();
            for (auto& t : engine.tracks)
                t->chain->clear();
            closeDeck();
            vzdtest::deliverPostedMessages();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        DeckComponent::Impl& impl() { return *deck->impl; }
    };
}

// A window manager tells a window where it is (a configure event) when it activates or restacks
// it (as the click that opens a menu asks it to) or grants a request that changes nothing; the
// menu stays open, above its window, until a person chooses from it.
TEST_F (DeckWindows, MenusAndListsStayOpenAboveTheirWindow)
{
    deck->masterColumn->setupChip.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().setupWindow != nullptr && impl().setupWindow->isShowing(); }, 20000));
    auto& setup = *impl().setupWindow;
    auto* types = vzdtest::comboOffering (setup, "JACK");
    ASSERT_NE (types, nullptr) << "no list of device types";

    struct Case
    {
        const char* name;
        juce::Component* window;
        juce::Component* opener;
    };
    const Case cases[] = {
        { "the audio device types of AUDIO SETUP", &setup, types },
        { "the input menu of the main window", window.get(), &deck->strips[0]->inputKey },
    };

    vzdtest::XWatch x;
    ASSERT_NE (x.display, nullptr);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.window->toFront (true);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return c.opener->isShowing() && x.isViewable (handleOf (*c.window)); }, 20000));
        ASSERT_TRUE (x.windowManagerRoundTrip());
        vzdtest::deliverPostedMessages();

        clickAt (c.opener->getScreenBounds().getCentre());
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return showingMenu() != nullptr; }, 20000)) << "no menu showed";

        // Whatever the window manager does about the click has been done and seen by the program,
        // and it has told the window again where it is, as it does when it activates or restacks it.
        x.requestSameSize (handleOf (*c.window));
        ASSERT_TRUE (x.windowManagerRoundTrip());
        vzdtest::deliverPostedMessages();
        vzdtest::deliverPostedMessages();

        auto* menu = showingMenu();
        ASSERT_NE (menu, nullptr) << "the menu closed by itself";
        vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handleOf (*menu)); }, 20000);
        EXPECT_TRUE (x.isViewable (handleOf (*menu)));
        EXPECT_GT (x.stackingIndex (handleOf (*menu)), x.stackingIndex (handleOf (*c.window))) << "the menu is under its window";

        if (c.window == &setup)
            screenshot (x, 0, "wm-audio-setup-device-types.png");
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return showingMenu() == nullptr; }, 20000));
    }
}

// Each window is mapped only once it has its size and place: the window manager then frames it
// at that size (not at the placeholder size a window has before its content is set).
TEST_F (DeckWindows, EachWindowReachesTheWindowManagerAtItsOwnSize)
{
    vzdtest::XWatch x;
    ASSERT_NE (x.display, nullptr);

    ASSERT_TRUE (engine.tracks[0]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (1, 1), -1).isEmpty());
    auto& chain = *engine.tracks[0]->chain;

    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::DocumentWindow*()> window;
        const char* picture;
    };
    const Case cases[] = {
        { "ABOUT VAZI DODU", [this] { deck->showAbout(); }, [this] { return impl().aboutWindow.get(); }, "wm-about.png" },
        { "AUDIO SETUP", [this] { deck->masterColumn->setupChip.triggerClick(); }, [this] { return impl().setupWindow.get(); }, "wm-audio-setup.png" },
        { "ORVOTECH STORE", [this] { deck->showStore(); }, [this] { return impl().storeWindow.get(); }, "wm-store.png" },
        { "a VST BOX editor", [&chain] { chain.openEditor (0); }, [&chain] { return chain.slots[0]->editor.get(); }, "wm-editor.png" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return c.window() != nullptr && c.window()->isShowing(); }, 20000));
        auto& w = *c.window();
        const auto handle = handleOf (w);
        std::optional<juce::Rectangle<int>> managed;
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return (managed = x.geometryWhenManaged (handle)).has_value(); }, 20000))
            << "the window never reached the screen";
        EXPECT_EQ (managed->getWidth(), w.getWidth());
        EXPECT_EQ (managed->getHeight(), w.getHeight());

        vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000);
        ASSERT_TRUE (x.windowManagerRoundTrip());
        vzdtest::deliverPostedMessages();
        screenshot (x, handle, c.picture);
        w.closeButtonPressed();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return c.window() == nullptr || ! c.window()->isVisible(); }, 20000));
        vzdtest::deliverPostedMessages();
    }
}
