// The VST BOX panel in a window on the test display, against a real engine and host: header,
// tabs and status line; slot rows and their buttons; the add menu loading real VST3 plug-ins;
// scanning from the panel with real scan children; dragging rows to reorder them and onto tabs.
// Mouse and keys reach the panel through its window's peer.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/IdentifierBytes.h"
#include "host/LoadingDepth.h"
#include "host/OopScanner.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/ui/VstBoxComponent.h"
#include "host/ui/VstBoxDragLayer.h"
#include "host/ui/VstBoxSlotRow.h"
#include "host/FakePlugin.h"
#include "support/InFront.h"
#include "host/KnownVst3.h"
#include "support/MenuKeys.h"
#include "support/ScanChildren.h"
#include "support/SyntheticInput.h"
#include "support/TestSupport.h"

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
    const juce::String dot = utf8 ("  \xc2\xb7  ");
    const juce::String wideDot = utf8 ("   \xc2\xb7   ");

    // The deck's look, remembering the last alert box it made.
    struct RecordingLookAndFeel : OrvoLookAndFeel
    {
        juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                              const juce::String& b1, const juce::String& b2, const juce::String& b3,
                                              juce::MessageBoxIconType icon, int numButtons, juce::Component* associated) override
        {
            ++alerts;
            alertTitle = title;
            alertMessage = message;
            alertIcon = icon;
            return OrvoLookAndFeel::createAlertWindow (title, message, b1, b2, b3, icon, numButtons, associated);
        }

        int alerts = 0;
        juce::String alertTitle, alertMessage;
        juce::MessageBoxIconType alertIcon = juce::MessageBoxIconType::NoIcon;
    };

    // A plain window without a title bar. (A window with the native title bar closes any open
    // menu whenever the window system reconfigures it, which makes menus in tests a race.)
    struct TestWindow : juce::Component
    {
        TestWindow (juce::Component& c, int w, int h) : content (c)
        {
            setOpaque (true);
            setWantsKeyboardFocus (true);
            addAndMakeVisible (content);
            setBounds (60, 60, w, h);
            addToDesktop (0);
            setVisible (true);
            bringToFront();
        }

        ~TestWindow() override { removeChildComponent (&content); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1813)); }
        void resized() override { content.setBounds (getLocalBounds()); }

        // Raised and focused: menus close when nothing of the program has the focus.
        void bringToFront()
        {
            vzdtest::bringToFront (*this);
            grabKeyboardFocus();
        }

        juce::Component& content;
    };

    juce::Component* modal() { return juce::Component::getCurrentlyModalComponent(); }

    void savePicture (juce::Component& c, const juce::String& name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    struct VstBoxPanel : ::testing::Test
    {
        RecordingLookAndFeel laf;
        Settings settings;
        PluginHost host;
        TapeEngine engine { &host };
        std::unique_ptr<VstBoxComponent> panel;
        std::unique_ptr<TestWindow> window;
        vzdtest::SyntheticInput input;

        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&laf);
            PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/bin/vazidodu"));
            engine.setTrackCount (10);
            panel = std::make_unique<VstBoxComponent> (engine, host, settings);
            window = std::make_unique<TestWindow> (*panel, 1100, 440);
            vzdtest::deliverPostedMessages();
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            dismissAlert();
            window.reset();
            panel.reset();
            host.stopScan();
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! host.isScanning(); }, 20000));
            for (auto& t : engine.tracks)
                t->chain->clear();
            engine.masterChain->clear();
            PluginHost::OopScanner::setChildExecutable ({});
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // Answers the alert box that shows, and waits until it has gone from the screen: while
        // it is there, JUCE gives no click under it to the panel.
        void dismissAlert()
        {
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal()))
                alert->exitModalState (0);
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([]
            {
                auto& desktop = juce::Desktop::getInstance();
                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
                        return false;
                return true;
            }, 20000));
        }

        PluginChain& chain (int track) { return track < 0 ? *engine.masterChain : *engine.tracks[(size_t) track]->chain; }
        VstBoxComponent::SlotRow& row (int i) { return *panel->rows[i]; }
        juce::String status() const { return panel->statusLabel.getText(); }
        juce::String title() const { return panel->titleLabel.getText(); }
        juce::StringArray names()
        {
            juce::StringArray n;
            for (auto* r : panel->rows)
                n.add (r->nameLabel.getText());
            return n;
        }
        void tickAfterHold()
        {
            panel->statusHold = 0;
            panel->timerCallback();
        }

        void addFake (int track, int latency = 0)
        {
            chain (track).addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2, latency), -1);
        }

        // True while a pop-up menu is the modal component (not an alert box).
        static bool menuShows()
        {
            auto* handler = modal() != nullptr ? modal()->getAccessibilityHandler() : nullptr;
            return handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu;
        }

        // Opens the button's menu with a click, this program's window in front with the focus
        // first. The click shows the menu before it returns, but JUCE closes a menu whenever it
        // counts its program behind (another test program's window took the focus, or a box
        // that had it went away), at the first mouse event it sees more than 10 ms after the
        // menu was made: on a loaded machine, the very release that opened it. A menu closed
        // that way is opened again. True once a menu shows.
        bool openMenu (juce::Button& button)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                window->bringToFront();
                input.click (button);
                if (menuShows())
                    return true;
                juce::PopupMenu::dismissAllActiveMenus();
                vzdtest::deliverPostedMessages();
            }
            return false;
        }

        // Opens a menu with a click on the button and walks it with the keys, then waits until
        // done() holds. Each key is handled before its press returns, so a menu that still shows
        // at the last key took the pick; one that closed by itself before (see openMenu) is
        // opened again.
        bool pickFromMenu (juce::Button& button, const std::vector<int>& keys, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                if (! openMenu (button))
                    return false;
                bool walked = true;
                for (auto k : keys)
                {
                    if (! menuShows())
                    {
                        walked = false;
                        break;
                    }
                    vzdtest::SyntheticInput::key (*panel, k);
                }
                if (walked)
                    return vzdtest::runMessageLoopUntil (done, 30000);
                juce::PopupMenu::dismissAllActiveMenus();
                vzdtest::deliverPostedMessages();
            }
            return false;
        }

        bool pickFromAddMenu (const juce::String& text, const std::function<bool()>& done)
        {
            std::vector<int> keys;
            return vzdtest::menuPath (panel->buildAddMenu(), text, keys, true) && pickFromMenu (panel->addButton, keys, done);
        }
    };
}

