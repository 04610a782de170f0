// The real program pointed at the loopback feed, run from a copy of its executable in a folder
// of the test's own. As a portable copy (no "unins000.exe" beside it): the update window opens
// by itself after start, DOWNLOAD hands the release page to the desktop's handler, LATER snoozes
// the release in "state.json", and the About window (Ctrl+I) offers the release. As an
// installed copy: INSTALL & RELAUNCH downloads and checks the installer, starts it with its
// four parameters and the program quits.
#include <gtest/gtest.h>

#include "app/ProgramDriver.h"
#include "support/DesktopStub.h"
#include "support/TestSupport.h"
#include "update/FeedServer.h"
#include "update/InstallerScript.h"
#include "update/UpdateState.h"

#include <cstdlib>

using namespace vzdtest;

namespace
{
    juce::var readJson (const juce::File& f) { return otupdate::readJsonFile (f); }

    void clickIn (const juce::String& window, juce::Point<int> local)
    {
        const auto g = windowGeometry (window);
        clickAt (g.getPosition() + local);
    }

    // What the window shows on the display at the point (its own pixels), or transparent when
    // it cannot be read (the window is not mapped yet, or already gone).
    juce::Colour colourOnScreen (const juce::String& window, juce::Point<int> local)
    {
        vzdtest::TempDir dir;
        const auto file = dir.dir.getChildFile ("window.png");
        run ({ "import", "-window", window, file.getFullPathName() }, 120000);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        if (! image.isValid() || ! image.getBounds().contains (local))
            return {};
        return image.getPixelAt (local.x, local.y);
    }

    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
            && std::abs (a.getBlue() - b.getBlue()) <= 3;
    }

    // Waits until the window is on the screen, painted, and shows the colour at the point: a
    // button there is drawn enabled (a disabled one is drawn faded into the cream face), so a
    // click on it will act. The pointer goes to the display's corner first: where an earlier
    // click left it, a button under it is drawn in its lighter hover shade.
    bool waitUntilShows (const juce::String& window, juce::Point<int> local, juce::Colour colour)
    {
        run ({ "xdotool", "mousemove", "0", "0" });
        if (waitFor ([&] { return near (colourOnScreen (window, local), colour); }, 120000))
            return true;
        // What it showed instead, and the whole display, for the report.
        screenshot (window, "e2e-failed-window.png");
        screenshot ("root", "e2e-failed-root.png");
        ADD_FAILURE() << "shown at " << local.toString() << ": " << colourOnScreen (window, local).toDisplayString (true);
        return false;
    }

    void screenshotOf (const juce::String& window, const juce::String& name)
    {
        EXPECT_TRUE (screenshot (window, name)) << name;
    }

    // Points inside the update window's panel (600 wide; 260 high with three notes): the button
    // row starts 218 from the top, and the buttons are 220 and 110 wide from x 26, 10 apart.
    const juce::Point<int> mainButton { 136, 229 }, laterButton { 311, 229 };
    // Inside the main button's orange face, clear of its text.
    const juce::Point<int> mainButtonFace { 34, 229 };
    // The About window's update button (394, 238, 180, 34), and a point of its face clear of
    // its text (orange while it offers a release).
    const juce::Point<int> seeUpdateButton { 484, 255 }, seeUpdateFace { 400, 255 };
    const juce::Colour orange (0xfffb6400);

    // Escape typed on the keyboard: it goes to the window that has the input focus.
    void typeEscape() { run ({ "xdotool", "key", "Escape" }); }
}

