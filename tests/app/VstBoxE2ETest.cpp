// The VST BOX drawer in the real program: track 1's VST chip opens it, ZamComp comes in from the
// add menu and is bypassed, Ctrl+S stores the chain in "project.json"; and a scan started from
// the drawer runs its children as the program runs (past a file-size limit a write fails, it ends
// nobody) and leaves no scan process behind when the window is closed in the middle of it.
#include <gtest/gtest.h>

#include "ProgramDriver.h"
#include "support/PrivateJackServer.h"
#include "app/services/UntrustedText.h"
#include "host/KnownVst3.h"
#include "host/PluginHost.h"
#include "support/MenuKeys.h"
#include "support/ScanChildren.h"

namespace
{
    // Design points of the deck (the drawer's panel starts at (20, 660) and is 1756 wide).
    const juce::Point<float> track1Vst { 396.0f + 16.0f + 56.0f, 132.0f + 16.0f + 124.0f };
    const juce::Point<float> track1Arm { 396.0f + 16.0f + 56.0f, 132.0f + 16.0f + 404.0f };
    const juce::Point<float> addButton { 20.0f + 1464.0f + 57.0f, 660.0f + 46.0f };
    const juce::Point<float> scanButton { 20.0f + 1584.0f + 31.0f, 660.0f + 46.0f };
    const juce::Point<float> firstRowIn { 20.0f + 16.0f + 1495.0f + 22.0f, 660.0f + 60.0f + 28.0f };
    constexpr float drawerOpenHeight = 744.0f + 190.0f + 16.0f;

    // The range of aspect ratios (width / height) the program gives the window manager for the
    // window (WM_NORMAL_HINTS); empty while it gives none. The deck gives the aspect of what it
    // shows, and none while its drawer slides.
    juce::Range<double> aspectHint (const juce::String& window)
    {
        // "program specified minimum aspect ratio: 188863/100000"
        double least = 0.0, greatest = 0.0;
        for (const auto& line : juce::StringArray::fromLines (vzdtest::run ({ "xprop", "-id", window, "WM_NORMAL_HINTS" })))
        {
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto below = value.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
            const auto ratio = below > 0.0 ? value.upToFirstOccurrenceOf ("/", false, false).getDoubleValue() / below : 0.0;
            if (line.contains ("minimum aspect ratio"))
                least = ratio;
            else if (line.contains ("maximum aspect ratio"))
                greatest = ratio;
        }
        return { least, juce::jmax (least, greatest) };
    }

    // True when the deck keeps the window at the aspect of its canvas of that design height.
    bool keptAtAspect (const juce::String& window, float designHeight)
    {
        const auto range = aspectHint (window);
        const double ratio = 1796.0 / designHeight;
        return range.getStart() <= ratio && ratio <= range.getEnd();
    }

    // The window's geometry with the drawer shut and the deck settled at its aspect, just before
    // the drawer is opened.
    ::testing::AssertionResult closedGeometry (const juce::String& window, juce::Rectangle<int>& closed)
    {
        if (! vzdtest::waitFor ([&] { return keptAtAspect (window, 744.0f); }, 120000))
            return ::testing::AssertionFailure() << "the deck never kept its window at its aspect";
        closed = vzdtest::windowGeometry (window);
        return ::testing::AssertionSuccess();
    }

    // Waits for the drawer's slide to end: the deck keeps the window at the aspect of the deck
    // with the drawer open (it lets the aspect go while the drawer slides), and the window
    // manager has given the window the size the deck asked for: as wide as before, and taller by
    // the drawer at the deck's scale (a pixel or two either way for the scaling). open is the
    // window's geometry then.
    ::testing::AssertionResult drawerOpened (const juce::String& window, juce::Rectangle<int> closed, juce::Rectangle<int>& open)
    {
        if (! vzdtest::waitFor ([&] { return keptAtAspect (window, drawerOpenHeight); }, 120000))
        {
            const auto range = aspectHint (window);
            return ::testing::AssertionFailure() << "the drawer's slide never ended: the aspect given is " << range.getStart()
                                                 << " to " << range.getEnd() << ", the window " << vzdtest::windowGeometry (window).toString();
        }
        const float wanted = (float) closed.getHeight() * drawerOpenHeight / 744.0f;
        const bool sized = vzdtest::waitFor ([&]
        {
            open = vzdtest::windowGeometry (window);
            return std::abs ((float) open.getHeight() - wanted) <= 2.0f && open.getWidth() == closed.getWidth();
        }, 120000);
        if (sized)
            return ::testing::AssertionSuccess();
        vzdtest::screenshot ("root", "vstbox-drawer-not-open.png");
        return ::testing::AssertionFailure() << "the drawer slid open, but the window is " << open.toString() << " where "
                                             << closed.getWidth() << " x " << wanted << " was asked for (closed: "
                                             << closed.toString() << "; see vstbox-drawer-not-open.png)";
    }