//==============================================================================
TEST_F (VstBoxPanel, HeaderTabsAndStatusFollowTheChain)
{
    // A fresh panel shows track 1's empty chain.
    EXPECT_EQ (panel->getTarget(), 0);
    EXPECT_TRUE (panel->tabs[0]->getToggleState());
    EXPECT_FALSE (panel->tabs[10]->getToggleState());
    EXPECT_EQ (panel->tabs[10]->getButtonText(), "MASTER");
    EXPECT_EQ (title(), "TRACK 1  VST BOX" + wideDot + "prints to track1_FX.wav");
    EXPECT_EQ (status(), "NO PLUGINS FOUND YET" + dot + "PRESS SCAN");
    EXPECT_EQ (panel->tabs[10]->getTooltip(), "MASTER VST BOX - the stereo mix bus, prints to mix.wav");
    EXPECT_EQ (panel->tabs[2]->getTooltip(), "Track 3 VST BOX - prints to track3_FX.wav");
    EXPECT_TRUE (panel->addButton.getToggleState());
    EXPECT_EQ (panel->scanButton.getButtonText(), utf8 ("SCAN \xe2\x96\xbe"));
    EXPECT_EQ (panel->addButton.getProperties()["onColour"].toString(), "fffb6400");

    // Skipped files are counted on the empty line.
    for (auto file : { "/a.vst3", "/b.vst3", "/c.vst3" })
        host.getKnownPlugins().addToBlacklist (file);
    tickAfterHold();
    EXPECT_EQ (status(), "NO PLUGINS FOUND YET" + dot + "PRESS SCAN" + dot + utf8 ("3 SKIPPED \xe2\x80\x94 FULL RESCAN TO RETRY"));
    host.getKnownPlugins().clearBlacklistedFiles();
    vzdtest::addKnownVst3 (host, "ZamComp");
    vzdtest::addKnownVst3 (host, "ZamEQ2");
    tickAfterHold();
    EXPECT_EQ (status(), "EMPTY" + dot + "2 PLUGINS AVAILABLE");

    // Targets out of range fall on the master and on track 10.
    panel->setTarget (-5);
    EXPECT_EQ (panel->getTarget(), -1);
    EXPECT_TRUE (panel->tabs[10]->getToggleState());
    EXPECT_EQ (title(), "MASTER  VST BOX" + wideDot + "prints to mix.wav");
    panel->setTarget (12);
    EXPECT_EQ (panel->getTarget(), 9);
    EXPECT_TRUE (panel->tabs[9]->getToggleState());

    // A tab click shows its chain; the header adds the chain's latency.
    input.click (*panel->tabs[2]);
    EXPECT_EQ (panel->getTarget(), 2);
    addFake (2, 256);
    EXPECT_EQ (title(), "TRACK 3  VST BOX" + wideDot + "prints to track3_FX.wav" + wideDot + "latency 5.3 ms" + wideDot + "auto-compensated");
    EXPECT_EQ (status(), "1 PLUGIN");
    addFake (2, 768);
    EXPECT_TRUE (title().endsWith ("latency 21 ms" + wideDot + "auto-compensated"));
    chain (2).setBypassed (0, true);
    chain (2).setBypassed (1, true);
    panel->timerCallback();
    EXPECT_TRUE (title().endsWith ("prints to track3_FX.wav" + wideDot + "latency 0 ms"));
    EXPECT_EQ (status(), "2 PLUGINS" + dot + "2 BYPASSED" + dot + "FX TAKE = RAW");

    // A held message outlasts the 100 ms ticks, then the summary returns.
    panel->setStatus ("HELLO");
    for (int tick = 0; tick < 3; ++tick)
    {
        panel->timerCallback();
        EXPECT_EQ (status(), "HELLO");
    }
    tickAfterHold();
    EXPECT_EQ (status(), "2 PLUGINS" + dot + "2 BYPASSED" + dot + "FX TAKE = RAW");

    // The tracks going away moves the panel to the last one left on the next tick.
    engine.setTrackCount (2);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return panel->getTarget() == 1; }, 20000));
    EXPECT_EQ (panel->getTarget(), 1);
    EXPECT_TRUE (panel->tabs[1]->getToggleState());
    engine.setTrackCount (10);
}

