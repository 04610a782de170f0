// The deck's windows under the display's window manager, as on any desktop: the menus and lists
// they open show above them and stay open, and each window the deck opens reaches the window
// manager at its own size. Clicks come through the display (xdotool), as a person's do.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#include "support/XWatch.h"

#include "DeckTestFixture.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "host/FakePlugin.h"
#include "host/PluginChain.h"
#include "support/ComponentSearch.h"

namespace
{
    using vzdtest::run;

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
    // once every window of the program has painted what it has to; under a window manager other
    // than openbox its name leads the file's.
    void screenshot (vzdtest::XWatch& x, ::Window window, juce::String fileName)
    {
        if (const auto wm = x.windowManagerName(); wm.isNotEmpty() && wm != "openbox")
            fileName = wm + "-" + fileName;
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

    // Where keys go now, as the display and the program see it: told when typing went astray.
    juce::String whereTheKeysGo (vzdtest::XWatch& x, juce::Component& dialog)
    {
        ::Window focus = 0;
        int revert = 0;
        juce::X11Symbols::getInstance()->xGetInputFocus (x.display, &focus, &revert);
        juce::String text;
        text << "the display's focus on 0x" << juce::String::toHexString ((juce::int64) focus) << " (the dialog 0x"
             << juce::String::toHexString ((juce::int64) handleOf (dialog)) << "); the program's focus on ";
        if (auto* c = juce::Component::getCurrentlyFocusedComponent())
            text << typeid (*c).name() << " \"" << c->getName() << "\" in \"" << c->getTopLevelComponent()->getName() << "\"";
        else
            text << "nothing";
        text << "; the dialog's window " << (dialog.getPeer() != nullptr && dialog.getPeer()->isFocused() ? "has" : "has not")
             << " the focus; modal: " << juce::ModalComponentManager::getInstance()->getNumModalComponents();
        return text;
    }

    // Every size a window takes while it is watched.
    struct SizesSeen : juce::ComponentListener
    {
        explicit SizesSeen (juce::Component& w) : window (w) { window.addComponentListener (this); }
        ~SizesSeen() override { window.removeComponentListener (this); }
        void componentMovedOrResized (juce::Component& c, bool, bool resized) override
        {
            if (resized)
                seen.push_back (c.getLocalBounds());
        }
        juce::Component& window;
        std::vector<juce::Rectangle<int>> seen;
    };

    struct DeckWindows : DeckInMainWindow
    {
        // Made before the main window is, so that it sees all that becomes of it.
        vzdtest::XWatch watch;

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

        // Waits until the window manager has made the size the window last asked for (an
        // asynchronous correction to the deck's aspect included) and the window has heard of it.
        bool settle (vzdtest::XWatch& x)
        {
            const auto handle = handleOf (*window);
            for (int round = 0; round < 50; ++round)
            {
                juce::X11Symbols::getInstance()->xFlush (juce::XWindowSystem::getInstance()->getDisplay());
                if (! x.windowManagerRoundTrip())
                    return false;
                vzdtest::deliverPostedMessages();
                // A correction held back while the frame was held comes once it is let go.
                vzdtest::runMessageLoopUntil ([this] { return ! impl().aspectSnapPending; }, 20000);
                if (! impl().aspectSnapPending && x.size (handle) == window->getLocalBounds())
                    return true;
            }
            return false;
        }
    };

    // A size in WM_NORMAL_HINTS as xprop writes it ("program specified minimum size: 1159 by 480").
    juce::Point<int> hintedSize (const juce::String& hints, const juce::String& which)
    {
        for (auto line : juce::StringArray::fromLines (hints))
            if (line.contains ("program specified " + which + " size:"))
            {
                const auto size = line.fromFirstOccurrenceOf ("size:", false, false);
                return { size.upToFirstOccurrenceOf (" by ", false, false).trim().getIntValue(),
                         size.fromFirstOccurrenceOf (" by ", false, false).trim().getIntValue() };
            }
        return {};
    }

    // An aspect ratio in WM_NORMAL_HINTS as xprop writes it ("program specified minimum aspect
    // ratio: 241398/100000"); 0 when there is none.
    double hintedAspect (const juce::String& hints, const juce::String& which)
    {
        for (auto line : juce::StringArray::fromLines (hints))
            if (line.contains ("program specified " + which + " aspect ratio:"))
            {
                const auto ratio = line.fromFirstOccurrenceOf ("ratio:", false, false).trim();
                const auto below = ratio.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
                return below > 0.0 ? ratio.upToFirstOccurrenceOf ("/", false, false).getDoubleValue() / below : 0.0;
            }
        return 0.0;
    }

    // Where the display had the window before the window manager framed it, when that was one
    // size and place only (a window made at its own size and place); a failure, and nothing, when
    // the window went through more: each step of setting it up that reaches the window manager
    // lets it frame the window, or the program read it back, at that step's size or place (its
    // first size, or the corner of the screen).
    std::optional<juce::Rectangle<int>> placeWhenMapped (vzdtest::XWatch& x, ::Window handle)
    {
        std::vector<juce::Rectangle<int>> geometries;
        if (! vzdtest::runMessageLoopUntil ([&] { return ! (geometries = x.geometriesBeforeManaged (handle)).empty(); }, 20000))
        {
            ADD_FAILURE() << "the window never reached the screen";
            return {};
        }
        if (geometries.size() == 1)
            return geometries.front();
        juce::StringArray steps;
        for (auto& g : geometries)
            steps.add (g.toString());
        ADD_FAILURE() << "the window went through " << steps.joinIntoString ("; ");
        return {};
    }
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
        const auto mapped = placeWhenMapped (x, handle);
        std::optional<juce::Rectangle<int>> managed;
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return (managed = x.geometryWhenManaged (handle)).has_value(); }, 20000))
            << "the window never reached the screen";
        EXPECT_EQ (managed->getWidth(), w.getWidth());
        EXPECT_EQ (managed->getHeight(), w.getHeight());
        if (mapped.has_value())
        {
            EXPECT_EQ (mapped->getWidth(), w.getWidth());
        }

        vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000);
        ASSERT_TRUE (x.windowManagerRoundTrip());
        vzdtest::deliverPostedMessages();
        screenshot (x, handle, c.picture);
        w.closeButtonPressed();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return c.window() == nullptr || ! c.window()->isVisible(); }, 20000));
        vzdtest::deliverPostedMessages();
    }
}