    // True when the process ignores the signal (bit signal - 1 of the SigIgn mask in /proc).
    // True when the process has a handler of its own for the signal ("SigCgt" in its status),
    // which a program it starts does not inherit (an ignored signal, "SigIgn", it would).
    bool catchesSignal (juce::int64 pid, int signal)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        bool caught = false, ignored = true;
        for (const auto& line : juce::StringArray::fromLines (status))
        {
            const auto bit = (((juce::uint64) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0;
            if (line.startsWith ("SigCgt:"))
                caught = bit;
            else if (line.startsWith ("SigIgn:"))
                ignored = bit;
        }
        return caught && ! ignored;
    }

    // True when a live scan child of the parent catches the signal.
    bool aScanChildCatches (juce::int64 parent, int signal)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto dir = entry.getFile();
            const auto pid = dir.getFileName().getLargeIntValue();
            if (pid > 0 && vzdtest::parentOf (dir) == parent
                && vzdtest::readProcList (dir.getChildFile ("cmdline")).contains ("--pluginscan:")
                && catchesSignal (pid, signal))
                return true;
        }
        return false;
    }

    // The IN key of the drawer's first slot row, beside its word: lit while the plug-in runs,
    // dark when it is bypassed; the empty drawer is dark there too.
    juce::Point<float> firstRowInFace() { return firstRowIn - juce::Point<float> (14.0f, 0.0f); }
}

TEST (VstBoxE2E, ChainBuiltFromTheDeckIsSavedWithItsBypassFlag)
{
    // A server of its own: the window shows before the program's client is active, and the
    // tone would be connected to another test's program on a shared server.
    vzdtest::PrivateJackServer server ("vzd-e2e");
    ASSERT_TRUE (server.start());
    vzdtest::TempDir home;

    // What a scan of the zam plug-ins would have left in "plugins.xml"; the same list gives
    // the keys that reach ZamComp in the add menu.
    PluginHost lister;
    const auto comp = vzdtest::addKnownVst3 (lister, "ZamComp");
    vzdtest::addKnownVst3 (lister, "ZamEQ2");
    ASSERT_TRUE (comp.name.isNotEmpty()) << "zam-plugins are not installed";
    const auto appData = home.dir.getChildFile (".config/VAZI DODU");
    ASSERT_TRUE (appData.createDirectory().wasOk());
    ASSERT_TRUE (lister.getKnownPlugins().createXml()->writeTo (appData.getChildFile ("plugins.xml")));
    std::map<int, juce::PluginDescription> ids;
    std::vector<int> path;
    ASSERT_TRUE (vzdtest::menuPath (lister.buildPluginMenu (ids), "ZamComp", path));

    vzdtest::WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";
    vzdtest::JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    vzdtest::Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (vzdtest::waitFor ([&] { window = vzdtest::findWindowOf (program); return window.isNotEmpty(); }, 120000));
    ASSERT_TRUE (vzdtest::waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 120000));
    ASSERT_TRUE (vzdtest::deckShown (window, program));

    // A take on track 1, so that there is something to save.
    const auto lampOut = [] (juce::Colour c) { return ! vzdtest::lit (c); };
    auto geometry = vzdtest::windowGeometry (window);
    vzdtest::clickAt (vzdtest::designToScreen (geometry, track1Arm));
    ASSERT_TRUE (vzdtest::waitForPixel (window, vzdtest::deckPoints::armTrack1Face, vzdtest::lit)) << "ARM did not light";
    ASSERT_TRUE (vzdtest::pressRecUntilLit (window)) << "the REC lamp did not light";
    ASSERT_TRUE (tone.waitForFrames ((juce::int64) tone.rate));
    vzdtest::pressKey (window, "space");
    ASSERT_TRUE (vzdtest::waitForPixel (window, vzdtest::deckPoints::recLamp, lampOut)) << "the REC lamp stayed lit";

    // Track 1's VST chip: the drawer slides open and the window grows with it.
    juce::Rectangle<int> closed, open;
    ASSERT_TRUE (closedGeometry (window, closed));
    vzdtest::clickAt (vzdtest::designToScreen (closed, track1Vst));
    ASSERT_TRUE (drawerOpened (window, closed, open));

    // "+ ADD PLUGIN", then the keys to ZamComp in its maker's submenu; its row's IN key lights
    // once the plug-in has loaded.
    // A key lost on a loaded display leaves another item lit and Right opens no submenu: the walk
    // then starts again from a fresh menu.
    bool walked = false;
    for (int attempt = 0; attempt < 3 && ! walked; ++attempt)
    {
        ASSERT_TRUE (vzdtest::openMenuAt (window, vzdtest::designToScreen (open, addButton, drawerOpenHeight))) << "no add menu";
        walked = vzdtest::walkMenu (window, vzdtest::xdotoolKeys (path), 15000);
        if (! walked)
        {
            ASSERT_TRUE (vzdtest::closeMenus (window)) << "the add menu would not close";
        }
    }
    ASSERT_TRUE (walked) << "no maker submenu";
    ASSERT_TRUE (vzdtest::waitForPixel (window, firstRowInFace(), vzdtest::lit, 60000, drawerOpenHeight)) << "the plug-in did not load";
    ASSERT_TRUE (vzdtest::waitFor ([] { return vzdtest::showingMenus().isEmpty(); }, 120000)) << "the add menu stayed";

    EXPECT_TRUE (vzdtest::screenshot ("root", "vstbox-e2e.png"));

    // IN on its row bypasses it (the key goes dark); Ctrl+S saves the tape.
    vzdtest::clickAt (vzdtest::designToScreen (open, firstRowIn, drawerOpenHeight));
    ASSERT_TRUE (vzdtest::waitForPixel (window, firstRowInFace(), lampOut, 120000, drawerOpenHeight)) << "IN did not bypass";
    const auto projectFile = home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI/project.json");
    const bool saved = vzdtest::pressKeyUntil (window, "ctrl+s", [&] { return vzdtest::waitFor ([&] { return projectFile.existsAsFile(); }, 60000); });
    if (! saved)
        vzdtest::screenshot ("root", "vstbox-not-saved.png");
    ASSERT_TRUE (saved) << "Ctrl+S wrote no project.json (see vstbox-not-saved.png)";

    juce::var project;
    ASSERT_EQ (untrusted::readJsonFile (projectFile, project), "");
    const auto chainText = project["tracks"][0]["chain"].toString();
    auto chain = untrusted::parseXml (chainText);
    ASSERT_NE (chain, nullptr) << chainText;
    ASSERT_EQ (chain->getNumChildElements(), 1) << chainText;
    auto* slot = chain->getChildElement (0);
    EXPECT_EQ (slot->getTagName(), "slot");
    EXPECT_EQ (slot->getStringAttribute ("bypassed"), "1");
    ASSERT_NE (slot->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (slot->getChildByName ("PLUGIN")->getStringAttribute ("name"), comp.name);
    EXPECT_TRUE (slot->getChildByName ("state") != nullptr);
    EXPECT_FALSE (project["tracks"][1]["chain"].toString().contains ("<slot"));   // track 2 stayed empty

    ASSERT_TRUE (windowManager.close (window));
    ASSERT_TRUE (program.waitForExit (120000));
    EXPECT_EQ (program.exitCode, 0);
}