TEST_F (VstBoxPanel, PreferredHeightAndLayout)
{
    int reports = 0;
    panel->onContentHeightChanged = [&] { ++reports; };
    struct { int slots, height; } cases[] = { { 0, 190 }, { 1, 190 }, { 2, 190 }, { 3, 246 }, { 6, 432 }, { 7, 460 }, { 8, 460 } };
    for (auto c : cases)
    {
        while (chain (0).getNumSlots() < c.slots)
            addFake (0);
        EXPECT_EQ (panel->getPreferredHeight(), c.height) << c.slots;
    }
    EXPECT_EQ (reports, 5);   // only changes are reported: 246, 308, 370, 432, 460

    // Eight rows in a 380 px viewport: the list leaves room for the scroll bar.
    EXPECT_EQ (panel->viewport.getBounds(), juce::Rectangle<int> (16, 60, 1068, 380));
    EXPECT_EQ (panel->list.getWidth(), 1068 - 8);
    EXPECT_EQ (panel->list.getHeight(), 8 * 62);
    EXPECT_EQ (row (1).getBounds(), juce::Rectangle<int> (0, 62, 1060, 56));

    // Buttons from the right, then the tabs at full size.
    EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (996, 34, 88, 24));
    EXPECT_EQ (panel->scanButton.getBounds(), juce::Rectangle<int> (928, 34, 62, 24));
    EXPECT_EQ (panel->addButton.getBounds(), juce::Rectangle<int> (808, 34, 114, 24));
    EXPECT_EQ (panel->tabs[0]->getBounds(), juce::Rectangle<int> (16, 34, 30, 24));
    EXPECT_EQ (panel->tabs[10]->getBounds(), juce::Rectangle<int> (356, 34, 68, 24));

    // A narrow panel: the add button gets what is left, the tabs nothing.
    panel->setSize (300, 300);
    EXPECT_EQ (panel->addButton.getWidth(), 106);
    EXPECT_EQ (panel->tabs[0]->getWidth(), 0);
    panel->setSize (1100, 440);

    // The row's own layout (1060 x 56).
    auto& r = row (0);
    EXPECT_EQ (r.removeChip.getBounds(), juce::Rectangle<int> (1015, 15, 30, 26));
    EXPECT_EQ (r.inChip.getBounds(), juce::Rectangle<int> (831, 15, 44, 26));
    EXPECT_EQ (r.latencyBox, juce::Rectangle<int> (755, 14, 64, 28));
    EXPECT_EQ (r.nameLabel.getBounds(), juce::Rectangle<int> (66, 13, 679, 17));
    EXPECT_EQ (r.detailLabel.getBounds(), juce::Rectangle<int> (66, 30, 679, 13));
}

TEST_F (VstBoxPanel, RowsBypassReorderRemoveAndOpenEditors)
{
    engine.sampleRate = 44100.0;
    auto comp = vzdtest::loadVst3 ("ZamComp");
    ASSERT_NE (comp, nullptr) << "zam-plugins are not installed";
    ASSERT_TRUE (chain (0).addInstance (std::move (comp), -1).isEmpty());
    addFake (0, 256);
    // A slot whose plug-in is missing, and one of another format.
    chain (0).slots.push_back (std::make_unique<PluginChain::Slot>());
    panel->rebuildRows();
    ASSERT_EQ (panel->rows.size(), 3);

    EXPECT_EQ (row (0).nameLabel.getText(), "ZAMCOMP");
    EXPECT_TRUE (row (0).detailLabel.getText().endsWith (dot + "VST3")) << row (0).detailLabel.getText();
    EXPECT_EQ (row (1).nameLabel.getText(), "FAKE");
    EXPECT_EQ (row (1).detailLabel.getText(), "TEST");
    EXPECT_EQ (row (2).nameLabel.getText(), "PLUGIN 3");
    EXPECT_EQ (row (2).detailLabel.getText(), "PLUGIN");
    EXPECT_FALSE (row (2).editChip.isEnabled());
    EXPECT_FALSE (row (0).upChip.isEnabled());
    EXPECT_TRUE (row (0).downChip.isEnabled());
    EXPECT_FALSE (row (2).downChip.isEnabled());
    EXPECT_TRUE (row (2).removeChip.isEnabled());

    const auto dragHint = utf8 ("\nDrag the row to reorder it, or drop it on a 1..N / MASTER tab to move the plugin there. Esc cancels.");
    EXPECT_EQ (row (1).getTooltip(), "Fake" + dot + "latency 5.8 ms (256 samples at 44 kHz) - compensated when the FX take prints" + dragHint);
    EXPECT_EQ (row (1).latencyText, "5.8 ms");
    EXPECT_TRUE (row (1).inChip.getToggleState());

    // IN bypasses: the flag, the labels, the chip, the tooltip and the chain's latency follow.
    input.click (row (1).inChip);
    EXPECT_TRUE (chain (0).isBypassed (1));
    EXPECT_FALSE (row (1).inChip.getToggleState());
    EXPECT_NEAR (row (1).nameLabel.getAlpha(), 0.55f, 0.005f);
    EXPECT_TRUE (row (1).getTooltip().contains ("(256 samples at 44 kHz) - bypassed, not counted"));
    EXPECT_EQ (row (1).inChip.getTooltip(), "Bypassed - click to put the plugin IN the signal path");
    EXPECT_EQ (chain (0).totalLatency.load(), 0);
    input.click (row (1).inChip);
    EXPECT_FALSE (chain (0).isBypassed (1));
    EXPECT_EQ (chain (0).totalLatency.load(), 256);

    // Up and down act after the click returns; the rows are rebuilt in the new order.
    input.click (row (1).upChip);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (names(), juce::StringArray ({ "FAKE", "ZAMCOMP", "PLUGIN 3" }));
    input.click (row (0).downChip);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (names(), juce::StringArray ({ "ZAMCOMP", "FAKE", "PLUGIN 3" }));

    // EDIT opens the plug-in's own editor; removing the slot with its editor open closes it.
    input.click (row (0).editChip);
    ASSERT_NE (chain (0).slots[0]->editor, nullptr);
    juce::Component::SafePointer<juce::Component> editorWindow (chain (0).slots[0]->editor.get());
    EXPECT_TRUE (editorWindow->isOnDesktop());
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    input.click (row (0).removeChip);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return editorWindow == nullptr && names().size() == 2; }, 20000));
    EXPECT_EQ (editorWindow, nullptr);
    EXPECT_EQ (names(), juce::StringArray ({ "FAKE", "PLUGIN 2" }));
    input.click (row (1).removeChip);
    input.click (row (0).removeChip);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (0).getNumSlots(), 0);
    EXPECT_TRUE (panel->rows.isEmpty());

    // Posted row actions that arrive after the panel has gone do nothing.
    addFake (0);
    input.click (row (0).removeChip);
    window.reset();
    panel.reset();
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (0).getNumSlots(), 1);
}