// The window manager is told the main window's limits and that it may resize it; whatever size a
// program asks for, the window ends within the limits at the deck's aspect with the whole deck
// shown, and a person dragging the frame's corner or its bottom edge gets the same, never a window
// larger than the screen's work area (its width, and its height less the title bar), nor one that
// reaches past the work area's edges from where it stands (the aspect widens a window whose
// bottom edge is dragged down).
TEST_F (DeckWindows, TheMainWindowStaysWithinItsLimits)
{
    vzdtest::XWatch x;
    const auto handle = handleOf (*window);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    // The window's first paint sends its size once more (see DeckDrawer's minimum size test):
    // made now, before any size is asked for.
    window->getPeer()->performAnyPendingRepaintsNow();
    ASSERT_TRUE (settle (x));
    const auto id = juce::String ((juce::int64) handle);
    const auto a = impl().windowAspectRatio();
    ASSERT_GT (a, 720.0 / 480.0);

    // As any other program sees it.
    const auto hints = run ({ "xprop", "-id", id, "WM_NORMAL_HINTS" });
    const auto smallest = hintedSize (hints, "minimum"), largest = hintedSize (hints, "maximum");
    EXPECT_GE (smallest.x, 720) << hints;
    EXPECT_GE (smallest.y, 480) << hints;
    EXPECT_LE (largest.x, 4000) << hints;
    EXPECT_LE (largest.y, 3000) << hints;
    EXPECT_GE (largest.x, smallest.x) << hints;
    // The deck's aspect too: a window manager then keeps it while a person drags the frame.
    EXPECT_LE (hintedAspect (hints, "minimum"), a) << hints;
    EXPECT_GE (hintedAspect (hints, "minimum"), a * 0.995) << hints;
    EXPECT_GE (hintedAspect (hints, "maximum"), a) << hints;
    EXPECT_LE (hintedAspect (hints, "maximum"), a * 1.005) << hints;
    EXPECT_TRUE (run ({ "xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS" }).contains ("_NET_WM_ACTION_RESIZE"))
        << "the window manager offers no resize";

    const auto workArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (largest.x, workArea.getWidth()) << hints;
    EXPECT_LE (largest.y, workArea.getHeight()) << hints;
    const auto expectWithinLimits = [&] (const juce::String& what)
    {
        SCOPED_TRACE (what);
        const auto size = window->getLocalBounds();
        EXPECT_EQ (x.size (handle), size) << "the display and the window disagree";
        EXPECT_GE (size.getWidth(), 720) << size.toString();
        EXPECT_GE (size.getHeight(), 480) << size.toString();
        EXPECT_LE (size.getWidth(), juce::jmin (4000, workArea.getWidth())) << size.toString();
        EXPECT_LE (size.getHeight(), juce::jmin (3000, workArea.getHeight())) << size.toString();
        // At the aspect, to the pixel the window manager or the deck rounds it to on either side.
        EXPECT_LE (juce::jmin (std::abs (size.getWidth() - size.getHeight() * a), std::abs (size.getHeight() - size.getWidth() / a)), 1.0)
            << size.toString();
        // Nothing of the deck is cut off: the canvas fits the window, and the window the screen.
        EXPECT_LE (1796.0f * impl().scale, (float) deck->getWidth() + 1.0f);
        EXPECT_LE (744.0f * impl().scale, (float) deck->getHeight() + 1.0f);
        const auto onScreen = x.screenArea (handle);
        EXPECT_TRUE (workArea.contains (onScreen)) << onScreen.toString() << " reaches past the work area " << workArea.toString();
    };

    struct Request
    {
        int width, height;
        const char* picture;
    };
    const Request requests[] = { { 500, 300, "wm-main-window-asked-500x300.png" }, { 100, 100, nullptr },
                                 { 719, 479, nullptr }, { 1400, 2000, nullptr }, { 1500, 622, nullptr } };
    for (auto& r : requests)
    {
        const auto what = "asked for " + juce::String (r.width) + " x " + juce::String (r.height);
        run ({ "xdotool", "windowsize", id, juce::String (r.width), juce::String (r.height) });
        ASSERT_TRUE (settle (x)) << what;
        expectWithinLimits (what);
        if (r.picture != nullptr)
            screenshot (x, handle, r.picture);
    }

    // Moved towards the right or the bottom of the screen first, then made larger by the window
    // manager (as at the end of a drag): the window stops at the screen's edges.
    struct Placed
    {
        int left, top, width, height;
        const char* picture;
    };
    const Placed placed[] = { { 500, 100, 1900, 1200, "wm-main-window-grown-at-the-right.png" }, { 100, 600, 1900, 1200, nullptr },
                              { 700, 400, 4000, 3000, nullptr } };
    for (auto& p : placed)
    {
        const auto what = "placed at " + juce::String (p.left) + ", " + juce::String (p.top) + ", asked for "
                        + juce::String (p.width) + " x " + juce::String (p.height);
        run ({ "xdotool", "windowsize", id, "720", "480" });
        ASSERT_TRUE (settle (x)) << what;
        run ({ "xdotool", "windowmove", id, juce::String (p.left), juce::String (p.top) });
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.windowManagerRoundTrip() && x.screenArea (handle).getX() > 0
                                                                 && std::abs (x.screenArea (handle).getX() - p.left) < 100; }, 20000))
            << what << ": not moved, at " << x.screenArea (handle).toString();
        run ({ "xdotool", "windowsize", id, juce::String (p.width), juce::String (p.height) });
        ASSERT_TRUE (settle (x)) << what;
        expectWithinLimits (what);
        const auto grown = x.screenArea (handle);
        EXPECT_TRUE (grown.getRight() > workArea.getRight() - 40 || grown.getBottom() > workArea.getBottom() - 40)
            << what << ": did not grow to an edge but to " << grown.toString();
        if (p.picture != nullptr)
            screenshot (x, handle, p.picture);
    }

    // A person drags the frame's bottom right corner far up and left, then down and right. The
    // display is shared with other test programs: the press is made only once the frame is the
    // window under the pointer, and a drag that changed nothing (the pointer taken by another
    // program in the middle of it) is made again. What each attempt met is told on failure.
    ASSERT_NE (x.topLevelOf (handle), handle) << "no frame around the window";

    // Where the frame is taken: its bottom right corner, or the middle of its bottom edge.
    enum class Grip { corner, bottomEdge };
    const auto gripPoint = [&] (Grip grip)
    {
        const auto area = x.area (x.topLevelOf (handle));
        return grip == Grip::corner ? juce::Point<int> (area.getRight() - 2, area.getBottom() - 2)
                                    : juce::Point<int> (area.getCentreX(), area.getBottom() - 2);
    };

    // Some window managers' frames take no pointer at all there (metacity's resize borders are
    // invisible and do not take the pointer with the theme it has here): nothing to drag then.
    run ({ "xdotool", "mousemove", juce::String (gripPoint (Grip::corner).x), juce::String (gripPoint (Grip::corner).y) });
    if (vzdtest::runMessageLoopUntil ([&] { return x.topLevelUnderPointer() != 0; }, 2000) == false)
    {
        std::cout << "the frame takes no pointer at its corner: no drag under this window manager\n";
        return;
    }

    juce::String attempts;
    const auto dragFrame = [&] (Grip grip, juce::Point<int> by)
    {
        const auto before = window->getLocalBounds();
        attempts.clear();
        for (int attempt = 0; attempt < 5 && window->getLocalBounds() == before; ++attempt)
        {
            const auto frame = x.topLevelOf (handle);
            const auto area = x.area (frame);
            const auto from = gripPoint (grip);
            const auto to = from + by;
            window->toFront (false);
            // A key or button another program on the display left held down turns the press
            // into another gesture (a modifier and the button move the window, or nothing):
            // let go of it first.
            if (const auto held = x.heldDown(); held != 0)
            {
                attempts << "\n  held down before the press: 0x" << juce::String::toHexString ((int) held);
                run ({ "xdotool", "keyup", "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Super_L", "Super_R" });
                for (const auto* button : { "1", "2", "3" })
                    run ({ "xdotool", "mouseup", button });
                vzdtest::runMessageLoopUntil ([&] { return x.heldDown() == 0; }, 20000);
            }
            run ({ "xdotool", "mousemove", juce::String (from.x), juce::String (from.y) });
            const bool ours = vzdtest::runMessageLoopUntil ([&] { return x.topLevelUnderPointer() == frame; }, 20000);
            attempts << "\n  frame " << area.toString() << ", pointer at " << from.toString()
                     << (ours ? " over the frame" : " over another window");
            if (! ours)
                continue;
            // Each step once the window manager has handled the one before, as a person's hand
            // moves: the press, a small move that starts the drag, then on to the end. (Sent in
            // one burst, the first drag of a run often changed nothing.)
            const auto start = [] (int d) { return d > 0 ? 12 : (d < 0 ? -12 : 0); };
            const juce::Point<int> steps[] = { from + juce::Point<int> (start (by.x), start (by.y)), from + by / 2, to };
            run ({ "xdotool", "mousedown", "1" });
            bool handled = x.windowManagerRoundTrip();
            for (auto step : steps)
            {
                run ({ "xdotool", "mousemove", juce::String (step.x), juce::String (step.y) });
                handled = handled && x.windowManagerRoundTrip();
            }
            // The program hears of the size the frame has now and does what it does about it
            // while the frame is still held, as a program that runs all along does.
            vzdtest::runMessageLoopUntil ([&] { return x.size (handle) == window->getLocalBounds(); }, 20000);
            vzdtest::deliverPostedMessages();
            run ({ "xdotool", "mouseup", "1" });
            const bool settled = handled && settle (x);
            if (! handled)
                attempts << ", the window manager did not answer during the drag";
            else if (! settled)
                attempts << ", the window never settled at " << x.size (handle).toString() << " (it has "
                         << window->getLocalBounds().toString() << ")";
            if (! settled)
                return false;
            attempts << ", then " << window->getLocalBounds().toString();
        }
        return true;
    };
    const auto before = window->getLocalBounds();
    ASSERT_TRUE (dragFrame (Grip::corner, { -1600, -900 }));
    EXPECT_LT (window->getWidth(), before.getWidth()) << "the corner did not resize the window:" << attempts;
    EXPECT_EQ (window->getHeight(), 480);
    expectWithinLimits ("dragged small");
    screenshot (x, handle, "wm-main-window-dragged-small.png");

    ASSERT_TRUE (dragFrame (Grip::corner, { 300, 300 }));
    EXPECT_GT (window->getHeight(), 480) << "the corner did not resize the window:" << attempts;
    expectWithinLimits ("dragged larger");

    // The bottom edge dragged down to the foot of the screen: at the deck's aspect the width
    // would grow past the screen's. (xfwm4 takes a press on an edge that moves at once for no
    // resize, whatever the moves; the window then stays as it is, within its limits too.)
    const auto heightBefore = window->getHeight();
    ASSERT_TRUE (dragFrame (Grip::bottomEdge, { 0, workArea.getBottom() - 1 - gripPoint (Grip::bottomEdge).y }));
    if (window->getHeight() == heightBefore)
        std::cout << "the bottom edge did not resize the window:" << attempts << "\n";
    expectWithinLimits ("its bottom edge dragged down");
    screenshot (x, handle, "wm-main-window-dragged-down.png");

    // The same from further right, by the bottom edge and by the corner, where the aspect takes
    // the window's right edge past the screen's long before its bottom edge reaches the foot of
    // the screen. (Some window managers drop a size the program asks for while a person still
    // holds the frame.)
    struct FromTheRight
    {
        const char* name;
        Grip grip;
        const char* picture;
    };
    const FromTheRight fromTheRight[] = { { "its bottom edge", Grip::bottomEdge, "wm-main-window-dragged-down-at-the-right.png" },
                                          { "its corner", Grip::corner, nullptr } };
    for (auto& d : fromTheRight)
    {
        const auto what = juce::String ("moved right, ") + d.name + " dragged down";
        run ({ "xdotool", "windowsize", id, "720", "480" });
        ASSERT_TRUE (settle (x)) << what;
        run ({ "xdotool", "windowmove", id, "500", "100" });
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.windowManagerRoundTrip() && std::abs (x.screenArea (handle).getX() - 500) < 100; }, 20000))
            << what << ": not moved, at " << x.screenArea (handle).toString();
        const auto heightBeforeDrag = window->getHeight();
        ASSERT_TRUE (dragFrame (d.grip, { 0, workArea.getBottom() - 1 - gripPoint (d.grip).y })) << what << attempts;
        if (window->getHeight() == heightBeforeDrag)
            std::cout << what << " did not resize the window:" << attempts << "\n";
        expectWithinLimits (what);
        if (d.picture != nullptr)
            screenshot (x, handle, d.picture);
    }
}

