// The VST BOX drawer in the real program: track 1's VST chip opens it, ZamComp comes in from the
// add menu and is bypassed, Ctrl+S stores the chain in "project.json"; and a scan started from
// the drawer leaves no scan process behind when the window is closed in the middle of it.
#include <gtest/gtest.h>

#include "ProgramDriver.h"
#include "app/UntrustedText.h"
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

    // Waits for the window to take a new height and keep it (the drawer's slide has ended).
    juce::Rectangle<int> settledGeometry (const juce::String& window, int oldHeight)
    {
        juce::Rectangle<int> g;
        vzdtest::waitFor ([&]
        {
            const auto before = vzdtest::windowGeometry (window);
            juce::Thread::sleep (300);
            g = vzdtest::windowGeometry (window);
            return g.getHeight() != oldHeight && g == before;
        }, 10000);
        return g;
    }

    void keys (const juce::String& window, const juce::StringArray& names)
    {
        for (auto& k : names)
        {
            vzdtest::pressKey (window, k);
            juce::Thread::sleep (40);
        }
    }
}

TEST (VstBoxE2E, ChainBuiltFromTheDeckIsSavedWithItsBypassFlag)
{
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
    ASSERT_TRUE (vzdtest::waitFor ([&] { window = vzdtest::findWindow(); return window.isNotEmpty(); }, 30000));
    ASSERT_TRUE (vzdtest::waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 15000));
    juce::Thread::sleep (500);

    // A take on track 1, so that there is something to save.
    auto geometry = vzdtest::windowGeometry (window);
    vzdtest::clickAt (vzdtest::designToScreen (geometry, track1Arm));
    juce::Thread::sleep (300);
    vzdtest::pressKey (window, "r");
    juce::Thread::sleep (1200);
    vzdtest::pressKey (window, "space");
    juce::Thread::sleep (300);

    // Track 1's VST chip: the drawer slides open and the window grows with it.
    vzdtest::clickAt (vzdtest::designToScreen (geometry, track1Vst));
    const auto open = settledGeometry (window, geometry.getHeight());
    EXPECT_NEAR (open.getHeight(), geometry.getHeight() * drawerOpenHeight / 744.0f, 2.0f);

    // "+ ADD PLUGIN", then the keys to ZamComp in its maker's submenu.
    vzdtest::clickAt (vzdtest::designToScreen (open, addButton, drawerOpenHeight));
    juce::Thread::sleep (400);
    keys (window, vzdtest::xdotoolKeys (path));
    juce::Thread::sleep (1500);   // the plug-in loads

    EXPECT_TRUE (vzdtest::screenshot ("root", "vstbox-e2e.png"));

    // IN on its row bypasses it; Ctrl+S saves the tape.
    vzdtest::clickAt (vzdtest::designToScreen (open, firstRowIn, drawerOpenHeight));
    juce::Thread::sleep (300);
    vzdtest::pressKey (window, "ctrl+s");

    const auto projectFile = home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI/project.json");
    ASSERT_TRUE (vzdtest::waitFor ([&] { return projectFile.existsAsFile(); }, 20000));
    juce::Thread::sleep (500);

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
    ASSERT_TRUE (program.waitForExit (20000));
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
    ASSERT_TRUE (vzdtest::waitFor ([&] { window = vzdtest::findWindow(); return window.isNotEmpty(); }, 30000));
    juce::Thread::sleep (800);

    const auto geometry = vzdtest::windowGeometry (window);
    vzdtest::clickAt (vzdtest::designToScreen (geometry, track1Vst));
    const auto open = settledGeometry (window, geometry.getHeight());

    // SCAN, then its first item (again when a busy machine let the menu open too late for the keys)
    bool scanning = false;
    for (int attempt = 0; attempt < 3 && ! scanning; ++attempt)
    {
        vzdtest::clickAt (vzdtest::designToScreen (open, scanButton, drawerOpenHeight));
        juce::Thread::sleep (400 + 600 * attempt);
        keys (window, { "Down", "Return" });
        scanning = vzdtest::waitFor ([&] { return vzdtest::countScanChildren (program.pid) > 0; }, 10000);
    }
    ASSERT_TRUE (scanning) << "no scan started";
    juce::Thread::sleep (1000);
    ASSERT_GT (vzdtest::countScanChildren (program.pid), 0);

    ASSERT_TRUE (windowManager.close (window));
    ASSERT_TRUE (program.waitForExit (30000)) << "the program did not quit during the scan";
    EXPECT_EQ (program.exitCode, 0);
    EXPECT_EQ (vzdtest::countScanProcessesWithHome (home.dir.getFullPathName()), 0);
}