TEST_F (VstBoxPanel, AddMenuLoadsRealPluginsAndReportsFailures)
{
    const auto comp = vzdtest::addKnownVst3 (host, "ZamComp");
    const auto eq = vzdtest::addKnownVst3 (host, "ZamEQ2");
    ASSERT_TRUE (comp.name.isNotEmpty()) << "zam-plugins are not installed";

    // A plug-in removed from the disk since the last scan.
    auto gone = eq;
    gone.name = "Gone";
    gone.manufacturerName = "Nobody";
    gone.fileOrIdentifier = "/nonexistent/Gone.vst3";
    host.getKnownPlugins().addType (gone);

    // The menu: built-in units, the makers, then scanning and the store.
    host.getKnownPlugins().addToBlacklist ("/a.vst3");
    host.getKnownPlugins().addToBlacklist ("/b.vst3");
    auto menu = panel->buildAddMenu();
    std::map<int, juce::String> items;
    juce::StringArray makers;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
            makers.add (it.getItem().text);
        else if (it.getItem().itemID > 0)
            items[it.getItem().itemID] = it.getItem().text;
    }
    EXPECT_EQ (items[1], "Scan for new plug-ins");
    EXPECT_EQ (items[3], "Full rescan (also retry skipped plug-ins)" + dot + "2 skipped");
    EXPECT_EQ (items[4], utf8 ("Browse ORVOTECH Store\xe2\x80\xa6"));
    EXPECT_TRUE (makers.contains (comp.manufacturerName));
    EXPECT_TRUE (makers.contains ("Nobody"));
    EXPECT_EQ (panel->menuItems.begin()->first, PluginHost::firstMenuId);
    host.getKnownPlugins().clearBlacklistedFiles();

    // Picked from the menu with the keyboard, a real plug-in lands in the shown chain.
    ASSERT_TRUE (pickFromAddMenu (comp.name, [this] { return chain (0).getNumSlots() == 1; }));
    EXPECT_EQ (chain (0).getSlotName (0), comp.name);
    EXPECT_EQ (status(), "ADDED" + dot + comp.name.toUpperCase());
    EXPECT_EQ (names(), juce::StringArray ({ comp.name.toUpperCase() }));
    EXPECT_EQ (laf.alerts, 0);

    // One that cannot load: a warning box, the chain as it was.
    ASSERT_TRUE (pickFromAddMenu ("Gone", [this] { return laf.alerts == 1; }));
    EXPECT_EQ (laf.alertTitle, "Couldn't load Gone");
    EXPECT_TRUE (laf.alertMessage.endsWith ("\n\nTry SCAN to refresh the plugin list, or check the plugin runs in another host.")) << laf.alertMessage;
    EXPECT_FALSE (laf.alertMessage.startsWith ("\n"));
    EXPECT_EQ (laf.alertIcon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_NE (dynamic_cast<juce::AlertWindow*> (modal()), nullptr);
    EXPECT_EQ (chain (0).getNumSlots(), 1);
    dismissAlert();

    // The store's entry point: a success says so, a failure is silent.
    panel->addPlugin (gone);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (laf.alerts, 1);
    EXPECT_EQ (chain (0).getNumSlots(), 1);
    panel->addPlugin (eq);
    EXPECT_EQ (chain (0).getNumSlots(), 2);
    EXPECT_EQ (status(), "ADDED" + dot + eq.name.toUpperCase());

    // The store item calls the deck's hook, and nothing without one; unknown ids do nothing.
    int storeCalls = 0;
    panel->loadPluginWithMessage (4);
    panel->onOpenStore = [&] { ++storeCalls; };
    panel->loadPluginWithMessage (4);
    panel->loadPluginWithMessage (999999);
    EXPECT_EQ (storeCalls, 1);
    EXPECT_EQ (chain (0).getNumSlots(), 2);

    // A menu whose panel goes away while it is open picks nothing.
    ASSERT_TRUE (openMenu (panel->addButton));
    window.reset();
    panel.reset();
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    juce::PopupMenu::dismissAllActiveMenus();
    // the menu's answer comes through the modal manager's posted callback
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (0).getNumSlots(), 2);
}