// A person resizes the main window by its frame, by each window manager's own means: a press on
// the frame's edge or corner (the window manager asked to resize from there, as its invisible
// borders do not take the pointer under every theme), or the modifier and button that resize from
// the nearest corner or edge wherever the pointer is in the window (Alt and the right button under
// openbox and xfwm4, Super and the middle button under metacity). Whichever edge or corner is
// dragged and from wherever the window stood (past the right edge of the screen, as a person
// leaves a window, or near an edge), the window ends on the screen, its frame too, at the deck's
// aspect with the whole deck shown, and a drag that made it larger never leaves it smaller than
// it was: it is moved onto the screen, not cut to what lay right of and below it.
TEST_F (DeckWindows, AFrameDragLeavesTheWindowOnTheScreenAndNeverSmallerForADragThatEnlarges)
{
    vzdtest::XWatch x;
    const auto handle = handleOf (*window);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    window->getPeer()->performAnyPendingRepaintsNow();   // its size sent once more at its first paint
    ASSERT_TRUE (settle (x));
    x.watchProperties (handle);
    const auto id = juce::String ((juce::int64) handle);
    const auto a = impl().windowAspectRatio();
    const auto workArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto wm = x.windowManagerName();
    const bool superAndMiddle = wm == "metacity";

    // Settled: the frame let go, the window manager's answers in, no correction on its way, and
    // the display and the window agree on where the window is and how large.
    const auto settled = [&]
    {
        return vzdtest::runMessageLoopUntil ([&]
        {
            if (x.heldDown() != 0 || ! x.windowManagerRoundTrip())
                return false;
            vzdtest::deliverPostedMessages();
            return ! impl().aspectSnapPending && x.screenArea (handle) == window->getBounds();
        }, 20000);
    };

    enum class Means { frame, modifierAndButton };
    // _NET_WM_MOVERESIZE's directions, and the side of the window each stands for (0 the left or
    // top, 1 the right or bottom, 0.5 neither).
    enum Grip { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
    const juce::Point<float> side[] = { { 0, 0 }, { 0.5f, 0 }, { 1, 0 }, { 1, 0.5f }, { 1, 1 }, { 0.5f, 1 }, { 0, 1 }, { 0, 0.5f } };

    struct Drag
    {
        const char* name;
        juce::Point<int> place;   // where the window is moved first (as far as the window manager lets it)
        Grip grip;
        juce::Point<int> by;      // how far the pointer moves
        Means means;
        bool enlarges;
        const char* picture;
        bool placesTheFrame = false;   // the place is that of the frame's top left corner, not the window's
        bool everyManagerResizes = true;   // false: a window manager may refuse the drag outright
    };
    const Drag drags[] = {
        { "moved past the right edge, its bottom edge dragged down", { 800, 200 }, bottom, { 0, 100 }, Means::frame, true,
          "wm-main-window-bottom-dragged-past-the-right.png" },
        { "moved past the right edge, its bottom edge dragged down by the modifier", { 800, 200 }, bottom, { 0, 100 },
          Means::modifierAndButton, true, nullptr },
        { "near the top, its top edge dragged up", { 300, 200 }, top, { 0, -150 }, Means::frame, true, nullptr },
        { "its right edge dragged right", { 200, 300 }, right, { 200, 0 }, Means::frame, true, nullptr },
        { "near the left, its top left corner dragged up and left", { 60, 300 }, topLeft, { -40, -250 }, Means::frame, true,
          "wm-main-window-top-left-dragged.png" },
        { "near the left, its top left corner dragged up and left by the modifier", { 40, 300 }, topLeft, { -200, -200 },
          Means::modifierAndButton, true, "wm-main-window-top-left-dragged-by-the-modifier.png" },
        { "near the left, its left edge dragged left by the modifier", { 60, 300 }, left, { -200, 0 }, Means::modifierAndButton,
          true, nullptr },
        { "near the bottom, its bottom left corner dragged down and left", { 200, 500 }, bottomLeft, { -150, 300 }, Means::frame,
          true, nullptr },
        { "its bottom right corner dragged in", { 300, 300 }, bottomRight, { -400, -200 }, Means::frame, false, nullptr },
        // A window manager that keeps the aspect while a side edge is dragged grows the window up
        // as much as down, where the frame has no room above it.
        { "its frame at the top of the screen, its right edge dragged right", { 200, 3 }, right, { 100, 0 }, Means::frame, true,
          "wm-main-window-right-dragged-at-the-top.png", true },
        { "its frame at the top of the screen, its left edge dragged left", { 200, 3 }, left, { -100, 0 }, Means::frame, true,
          "wm-main-window-left-dragged-at-the-top.png", true },
        // One that keeps the frame's top on the screen and widens the window only (metacity): the
        // deck takes the width and grows the height with it, down. xfwm4 refuses the drag.
        { "its frame against the top of the screen, its top left corner dragged out", { 210, 0 }, topLeft, { -250, -125 },
          Means::frame, true, "wm-main-window-top-left-dragged-at-the-top.png", true, false },
        { "its frame against the top of the screen, its top right corner dragged out", { 210, 0 }, topRight, { 250, -125 },
          Means::frame, true, nullptr, true, false },
    };

    for (auto& d : drags)
    {
        SCOPED_TRACE (d.name);
        // At 1500 x 621 (the deck's aspect), then moved.
        run ({ "xdotool", "windowsize", id, "1500", "621" });
        ASSERT_TRUE (settled()) << window->getBounds().toString() << " on the display " << x.screenArea (handle).toString();
        const auto place = d.placesTheFrame ? d.place + juce::Point<int> (x.frameExtents (handle).getLeft(), x.frameExtents (handle).getTop())
                                            : d.place;
        run ({ "xdotool", "windowmove", id, juce::String (place.x), juce::String (place.y) });
        ASSERT_TRUE (settled()) << window->getBounds().toString() << " on the display " << x.screenArea (handle).toString();
        const auto before = window->getBounds();
        if (d.placesTheFrame)
        {
            ASSERT_EQ (x.frameExtents (handle).addedTo (before).getTopLeft(), d.place) << "the frame is elsewhere";
        }
        ASSERT_EQ (before.getWidth(), 1500);

        juce::String attempts;
        int hintsWrittenWhileHeld = 0;
        SizesSeen sizes (*window);
        for (int attempt = 0; attempt < 5 && std::none_of (sizes.seen.begin(), sizes.seen.end(), [&] (auto s) { return s != before.withZeroOrigin(); }); ++attempt)
        {
            // A key or button left held down on the display turns the press into another gesture.
            if (x.heldDown() != 0)
            {
                run ({ "xdotool", "keyup", "Alt_L", "Super_L", "Shift_L", "Control_L" });
                for (const auto* button : { "1", "2", "3" })
                    run ({ "xdotool", "mouseup", button });
                vzdtest::runMessageLoopUntil ([&] { return x.heldDown() == 0; }, 20000);
            }
            window->toFront (false);

            // The frame: just outside the window's frame at the grip. The modifier and button: in
            // the window, 40 px in from the edges of the grip.
            const auto area = x.screenArea (handle);
            const auto frame = x.frameExtents (handle);
            // (on the screen's edge where the frame stands against it)
            const auto outside = frame.addedTo (area).expanded (3).getIntersection ({ 0, 0, 1920, 1200 });
            const auto& s = side[d.grip];
            const auto along = [] (float f, int low, int high, int middle) { return f == 0.0f ? low : (f == 1.0f ? high : middle); };
            const auto from = d.means == Means::frame
                                ? juce::Point<int> (along (s.x, outside.getX(), outside.getRight() - 1, area.getCentreX()),
                                                    along (s.y, outside.getY(), outside.getBottom() - 1, area.getCentreY()))
                                : juce::Point<int> (along (s.x, area.getX() + 40, area.getRight() - 41, area.getCentreX()),
                                                    along (s.y, area.getY() + 40, area.getBottom() - 41, area.getCentreY()));
            ASSERT_TRUE (juce::Rectangle<int> (0, 0, 1920, 1200).contains (from)) << "the grip is off the screen at " << from.toString();
            attempts << "\n  window " << area.toString() << ", pressed at " << from.toString();

            run ({ "xdotool", "mousemove", juce::String (from.x), juce::String (from.y) });
            ASSERT_TRUE (x.windowManagerRoundTrip());
            const int hintsBefore = x.propertyWrites (handle, "WM_NORMAL_HINTS");
            const juce::String button = d.means == Means::frame ? "1" : (superAndMiddle ? "2" : "3");
            const juce::String modifier = superAndMiddle ? "Super_L" : "Alt_L";
            if (d.means == Means::modifierAndButton)
                run ({ "xdotool", "keydown", modifier });
            run ({ "xdotool", "mousedown", button });
            bool handled = x.windowManagerRoundTrip();
            if (d.means == Means::frame)
            {
                x.requestResizeFrom (handle, from, (int) d.grip, 1);
                handled = handled && x.windowManagerRoundTrip();
            }
            // Each step once the window manager has handled the one before, as a hand moves.
            const auto start = [] (int v) { return v > 0 ? 12 : (v < 0 ? -12 : 0); };
            for (auto step : { from + juce::Point<int> (start (d.by.x), start (d.by.y)), from + d.by / 2, from + d.by })
            {
                run ({ "xdotool", "mousemove", "--", juce::String (step.x), juce::String (step.y) });
                handled = handled && x.windowManagerRoundTrip();
            }
            // The program hears of the size the frame has now while it is still held, and leaves
            // its size hints as they are: the window manager would apply them again, as a request
            // of the program's, in place of the person's drag.
            vzdtest::runMessageLoopUntil ([&] { return x.size (handle) == window->getLocalBounds(); }, 20000);
            vzdtest::deliverPostedMessages();
            hintsWrittenWhileHeld += x.propertyWrites (handle, "WM_NORMAL_HINTS") - hintsBefore;
            run ({ "xdotool", "mouseup", button });
            if (d.means == Means::modifierAndButton)
                run ({ "xdotool", "keyup", modifier });
            ASSERT_TRUE (handled) << "the window manager did not answer during the drag" << attempts;
            ASSERT_TRUE (settled()) << "never settled: the window has " << window->getBounds().toString() << ", the display "
                                    << x.screenArea (handle).toString() << attempts;
            attempts << ", then " << window->getBounds().toString();
        }
        const bool resized = std::any_of (sizes.seen.begin(), sizes.seen.end(), [&] (auto s) { return s != before.withZeroOrigin(); });
        if (! resized && ! d.everyManagerResizes)
            continue;
        ASSERT_TRUE (resized) << "the drag never resized the window:" << attempts;

        EXPECT_EQ (hintsWrittenWhileHeld, 0) << "the size hints were written while the frame was held" << attempts;
        const auto after = window->getBounds();
        const auto withFrame = x.frameExtents (handle).addedTo (after);
        EXPECT_TRUE (workArea.contains (withFrame)) << after.toString() << " (with its frame " << withFrame.toString()
                                                   << ") is not within the work area " << workArea.toString() << attempts;
        if (d.enlarges)
            EXPECT_TRUE (after.getWidth() >= before.getWidth() && after.getHeight() >= before.getHeight())
                << "a drag that enlarged it left it at " << after.toString() << ", from " << before.toString() << attempts;
        else
            EXPECT_TRUE (after.getWidth() <= before.getWidth() && after.getHeight() <= before.getHeight())
                << "a drag that made it smaller left it at " << after.toString() << ", from " << before.toString() << attempts;
        // At the aspect, but for the few pixels of a window manager's rounding the deck leaves alone.
        EXPECT_LE (juce::jmin (std::abs (after.getWidth() - after.getHeight() * a), std::abs (after.getHeight() - after.getWidth() / a)),
                   (double) DeckComponent::Impl::snapTolerance)
            << after.toString();
        EXPECT_LE (1796.0f * impl().scale, (float) deck->getWidth() + 1.0f);
        EXPECT_LE (744.0f * impl().scale, (float) deck->getHeight() + 1.0f);
        if (d.picture != nullptr)
            screenshot (x, 0, d.picture);
    }
}

// Maximised, the main window keeps the size the window manager gives it and the deck is drawn
// inside at its aspect, centred, whole; the program asks for no size of its own meanwhile (each
// such request the window manager answers with its own size again, over and over). Made normal
// again through the window state (as a taskbar does; some window managers undo the two directions
// one after the other), it goes back to the size it had, round after round: the hints it left for
// the window manager while maximised bind nothing it goes back to.
TEST_F (DeckWindows, AMaximisedMainWindowKeepsTheWindowManagersSize)
{
    vzdtest::XWatch x;
    const auto handle = handleOf (*window);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    ASSERT_TRUE (settle (x));
    // A size of the person's own, at the deck's aspect, other than the one it opened at.
    run ({ "xdotool", "windowsize", juce::String ((juce::int64) handle), "1500", "622" });
    ASSERT_TRUE (settle (x));
    const auto before = window->getBounds();
    ASSERT_NE (before.getWidth(), deck->getPreferredSize().getWidth()) << before.toString();

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        juce::Rectangle<int> maximised;
        {
            // Every size the window takes while it is maximised, the program's requests included.
            SizesSeen sizes (*window);
            x.requestMaximised (handle, true);
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isMaximised (handle); }, 20000)) << "not maximised";
            // The window manager's size reached the window, and what the program did about it
            // the window manager has seen and answered, several times over.
            for (int i = 0; i < 5; ++i)
            {
                juce::X11Symbols::getInstance()->xFlush (juce::XWindowSystem::getInstance()->getDisplay());
                ASSERT_TRUE (x.windowManagerRoundTrip());
                vzdtest::deliverPostedMessages();
                vzdtest::deliverPostedMessages();
            }
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.size (handle) == window->getLocalBounds(); }, 20000));
            maximised = window->getLocalBounds();

            EXPECT_GT (maximised.getWidth(), before.getWidth()) << maximised.toString();
            EXPECT_FALSE (impl().aspectSnapPending);
            juce::StringArray asked;
            for (auto& size : sizes.seen)
                if (size != maximised)
                    asked.add (size.toString());
            EXPECT_TRUE (asked.isEmpty()) << "the window took sizes of its own while maximised: " << asked.joinIntoString ("; ");
        }

        // The whole deck, centred.
        const auto canvas = juce::Rectangle<float> (1796.0f, 744.0f) * impl().scale;
        EXPECT_LE (canvas.getWidth(), (float) deck->getWidth() + 1.0f);
        EXPECT_LE (canvas.getHeight(), (float) deck->getHeight() + 1.0f);
        const auto placed = deck->getLocalArea (&impl().canvas, impl().canvas.getLocalBounds());
        EXPECT_NEAR (placed.getCentreX(), deck->getWidth() / 2, 2) << placed.toString();
        EXPECT_NEAR (placed.getCentreY(), deck->getHeight() / 2, 2) << placed.toString();
        if (round == 1)
            screenshot (x, handle, "wm-main-window-maximised.png");

        x.requestMaximised (handle, false);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! x.isMaximisedEitherWay (handle); }, 20000));
        ASSERT_TRUE (settle (x));
        EXPECT_EQ (window->getLocalBounds(), before.withZeroOrigin())
            << "not back at its earlier size " << before.getWidth() << " x " << before.getHeight() << " but at "
            << window->getWidth() << " x " << window->getHeight();
    }
    screenshot (x, handle, "wm-main-window-restored.png");
}