TEST (UpdateE2E, PortableThenInstalledCopyOfTheProgram)
{
    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";

    FeedServer server;
    ASSERT_TRUE (server.isRunning());
    InstallerScript installer;
    server.addFile ("setup.sh", installer.text);
    const juce::String page = "https://www.orvotech.example/vazidodu/1.4.0";
    server.addFile ("feed.json", R"({"schema": 1, "products": {"vazidodu-desktop": {"name": "VAZI DODU", "date": "2026-05-01",
        "page": ")" + page + R"(", "notes": ["Tape saturation on every track", "Faster project open", "Fixes for the stem split"],
        "win": {"version": "1.4.0", "url": ")" + server.url ("/files/setup.sh") + R"(", "sha256": ")" + installer.sha256()
        + R"(", "size": )" + juce::String (installer.size()) + "}}}}");
    DesktopStub desktop;   // first on PATH, for the program too

    TempDir folder;
    const auto copy = folder.dir.getChildFile ("bin/vazidodu");
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (programPath).copyFileTo (copy));
    ASSERT_TRUE (copy.setExecutePermission (true));
    // The copy against the feed, with a home and an update folder of its own.
    const auto startCopy = [&] (Program& program, const TempDir& home, const TempDir& updates)
    {
        juce::StringPairArray env;
        env.set ("ORVOTECH_UPDATE_FEED", server.url ("/files/feed.json"));
        env.set ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName());
        program.executable = copy.getFullPathName();
        return program.start (home.dir, env);
    };

    //==========================================================================
    // A portable copy.
    {
        TempDir home, updates;
        Program program;
        ASSERT_TRUE (startCopy (program, home, updates));

        juce::String deck, update;
        ASSERT_TRUE (waitFor ([&] { deck = findWindowOf (program); return deck.isNotEmpty(); }, 120000)) << "no deck";
        ASSERT_TRUE (waitFor ([&] { update = findExactWindow ("VAZI DODU UPDATE"); return update.isNotEmpty(); }, 120000))
            << "the update window did not open by itself";
        ASSERT_TRUE (waitUntilShows (update, mainButtonFace, orange)) << "the update window does not offer DOWNLOAD";
        EXPECT_EQ (windowGeometry (update).getWidth(), 600);
        screenshotOf (update, "update-window-e2e.png");

        // DOWNLOAD hands the release page to the desktop's handler; nothing is downloaded.
        clickIn (update, mainButton);
        ASSERT_TRUE (desktop.waitForCalls (1, 120000));
        EXPECT_EQ (desktop.calls()[0].args, juce::StringArray (page));
        EXPECT_FALSE (updates.dir.getChildFile ("downloads").exists() && updates.dir.getChildFile ("downloads/setup.sh").exists());

        // LATER snoozes the release for three days and closes the window.
        const auto before = juce::Time::currentTimeMillis();
        clickIn (update, laterButton);
        const auto stateFile = updates.dir.getChildFile ("state.json");
        ASSERT_TRUE (waitFor ([&] { return readJson (stateFile)["snoozed"]["vazidodu-desktop"].isObject(); }, 15000));
        const auto snoozed = readJson (stateFile)["snoozed"]["vazidodu-desktop"];
        EXPECT_EQ (snoozed["version"].toString(), "1.4.0");
        EXPECT_GE ((juce::int64) snoozed["until"], before + 259200000 - 5000);
        EXPECT_LE ((juce::int64) snoozed["until"], juce::Time::currentTimeMillis() + 259200000);
        ASSERT_TRUE (waitFor ([&] { return findExactWindow ("VAZI DODU UPDATE").isEmpty(); }, 15000));

        // Ctrl+I: the About window, which offers the release; its button opens the update window.
        pressKey (deck, "ctrl+i");
        juce::String about;
        ASSERT_TRUE (waitFor ([&] { about = findExactWindow ("ABOUT VAZI DODU"); return about.isNotEmpty(); }, 15000));
        ASSERT_TRUE (waitUntilShows (about, seeUpdateFace, orange)) << "the About window does not offer the release";
        EXPECT_EQ (windowGeometry (about).getWidth(), 600);
        EXPECT_EQ (windowGeometry (about).getHeight(), 344);
        screenshotOf (about, "about-window-e2e.png");
        clickIn (about, seeUpdateButton);
        ASSERT_TRUE (waitFor ([&] { update = findExactWindow ("VAZI DODU UPDATE"); return update.isNotEmpty(); }, 15000))
            << "the About window did not offer the release";

        // The update window takes Escape as soon as it shows, without a click into it first.
        ASSERT_TRUE (waitUntilShows (update, mainButtonFace, orange));
        typeEscape();
        ASSERT_TRUE (waitFor ([&] { return findExactWindow ("VAZI DODU UPDATE").isEmpty(); }, 15000))
            << "the update window did not take Escape";

        // Closing the main window quits.
        ASSERT_TRUE (windowManager.close (deck));
        ASSERT_TRUE (program.waitForExit (120000));
        EXPECT_EQ (program.exitCode, 0);
    }
    EXPECT_FALSE (installer.marker.exists());

    //==========================================================================
    // The same copy installed: an uninstaller lies beside it.
    ASSERT_TRUE (copy.getSiblingFile ("unins000.exe").replaceWithText ("uninstaller"));
    {
        TempDir home, updates;
        Program program;
        ASSERT_TRUE (startCopy (program, home, updates));

        juce::String update;
        ASSERT_TRUE (waitFor ([&] { update = findExactWindow ("VAZI DODU UPDATE"); return update.isNotEmpty(); }, 120000))
            << "the update window did not open by itself";
        ASSERT_TRUE (waitUntilShows (update, mainButtonFace, orange)) << "the update window does not offer INSTALL & RELAUNCH";
        screenshotOf (update, "update-window-installed-e2e.png");

        // INSTALL & RELAUNCH: downloaded, checked, and with an empty tape no question: the
        // installer starts with its parameters and the program quits.
        clickIn (update, mainButton);
        ASSERT_TRUE (installer.waitForRun (120000)) << "the installer did not run";
        EXPECT_EQ (installer.arguments(), juce::StringArray ({ "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" }));
        EXPECT_EQ (installer.digest(), installer.sha256());   // the published bytes
        ASSERT_TRUE (program.waitForExit (120000)) << "the program did not quit for the installer";
        EXPECT_EQ (program.exitCode, 0);
    }
}