TEST_F (VstBoxPanel, ScanFromThePanelFindsTheRealPlugins)
{
    if (juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "Za*.vst3").size() != 17)
        GTEST_SKIP() << "the 17 zam-plugins VST3 bundles are not installed";
    PluginHost::getKnownPluginsFile().deleteFile();

    // SCAN opens its menu; its first item starts a scan. (The panel's timer is held so that
    // the line at the end of the scan stays until the test has read it.)
    panel->stopTimer();
    ASSERT_TRUE (pickFromMenu (panel->scanButton, { juce::KeyPress::downKey, juce::KeyPress::returnKey },
                               [this] { return host.isScanning(); }));
    EXPECT_EQ (panel->scanButton.getButtonText(), "STOP");

    juce::StringArray lines;
    int mostChildren = 0;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        lines.addIfNotAlreadyThere (status());
        mostChildren = juce::jmax (mostChildren, vzdtest::countScanChildren());
        return ! host.isScanning() && status().startsWith ("SCAN DONE");
    }, 120000)) << lines.joinIntoString (" | ");

    bool sawFile = false;
    for (auto& line : lines)
        sawFile = sawFile || (line.startsWith ("SCANNING ") && line.contains ("%" + dot + "ZA"));
    EXPECT_TRUE (sawFile) << lines.joinIntoString (" | ");
    EXPECT_GT (mostChildren, 0);

    const int known = host.getKnownPlugins().getNumTypes();
    EXPECT_GE (known, 17);
    EXPECT_EQ (status(), "SCAN DONE" + dot + juce::String (known) + " PLUGINS READY");
    EXPECT_EQ (panel->scanButton.getButtonText(), utf8 ("SCAN \xe2\x96\xbe"));
    EXPECT_TRUE (PluginHost::getKnownPluginsFile().existsAsFile());
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() == 0; }, 120000));

    // The next tick gives the line back to the chain; the menu now lists what was found.
    panel->timerCallback();
    EXPECT_EQ (status(), "EMPTY" + dot + juce::String (known) + " PLUGINS AVAILABLE");
    std::vector<int> keys;
    EXPECT_TRUE (vzdtest::menuPath (panel->buildAddMenu(), "ZamComp", keys, true));
}

TEST_F (VstBoxPanel, StopDuringAScan)
{
    // A plug-in that hangs while it is examined keeps the scan busy until STOP.
    vzdtest::TempDir folder;
    const juce::File sleeper (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3/SleepOnLoad.vst3");
    ASSERT_TRUE (sleeper.isDirectory());
    ASSERT_TRUE (sleeper.createSymbolicLink (folder / "SleepOnLoad.vst3", true));
    host.setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
    host.setScanTimeoutsForTesting (60000, 60000);

    panel->startScan (true);
    EXPECT_EQ (status(), utf8 ("FULL RESCAN  \xc2\xb7  LOOKING FOR VST3 PLUGINS"));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() > 0; }, 120000));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return status().contains ("SLEEPONLOAD"); }, 120000)) << status();
    EXPECT_TRUE (status().startsWith ("SCANNING ")) << status();

    // While scanning: the button stops, the add menu offers no second scan, the timer keeps
    // the scan's line.
    panel->timerCallback();
    EXPECT_EQ (panel->scanButton.getButtonText(), "STOP");
    EXPECT_EQ (panel->scanButton.getTooltip(), "Stop the scan (what was found so far is kept)");
    EXPECT_TRUE (status().contains ("SLEEPONLOAD"));
    auto menu = panel->buildAddMenu();
    bool scanningItem = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == 1)
            scanningItem = it.getItem().text == utf8 ("Scanning\xe2\x80\xa6") && ! it.getItem().isEnabled;
    EXPECT_TRUE (scanningItem);
    panel->showScanMenu();
    EXPECT_EQ (modal(), nullptr);

    panel->stopTimer();   // the end-of-scan line stays until the test has read it
    input.click (panel->scanButton);
    EXPECT_EQ (status(), utf8 ("STOPPING\xe2\x80\xa6"));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! host.isScanning(); }, 20000));
    EXPECT_TRUE (status().startsWith ("SCAN DONE" + dot)) << status();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() == 0; }, 120000));
}

// The list a scan found cannot be kept (a folder stands at the place of plugins.xml): the scan's
// last line says so, and what stands there stays.
TEST_F (VstBoxPanel, AScanWhoseListCannotBeKeptSaysSo)
{
    vzdtest::TempDir folder;
    ASSERT_TRUE (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3/DescribedModule.vst3")
                     .createSymbolicLink (folder / "DescribedModule.vst3", true));
    host.setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
    const auto list = PluginHost::getKnownPluginsFile();
    ASSERT_TRUE (list.deleteRecursively());
    ASSERT_TRUE (list.getChildFile ("inside").create().wasOk());

    panel->stopTimer();   // the end-of-scan line stays until the test has read it
    panel->startScan (true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! host.isScanning() && status().startsWith ("SCAN DONE"); },
                                               120000)) << status();
    EXPECT_TRUE (status().endsWith (dot + utf8 ("LIST NOT KEPT \xe2\x80\x94 plugins.xml COULD NOT BE WRITTEN"))) << status();
    EXPECT_TRUE (list.getChildFile ("inside").existsAsFile());
    EXPECT_TRUE (list.deleteRecursively());
}