// The main window reaches the screen once, at the deck's preferred size, centred.
TEST_F (DeckWindows, TheMainWindowMapsOnceAtItsOwnSizeAndPlace)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto preferred = deck->getPreferredSize();
    EXPECT_EQ (placeWhenMapped (watch, handleOf (*window)),
               juce::Rectangle<int> (area.getCentreX() - preferred.getWidth() / 2, area.getCentreY() - preferred.getHeight() / 2,
                                     preferred.getWidth(), preferred.getHeight()));
}

// Editors of built-in units and JUCE's generic editor, opened and closed again and again, each
// time reach the screen once, at their own size and place, and end there (their frame around
// them), the whole editor showing.
TEST_F (DeckWindows, EditorsMapOnceAtTheirOwnSizeAndPlace)
{
    auto& chain = *engine.tracks[0]->chain;
    ASSERT_TRUE (chain.addInstance (std::make_unique<vzdtest::FakePlugin> (1, 1), -1).isEmpty());
    for (auto* uri : { "orvotech://gate", "orvotech://brisalo-vox" })
    {
        juce::PluginDescription d;
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = uri;
        ASSERT_EQ (chain.load (d), "") << uri;
    }
    ASSERT_EQ (chain.getNumSlots(), 3);

    for (int round = 0; round < 6; ++round)
        for (int slot = 0; slot < chain.getNumSlots(); ++slot)
        {
            SCOPED_TRACE ("round " + juce::String (round) + ", " + chain.getSlotName (slot));
            vzdtest::XWatch x;
            chain.openEditor (slot);
            auto* w = chain.slots[(size_t) slot]->editor.get();
            ASSERT_NE (w, nullptr);
            const auto own = w->getBounds();
            const auto handle = handleOf (*w);
            EXPECT_EQ (placeWhenMapped (x, handle), own);

            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
            // Its first picture drawn and all it asked of the display since handled by the window
            // manager.
            vzdtest::deliverPostedMessages();
            w->getPeer()->performAnyPendingRepaintsNow();
            juce::X11Symbols::getInstance()->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
            ASSERT_TRUE (x.windowManagerRoundTrip());
            // Where a person sees it: still where it was framed, not moved after that (to the
            // corner of the screen, where the frame stood while the window manager set it up).
            const auto onScreen = x.screenArea (handle);
            EXPECT_NEAR (onScreen.getX(), own.getX(), 2) << onScreen.toString();
            EXPECT_NEAR (onScreen.getY(), own.getY(), 2) << onScreen.toString();
            // The window hears where it is (the window manager's word on it may still be on its way).
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
            {
                const auto offset = w->getPosition() - x.screenArea (handle).getPosition();
                return std::abs (offset.x) <= 2 && std::abs (offset.y) <= 2;
            }, 20000)) << "the window holds " << w->getBounds().toString() << ", the display " << x.screenArea (handle).toString();
            EXPECT_EQ (w->getWidth(), own.getWidth());
            EXPECT_EQ (w->getHeight(), own.getHeight());
            EXPECT_EQ (w->getContentComponent()->getBounds(), own.withZeroOrigin()) << "the editor is cut off";
            // Where it was placed, to a pixel or two: the window manager frames the window where
            // it asked to be (static gravity), not lower and further right by the frame.
            EXPECT_NEAR (w->getX(), own.getX(), 2) << w->getBounds().toString();
            EXPECT_NEAR (w->getY(), own.getY(), 2) << w->getBounds().toString();
            if (round == 0 && slot == 2)
                screenshot (x, handle, "wm-brisalo-editor.png");

            w->closeButtonPressed();
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return chain.slots[(size_t) slot]->editor == nullptr; }, 20000));
            vzdtest::deliverPostedMessages();
        }
}