TEST (VstBoxE2E, ClosingDuringAScanFromTheDrawerLeavesNoScanProcess)
{
    vzdtest::TempDir home;
    // One more VST3 folder, holding a plug-in that hangs while it is examined: the scan is
    // certainly still running when the window closes.
    const auto common = home.dir.getChildFile ("common");
    ASSERT_TRUE (common.getChildFile ("VST3").createDirectory().wasOk());
    ASSERT_TRUE (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3/SleepOnLoad.vst3")
                     .createSymbolicLink (common.getChildFile ("VST3/SleepOnLoad.vst3"), true));
    juce::StringPairArray environment;
    environment.set ("COMMONPROGRAMFILES", common.getFullPathName());

    vzdtest::WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";

    vzdtest::Program program;
    ASSERT_TRUE (program.start (home.dir, environment));
    juce::String window;
    ASSERT_TRUE (vzdtest::waitFor ([&] { window = vzdtest::findWindowOf (program); return window.isNotEmpty(); }, 120000));
    ASSERT_TRUE (vzdtest::deckShown (window, program));

    juce::Rectangle<int> closed, open;
    ASSERT_TRUE (closedGeometry (window, closed));
    vzdtest::clickAt (vzdtest::designToScreen (closed, track1Vst));
    ASSERT_TRUE (drawerOpened (window, closed, open));

    // SCAN, once its menu shows its first item.
    const bool menu = vzdtest::openMenuAt (window, vzdtest::designToScreen (open, scanButton, drawerOpenHeight));
    if (! menu)
        vzdtest::screenshot ("root", "vstbox-scan-no-menu.png");
    ASSERT_TRUE (menu) << "no scan menu (see vstbox-scan-no-menu.png)";
    ASSERT_TRUE (vzdtest::walkMenu (window, { "Down", "Return" }));
    const bool started = vzdtest::waitFor ([&] { return vzdtest::countScanChildren (program.pid) > 0; }, 60000);
    if (! started)
        vzdtest::screenshot ("root", "vstbox-scan-not-started.png");
    ASSERT_TRUE (started) << "no scan started (see vstbox-scan-not-started.png)";
    // The program and its scan children take the signal for a write past a file-size limit
    // with a handler (a child sets its own first thing once it runs: the program's is not
    // handed on).
    EXPECT_TRUE (catchesSignal (program.pid, SIGXFSZ));
    EXPECT_TRUE (vzdtest::waitFor ([&] { return aScanChildCatches (program.pid, SIGXFSZ); }, 120000))
        << "no scan child catches it";

    ASSERT_TRUE (windowManager.close (window));
    ASSERT_TRUE (program.waitForExit (120000)) << "the program did not quit during the scan";
    EXPECT_EQ (program.exitCode, 0);
    EXPECT_EQ (vzdtest::countScanProcessesWithHome (home.dir.getFullPathName()), 0);
}