// The program closing while a scan started from the panel runs: the panel goes first, then the
// engine and the host, which ends the scan and its children.
TEST (VstBoxPanelLifetime, ClosingDuringAScanLeavesNoChildren)
{
    OrvoLookAndFeel laf;
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/bin/vazidodu"));
    vzdtest::TempDir folder;
    ASSERT_TRUE (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3/SleepOnLoad.vst3").createSymbolicLink (folder / "SleepOnLoad.vst3", true));

    {
        Settings settings;
        auto host = std::make_unique<PluginHost>();
        host->setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
        host->setScanTimeoutsForTesting (60000, 60000);
        auto engine = std::make_unique<TapeEngine> (host.get());
        engine->setTrackCount (10);
        auto panel = std::make_unique<VstBoxComponent> (*engine, *host, settings);
        panel->startScan (false);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() > 0; }, 120000));

        panel.reset();
        vzdtest::deliverPostedMessages();   // progress for the gone panel does nothing
        engine.reset();
        host.reset();
        EXPECT_EQ (vzdtest::countScanChildren(), 0);
    }
    vzdtest::deliverPostedMessages();
    PluginHost::OopScanner::setChildExecutable ({});
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (VstBoxPanel, DraggingRowsReordersAndMovesToOtherChains)
{
    const char* plugins[] = { "ZamComp", "ZamEQ2", "ZamGate" };
    for (auto* name : plugins)
    {
        const auto known = vzdtest::addKnownVst3 (host, name);
        ASSERT_TRUE (known.name.isNotEmpty()) << "zam-plugins are not installed";
        ASSERT_TRUE (chain (0).load (known).isEmpty());
    }
    ASSERT_EQ (panel->rows.size(), 3);
    // The grip of the row laid out at slot i (the rows themselves move while a drag runs).
    const auto grip = [] (int i) { return juce::Point<float> (16.0f + 20.0f, 60.0f + 62.0f * (float) i + 28.0f); };

    // 4 px is a click, 5 px starts the drag: the row hides, the overlay takes the keys.
    auto start = grip (0);
    input.press (*panel, start);
    input.dragTo (*panel, start.translated (4.0f, 0.0f));
    EXPECT_TRUE (panel->dragLayer == nullptr || ! panel->dragLayer->dragging);
    input.dragTo (*panel, start.translated (5.0f, 0.0f));
    ASSERT_NE (panel->dragLayer, nullptr);
    auto& layer = *panel->dragLayer;
    EXPECT_TRUE (layer.dragging);
    EXPECT_FALSE (row (0).isVisible());
    EXPECT_EQ (layer.getParentComponent(), panel.get());
    EXPECT_TRUE (layer.hasKeyboardFocus (false));
    EXPECT_EQ (layer.name, "ZAMCOMP");
    EXPECT_TRUE (layer.snapshot.isValid());

    // Over the third row: the others slide up to open the gap there.
    input.dragTo (*panel, grip (2));
    EXPECT_EQ (layer.dropIndex, 2);
    EXPECT_EQ (layer.targetTab, -2);
    vzdtest::runMessageLoopUntil ([&] { return row (1).getY() == 0 && row (2).getY() == 62; }, 20000);
    EXPECT_EQ (row (1).getY(), 0);
    EXPECT_EQ (row (2).getY(), 62);
    EXPECT_FALSE (layer.aboveList);
    savePicture (*panel, "vstbox-drag-reorder.png");

    // Dropping there moves the slot once, after the drop animation.
    input.release (*panel, grip (2));
    EXPECT_TRUE (layer.dropping);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! layer.dropping && names()[2] == "ZAMCOMP"; }, 20000)) << names().joinIntoString (",");
    EXPECT_EQ (names(), juce::StringArray ({ "ZAMEQ2", "ZAMGATE", "ZAMCOMP" }));
    EXPECT_EQ (layer.getParentComponent(), nullptr);
    EXPECT_FALSE (layer.hasKeyboardFocus (false));

    // Escape in the middle of a drag puts everything back and runs nothing.
    input.press (*panel, grip (0));
    input.dragTo (*panel, grip (2));
    ASSERT_TRUE (layer.dragging);
    EXPECT_TRUE (vzdtest::SyntheticInput::key (*panel, juce::KeyPress::escapeKey));
    EXPECT_FALSE (layer.dragging);
    EXPECT_TRUE (row (0).isVisible());
    EXPECT_EQ (row (2).getY(), 124);
    input.dragTo (*panel, grip (1));
    input.release (*panel, grip (1));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! layer.dropping; }, 20000));
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (names(), juce::StringArray ({ "ZAMEQ2", "ZAMGATE", "ZAMCOMP" }));

    // Over the tab already shown: no target, the tab outlined in grey; the drop puts the row back.
    input.press (*panel, grip (1));
    input.dragTo (*panel, panel->tabs[0]->getBounds().getCentre().toFloat());
    EXPECT_EQ (layer.hoveredTab, 0);
    EXPECT_EQ (layer.targetTab, -2);
    EXPECT_TRUE (layer.aboveList);
    EXPECT_EQ (layer.dropIndex, 1);
    EXPECT_EQ (layer.labelText(), "ZAMGATE");
    input.release (*panel, panel->tabs[0]->getBounds().getCentre().toFloat());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! layer.dropping; }, 20000));
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (names(), juce::StringArray ({ "ZAMEQ2", "ZAMGATE", "ZAMCOMP" }));
    EXPECT_EQ (panel->getTarget(), 0);

    // Onto tab 5: the plug-in moves there with its bypass flag and its settings; the panel follows.
    auto* gate = chain (0).getInstance (1);
    vzdtest::moveParameters (*gate, 0.3f);
    juce::AudioBuffer<float> block (2, 512);   // VST3 parameter changes reach the processor with a block
    block.clear();
    chain (0).process (block);
    chain (0).setBypassed (1, true);
    const auto settingsBefore = vzdtest::stateParameters (*gate);
    input.press (*panel, grip (1));
    input.dragTo (*panel, grip (1).translated (0.0f, -6.0f));
    const auto tab5 = panel->tabs[4]->getBounds().getCentre().toFloat();
    input.dragTo (*panel, tab5);
    EXPECT_EQ (layer.targetTab, 4);
    EXPECT_EQ (layer.labelText(), utf8 ("ZAMGATE  \xe2\x86\x92  TRACK 5"));
    const auto label = layer.labelRect();
    EXPECT_GE (label.getWidth(), 120.0f);
    EXPECT_LE (label.getWidth(), 420.0f);
    vzdtest::runMessageLoopUntil ([&] { return layer.labelVisibility > 0.9f; }, 20000);   // the label fades in
    EXPECT_GT (layer.labelVisibility, 0.9f);
    savePicture (*panel, "vstbox-drag-to-tab.png");
    input.release (*panel, tab5);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return chain (4).getNumSlots() == 1; }, 20000));
    EXPECT_EQ (chain (0).getNumSlots(), 2);
    EXPECT_EQ (chain (4).getSlotName (0), "ZamGate");
    EXPECT_TRUE (chain (4).isBypassed (0));
    const auto settingsAfter = vzdtest::stateParameters (*chain (4).getInstance (0));
    ASSERT_EQ (settingsAfter.size(), settingsBefore.size());
    for (size_t i = 0; i < settingsAfter.size(); ++i)
        EXPECT_NEAR (settingsAfter[i], settingsBefore[i], 1.0e-4f) << i;
    EXPECT_EQ (panel->getTarget(), 4);
    EXPECT_EQ (status(), "MOVED" + dot + utf8 ("ZAMGATE  \xe2\x86\x92  TRACK 5"));
    EXPECT_EQ (names(), juce::StringArray ({ "ZAMGATE" }));

    // With one row the drop index stays put and no drag moves anything.
    input.press (*panel, grip (0));
    input.dragTo (*panel, grip (0).translated (0.0f, 40.0f));
    EXPECT_EQ (layer.dropIndex, 0);
    input.release (*panel, grip (0).translated (0.0f, 40.0f));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! layer.dropping; }, 20000));
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (4).getNumSlots(), 1);
}