// The label and project name dialogs, opened as a person opens them (the input menu's "Label
// track…", a click on the tape's name): what is typed once the dialog is on the screen with the
// keyboard's focus, with no click into it, lands in its field, and Return keeps it.
TEST_F (DeckWindows, ADialogsFieldHasTheKeyboardOnceItsWindowHasTheFocus)
{
    vzdtest::XWatch x;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handleOf (*window)); }, 20000));
    ASSERT_TRUE (x.windowManagerRoundTrip());
    vzdtest::deliverPostedMessages();

    struct Case
    {
        const char* name;
        std::function<void()> open;
        bool selectAllFirst;      // Ctrl+A before typing (the field starts with text)
        const char* typed;        // typed into the dialog, key by key, Return after them
        std::function<juce::String()> result;
        const char* expected;
        const char* picture;
    };
    const Case cases[] = {
        { "Label track…",
          [this]
          {
              clickAt (deck->strips[0]->inputKey.getScreenBounds().getCentre());
              ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return showingMenu() != nullptr; }, 20000)) << "no menu showed";
              for (auto& entry : deckui::openMenu())
                  if (entry.text.startsWith ("Label track") && entry.handler != nullptr)
                      entry.handler->getActions().invoke (juce::AccessibilityActionType::press);
          },
          false, "vox", [this] { return engine.tracks[0]->name; }, "VOX", "wm-label-dialog-typed.png" },
        { "the project name",
          [this] { clickAt (deck->header->nameKey.getScreenBounds().getCentre()); },
          true, "live tape", [this] { return project->name; }, "live tape", "wm-project-name-dialog-typed.png" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().textDialog != nullptr; }, 20000)) << "no dialog";
        auto* dialog = impl().textDialog.get();
        // On the screen with the display's keyboard focus, as a person sees it before typing.
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
        {
            auto* peer = dialog->getPeer();
            return peer != nullptr && x.isViewable (handleOf (*dialog)) && peer->isFocused();
        }, 20000)) << "the dialog never had the keyboard's focus";

        // Typed as a person types: each key once the one before has shown.
        auto* field = dialog->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        if (c.selectAllFirst)
        {
            run ({ "xdotool", "key", "ctrl+a" });
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
            {
                return field->getText().isNotEmpty() && field->getHighlightedRegion().getLength() == field->getTotalNumChars();
            }, 20000)) << "Ctrl+A selected nothing: " << whereTheKeysGo (x, *dialog);
        }
        const juce::String typed (c.typed);
        for (int i = 0; i < typed.length(); ++i)
        {
            run ({ "xdotool", "key", typed[i] == ' ' ? juce::String ("space") : juce::String::charToString (typed[i]) });
            const auto soFar = typed.substring (0, i + 1);
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return field->getText() == soFar; }, 20000))
                << "typed into nothing: the field holds \"" << field->getText() << "\" after \"" << soFar << "\"; "
                << whereTheKeysGo (x, *dialog);
        }
        screenshot (x, handleOf (*dialog), c.picture);

        run ({ "xdotool", "key", "Return" });
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().textDialog == nullptr; }, 20000)) << "Return did not close it";
        EXPECT_EQ (c.result(), c.expected);
    }
}

// Keys typed on the keyboard as a question shows over the deck, as a person types them (Return
// is also the deck's rewind key, pressed often): no key gives an answer that cannot be undone (no
// letter answers at all), Escape gives CANCEL, and in the questions whose first answer keeps the
// take (SAVE & QUIT, SAVE & RESTART) Return gives that answer. Each key typed once the question's
// window has the display's focus, and Return also while the main window still has it (the window
// manager not yet round to the question).
TEST_F (DeckWindows, AKeyTypedAsAQuestionShowsGivesNoAnswerThatCannotBeUndone)
{
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return watch.isViewable (handleOf (*window)); }, 20000));
    ASSERT_TRUE (watch.windowManagerRoundTrip());
    vzdtest::TempDir projects;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());

    // A saved tape that OPEN would put in place of the take.
    project->name = "saved";
    engine.writeTrack (0, deckui::sineTake (1.0));
    ASSERT_EQ (project->save (nullptr), "");
    const auto saved = projects.dir.getChildFile ("saved");

    int quits = 0;
    std::vector<bool> restarts;
    enum class Answer { none, cancel, keepsTheTake };
    struct Box
    {
        const char* title;
        std::function<void()> ask;
        const char* letters;   // the first letters of its answers
        bool returnKeeps;      // Return gives the first answer, which keeps the take
    };
    const Box boxes[] = {
        { "Erase track 1?", [this] { impl().eraseTrack (0); }, "ec", false },
        { "New tape?", [this] { impl().newTape(); }, "nc", false },
        { "Open saved?", [&] { impl().confirmOpen (saved); }, "oc", false },
        { "Quit VAZI DODU?", [&] { deck->closeRequested ([&quits] { ++quits; }); }, "sqc", true },
        { "Save this tape first?", [&] { impl().confirmRestartForUpdate ([&restarts] (bool yes) { restarts.push_back (yes); }); },
          "src", true },
    };

    struct KeysSeen : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { ++count; return false; }
        int count = 0;
    };

    int number = 0;
    for (auto& box : boxes)
    {
        struct Key { juce::String name; bool mainWindowFocused; Answer answer; };
        std::vector<Key> keys { { "Return", false, box.returnKeeps ? Answer::keepsTheTake : Answer::none },
                                { "Return", true, box.returnKeeps ? Answer::keepsTheTake : Answer::none } };
        for (auto letter : juce::String (box.letters))
            keys.push_back ({ juce::String::charToString (letter), false, Answer::none });
        keys.push_back ({ "Escape", false, Answer::cancel });

        for (auto& key : keys)
        {
            SCOPED_TRACE (juce::String (box.title) + ", " + key.name + (key.mainWindowFocused ? " (the main window focused)" : ""));
            // A take not saved, on a tape of its own name.
            project->name = "keys " + juce::String (++number);
            const double seconds = 1.0 + number / 100.0;
            engine.writeTrack (0, deckui::sineTake (seconds));
            const auto length = engine.tracks[0]->recordedLength.load();
            ASSERT_TRUE (project->hasUnsavedChanges());
            const int quitsBefore = quits;
            const auto restartsBefore = restarts.size();

            box.ask();
            auto* shown = deckui::waitForAlert (box.title);
            ASSERT_NE (shown, nullptr) << "the question did not show";
            juce::Component::SafePointer<juce::AlertWindow> alert (shown);
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
            {
                auto* peer = alert != nullptr ? alert->getPeer() : nullptr;
                return peer != nullptr && watch.isViewable (handleOf (*alert)) && peer->isFocused();
            }, 30000)) << "the question never had the keyboard's focus";
            if (key.mainWindowFocused)
                run ({ "xdotool", "windowfocus", "--sync", juce::String ((juce::int64) handleOf (*window)) }, 20000);

            KeysSeen seen;
            alert->addKeyListener (&seen);
            run ({ "xdotool", "key", "--clearmodifiers", key.name });
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return seen.count > 0 || alert == nullptr || ! alert->isCurrentlyModal(); }, 30000))
                << "the key never came";
            deckui::deliverModalResult();

            const bool stillAsks = alert != nullptr && alert->isCurrentlyModal();
            if (key.answer == Answer::none)
            {
                EXPECT_TRUE (stillAsks) << "the key answered the question";
                if (stillAsks)
                {
                    alert->removeKeyListener (&seen);
                    run ({ "xdotool", "key", "--clearmodifiers", "Escape" });
                    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return alert == nullptr || ! alert->isCurrentlyModal(); }, 30000))
                        << "Escape did not cancel";
                    deckui::deliverModalResult();
                }
            }
            else
            {
                EXPECT_FALSE (stillAsks) << "the key gave no answer";
                if (alert != nullptr)
                {
                    alert->removeKeyListener (&seen);
                    if (alert->isCurrentlyModal())
                        alert->exitModalState (0);
                    deckui::deliverModalResult();
                }
            }

            // The take is where it was, on the tape of the same name; only the answer that keeps it
            // saved it (and quit, or agreed to the restart).
            const bool kept = key.answer == Answer::keepsTheTake;
            EXPECT_EQ (project->name, "keys " + juce::String (number));
            EXPECT_EQ (engine.tracks[0]->recordedLength.load(), length);
            EXPECT_EQ (projects.dir.getChildFile (project->name).getChildFile ("project.json").existsAsFile(), kept);
            EXPECT_EQ (quits - quitsBefore, kept && juce::String (box.title).startsWith ("Quit") ? 1 : 0);
            if (juce::String (box.title).startsWith ("Save this tape"))
            {
                ASSERT_EQ (restarts.size(), restartsBefore + 1);
                EXPECT_EQ (restarts.back(), kept);
            }
        }
    }
}