TEST_F (VstBoxPanel, MovesThatCannotHappenLeaveBothChainsAlone)
{
    const auto eq = vzdtest::addKnownVst3 (host, "ZamEQ2");
    ASSERT_TRUE (eq.name.isNotEmpty()) << "zam-plugins are not installed";
    ASSERT_TRUE (chain (0).load (eq).isEmpty());
    addFake (0);
    // The second slot names a plug-in file that is gone: it cannot be created anywhere else.
    chain (0).slots[1]->description.pluginFormatName = "VST3";
    chain (0).slots[1]->description.fileOrIdentifier = "/nonexistent/Fake.vst3";
    panel->rebuildRows();

    panel->moveSlotToTarget (1, -1);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return laf.alerts == 1; }, 20000));
    EXPECT_EQ (laf.alertTitle, "Couldn't move Fake");
    EXPECT_TRUE (laf.alertMessage.endsWith ("\n\nThe plugin stays on track 1.")) << laf.alertMessage;
    EXPECT_EQ (chain (0).getNumSlots(), 2);
    EXPECT_EQ (chain (0).getSlotName (1), "Fake");
    EXPECT_EQ (engine.masterChain->getNumSlots(), 0);
    EXPECT_EQ (panel->getTarget(), 0);
    dismissAlert();

    // While a plug-in loads: BUSY, nothing moves, no drag starts.
    loadingDepth = 1;
    panel->moveSlotToTarget (0, 3);
    EXPECT_EQ (status(), "BUSY" + dot + "A PLUGIN IS STILL LOADING");
    const auto grip = panel->getLocalPoint (&row (0), juce::Point<float> (20.0f, 28.0f));
    input.press (*panel, grip);
    input.dragTo (*panel, grip.translated (0.0f, 30.0f));
    EXPECT_TRUE (row (0).dragRefused);
    EXPECT_TRUE (panel->dragLayer == nullptr || ! panel->dragLayer->dragging);
    loadingDepth = 0;
    input.dragTo (*panel, grip.translated (0.0f, 60.0f));
    EXPECT_TRUE (panel->dragLayer == nullptr || ! panel->dragLayer->dragging);   // refused until release
    input.release (*panel, grip.translated (0.0f, 60.0f));
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (0).getNumSlots(), 2);
    EXPECT_EQ (chain (3).getNumSlots(), 0);

    // Moving to the chain already shown does nothing; the master gets a real plug-in.
    panel->moveSlotToTarget (0, 0);
    EXPECT_EQ (chain (0).getNumSlots(), 2);
    panel->moveSlotToTarget (0, -1);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (laf.alerts, 1) << laf.alertTitle << ": " << laf.alertMessage;
    EXPECT_EQ (engine.masterChain->getNumSlots(), 1);
    EXPECT_EQ (status(), "MOVED" + dot + utf8 ("ZAMEQ2  \xe2\x86\x92  MASTER"));
    EXPECT_EQ (panel->getTarget(), -1);
}