// The file choosers of IMPORT and of OPEN's "Browse…", opened as a person opens them, keep the
// rule of the program's other small windows: once the chooser is on the screen with the keyboard's
// focus, what is typed lands in its file name field without a click into it; and the window
// manager's close (Alt+F4, or the close request a pager or wmctrl sends) and Escape, typed as soon
// as the chooser has the focus or after typing, close it as Cancel does, choosing nothing.
TEST_F (DeckWindows, AFileChooserTakesTypingInItsFieldAndTheWindowManagersClose)
{
    vzdtest::XWatch x;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handleOf (*window)); }, 20000));
    ASSERT_TRUE (x.windowManagerRoundTrip());
    vzdtest::deliverPostedMessages();
    const auto tapeBefore = project->name;

    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* typed;        // typed into the chooser before it is closed
        const char* close;        // "keys": Alt+F4; "request": the close request of a pager; "Escape"
        const char* picture;
    };
    const auto openBrowse = [this]
    {
        clickAt (deck->reelPanel->openKey.getScreenBounds().getCentre());
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return showingMenu() != nullptr; }, 20000)) << "no menu showed";
        for (auto& entry : deckui::openMenu())
            if (entry.text.startsWith ("Browse") && entry.handler != nullptr)
                entry.handler->getActions().invoke (juce::AccessibilityActionType::press);
    };
    const auto openImport = [this] { clickAt (deck->masterColumn->importChip.getScreenBounds().getCentre()); };
    const Case cases[] = {
        { "IMPORT", openImport, "take.wav", "keys", "wm-import-chooser-typed.png" },
        { "IMPORT", openImport, "take.wav", "request", nullptr },
        { "IMPORT", openImport, "", "Escape", nullptr },
        { "IMPORT", openImport, "take.wav", "Escape", nullptr },
        { "OPEN's Browse", openBrowse, "take.wav", "keys", "wm-browse-chooser-typed.png" },
        { "OPEN's Browse", openBrowse, "take.wav", "request", nullptr },
        { "OPEN's Browse", openBrowse, "", "Escape", nullptr },
        { "OPEN's Browse", openBrowse, "take.wav", "Escape", nullptr },
    };

    // The chooser on the screen (a closed one stays on the desktop, hidden, until the next).
    const auto shownChooser = []() -> juce::FileChooserDialogBox*
    {
        auto* chooser = deckui::newestOnDesktop<juce::FileChooserDialogBox>();
        return chooser != nullptr && chooser->isVisible() ? chooser : nullptr;
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + ", \"" + c.typed + "\" typed, closed by " + c.close);
        c.open();
        juce::FileChooserDialogBox* chooser = nullptr;
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return (chooser = shownChooser()) != nullptr; }, 20000)) << "no chooser";
        // On the screen with the display's keyboard focus, as a person sees it before typing.
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
        {
            auto* peer = chooser->getPeer();
            return peer != nullptr && x.isViewable (handleOf (*chooser)) && peer->isFocused();
        }, 20000)) << "the chooser never had the keyboard's focus";
        auto* browser = deckui::findChild<juce::FileBrowserComponent> (*chooser);
        ASSERT_NE (browser, nullptr);
        auto* field = deckui::findChild<juce::TextEditor> (*browser);
        ASSERT_NE (field, nullptr) << "no file name field";

        // Typed as a person types: each key once the one before has shown. (The close below is
        // tried whether or not the typing worked.)
        const juce::String typed (c.typed);
        for (int i = 0; i < typed.length(); ++i)
        {
            run ({ "xdotool", "key", typed[i] == '.' ? juce::String ("period") : juce::String::charToString (typed[i]) });
            const auto soFar = typed.substring (0, i + 1);
            if (! vzdtest::runMessageLoopUntil ([&] { return field->getText() == soFar; }, 20000))
            {
                ADD_FAILURE() << "typed into nothing: the field holds \"" << field->getText() << "\" after \"" << soFar << "\"; "
                              << whereTheKeysGo (x, *chooser);
                break;
            }
        }
        if (c.picture != nullptr)
            screenshot (x, handleOf (*chooser), c.picture);

        // Closed by the window manager: gone, and nothing chosen (no menu of tracks to load onto,
        // no tape opened).
        const auto handle = handleOf (*chooser);
        if (juce::String (c.close) == "keys")
            run ({ "xdotool", "key", "alt+F4" });
        else if (juce::String (c.close) == "Escape")
            run ({ "xdotool", "key", "Escape" });
        else
            x.requestClose (handle);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
        {
            return shownChooser() == nullptr && ! x.isViewable (handle)
                && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
        }, 20000)) << c.close << " left the chooser open";
        deckui::deliverModalResult();
        EXPECT_EQ (showingMenu(), nullptr);
        EXPECT_TRUE (impl().pendingImportFile.isEmpty());
        EXPECT_TRUE (deckui::noAlertShowing());
        EXPECT_EQ (project->name, tapeBefore);
    }
}