TEST_F (VstBoxPanel, APluginFromAFolderXmlCannotNameMovesWithItsFileAndSettings)
{
    // a real plug-in copied into a folder whose name holds the noncharacter U+FFFE (a folder
    // named in bytes that are not UTF-8 cannot be loaded from at all)
    vzdtest::TempDir plugins;
    const auto gate = vzdtest::addKnownVst3Copy (host, "ZamGate", plugins.dir, "Plug-ins \xef\xbf\xbe" "Alt");
    ASSERT_TRUE (gate.name.isNotEmpty()) << "zam-plugins are not installed";
    ASSERT_TRUE (chain (0).load (gate).isEmpty());
    const auto file = bytesOf (chain (0).slots[0]->description.fileOrIdentifier);
    vzdtest::moveParameters (*chain (0).getInstance (0), 0.41f);
    const auto settings = vzdtest::stateParameters (*chain (0).getInstance (0));
    panel->rebuildRows();

    panel->moveSlotToTarget (0, -1);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return engine.masterChain->getNumSlots() == 1; }, 20000));
    EXPECT_EQ (chain (0).getNumSlots(), 0);
    EXPECT_EQ (bytesOf (engine.masterChain->slots[0]->description.fileOrIdentifier), file);
    const auto moved = vzdtest::stateParameters (*engine.masterChain->getInstance (0));
    ASSERT_EQ (moved.size(), settings.size());
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_NEAR (moved[i], settings[i], 1.0e-4f) << i;
    EXPECT_EQ (status(), "MOVED" + dot + utf8 ("ZAMGATE  \xe2\x86\x92  MASTER"));
    EXPECT_EQ (laf.alerts, 0) << laf.alertTitle << ": " << laf.alertMessage;
}

TEST_F (VstBoxPanel, APluginThatCannotLoadIsNamedAsPlainText)
{
    // A known type named and made by bytes that are not all text (cut short inside a
    // character, a U+001C), whose file is gone: the warning names it as plain text.
    juce::PluginDescription gone;
    gone.name = gone.manufacturerName = stringOfBytes (std::string ("Gone \x1c" "Comp \xe2"));
    gone.pluginFormatName = "VST3";
    gone.category = "Fx";
    gone.fileOrIdentifier = "/nonexistent/Gone.vst3";
    gone.uniqueId = gone.deprecatedUid = 4242;
    host.getKnownPlugins().addType (gone);

    panel->buildAddMenu();
    int id = 0;
    for (const auto& [itemId, d] : panel->menuItems)
        if (d.uniqueId == gone.uniqueId)
            id = itemId;
    ASSERT_NE (id, 0);
    panel->loadPluginWithMessage (id);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return laf.alerts == 1 && dynamic_cast<juce::AlertWindow*> (modal()) != nullptr; }, 5000));
    EXPECT_EQ (laf.alertTitle, utf8 ("Couldn't load Gone Comp \xef\xbf\xbd"));
    EXPECT_TRUE (laf.alertMessage.endsWith ("\n\nTry SCAN to refresh the plugin list, or check the plugin runs in another host.")) << laf.alertMessage;
    EXPECT_EQ (bytesOf (untrusted::plainText (laf.alertMessage, true)), bytesOf (laf.alertMessage));
    if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal()))
        savePicture (*alert, "vstbox-load-warning-plain-name.png");
    EXPECT_EQ (chain (0).getNumSlots(), 0);
    dismissAlert();

    // The store's way in with a built-in unit named so: the status line names it as plain text.
    auto unit = host.getBuiltinFormat()->getDescriptions()[1];
    unit.name = gone.name;
    panel->addPlugin (unit);
    ASSERT_EQ (chain (0).getNumSlots(), 1);
    EXPECT_EQ (status(), "ADDED" + dot + utf8 ("GONE COMP \xef\xbf\xbd"));
}

TEST_F (VstBoxPanel, DraggingNearTheEdgeScrollsTheList)
{
    for (int i = 0; i < 8; ++i)
        addFake (0);
    window->setSize (1100, 300);   // a viewport of 240 px for 8 x 62 px of rows
    vzdtest::deliverPostedMessages();
    panel->viewport.setViewPosition (0, 100);

    const auto grip = panel->getLocalPoint (&row (2), juce::Point<float> (20.0f, 28.0f));
    input.press (*panel, grip);
    input.dragTo (*panel, grip.translated (0.0f, 6.0f));
    auto& layer = *panel->dragLayer;
    ASSERT_TRUE (layer.dragging);

    // 10 px below the viewport's top: up by round (22 / 32 x 14) = 10 px a tick.
    layer.pointer = { 200, panel->viewport.getY() + 10 };
    EXPECT_TRUE (layer.autoScroll());
    EXPECT_EQ (panel->viewport.getViewPositionY(), 90);
    // Outside the band around the viewport nothing scrolls.
    layer.pointer = { 200, panel->viewport.getY() - 9 };
    EXPECT_FALSE (layer.autoScroll());
    layer.pointer = { 200, panel->viewport.getBottom() - 1 };
    EXPECT_TRUE (layer.autoScroll());
    EXPECT_EQ (panel->viewport.getViewPositionY(), 90 + 14);

    // The panel's own resize cancels a drag.
    window->setSize (1100, 320);
    EXPECT_FALSE (layer.dragging);
    input.release (*panel, grip);
    EXPECT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (chain (0).getNumSlots(), 8);
}
