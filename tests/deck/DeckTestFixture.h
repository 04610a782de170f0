#pragma once
// A deck in a window of its own on the private display, against a real engine, host, settings
// and project, and the ways a person answers what the deck shows: menus (chosen through their
// accessibility handlers, as a screen reader would), message boxes and text dialogs (their
// buttons pressed), and JUCE's own file chooser (a file typed in and "Open" pressed).
#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/DeckParts.h"
#include "platform/FolderListing.h"
#include "support/InFront.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace deckui
{
    inline juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // The newest component of type T on the desktop, or null.
    template <typename T>
    T* newestOnDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)))
                return c;
        return nullptr;
    }

    // The first descendant of type T (depth first) that pred accepts, or null.
    template <typename T>
    T* findChild (juce::Component& root, const std::function<bool (T&)>& pred = {})
    {
        for (auto* child : root.getChildren())
        {
            if (auto* c = dynamic_cast<T*> (child); c != nullptr && (! pred || pred (*c)))
                return c;
            if (auto* found = findChild<T> (*child, pred))
                return found;
        }
        return nullptr;
    }

    struct MenuEntry
    {
        juce::String text;
        bool enabled = false;
        bool ticked = false;
        bool header = false;
        juce::AccessibilityHandler* handler = nullptr;
    };

    // The entries of the menu that is showing, in order (section headers included, separators
    // left out); empty when no menu shows. Each entry is one child of the menu window; an item
    // that can be pressed is enabled, a section header is a menu item that cannot be pressed,
    // and a disabled item is there with an ignored role and its text.
    inline std::vector<MenuEntry> openMenu()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            auto* h = c->getAccessibilityHandler();
            if (h == nullptr || h->getRole() != juce::AccessibilityRole::popupMenu || ! c->isVisible())
                continue;
            std::vector<MenuEntry> items;
            for (auto* child : c->getChildren())
            {
                auto* ch = child->getAccessibilityHandler();
                if (ch == nullptr || ch->getTitle().isEmpty())
                    continue;
                const bool pressable = ch->getActions().contains (juce::AccessibilityActionType::press);
                const bool item = ch->getRole() == juce::AccessibilityRole::menuItem;
                items.push_back ({ ch->getTitle(), pressable, ch->getCurrentState().isChecked(), item && ! pressable, ch });
            }
            return items;
        }
        return {};
    }

    // Runs the message loop until what a closing menu or box sets off has been delivered: the
    // modal manager's callback (posted when the menu or box ends) and one message that callback
    // posts in turn.
    inline void deliverModalResult()
    {
        vzdtest::deliverPostedMessages();
        vzdtest::deliverPostedMessages();
    }

    // Presses, at once, the enabled menu item whose text starts with prefix; false when the
    // showing menu has none.
    inline bool pressNow (const juce::String& prefix)
    {
        for (auto& item : openMenu())
            if (item.text.startsWith (prefix) && item.enabled)
            {
                item.handler->getActions().invoke (juce::AccessibilityActionType::press);
                deliverModalResult();
                return true;
            }
        return false;
    }

    inline void dismissMenu()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        deliverModalResult();
    }

    inline juce::AlertWindow* waitForAlert (const juce::String& title, int timeoutMs = 30000)
    {
        juce::AlertWindow* found = nullptr;
        vzdtest::runMessageLoopUntil ([&]
        {
            found = newestOnDesktop<juce::AlertWindow>();
            return found != nullptr && found->getName() == title;
        }, timeoutMs);
        return found != nullptr && found->getName() == title ? found : nullptr;
    }

    inline bool noAlertShowing()
    {
        return newestOnDesktop<juce::AlertWindow>() == nullptr;
    }

    // Presses the button of an alert or dialog by its text.
    inline bool pressButton (juce::AlertWindow& alert, const juce::String& text)
    {
        auto* button = alert.getButton (text);
        if (button == nullptr)
            return false;
        button->triggerClick();
        vzdtest::deliverPostedMessages();   // the click
        deliverModalResult();
        return true;
    }

    // Waits for JUCE's own file chooser, types the file's full path in and presses its button.
    inline bool chooseFile (const juce::File& file, const juce::String& expectedTitle = {})
    {
        juce::FileChooserDialogBox* box = nullptr;
        if (! vzdtest::runMessageLoopUntil ([&] { box = newestOnDesktop<juce::FileChooserDialogBox>(); return box != nullptr; }, 30000))
            return false;
        if (expectedTitle.isNotEmpty() && box->getName() != expectedTitle)
            return false;
        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        if (browser == nullptr)
            return false;
        browser->setRoot (file.getParentDirectory());
        browser->setFileName (file.getFileName());
        auto* ok = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        if (ok == nullptr)
            return false;
        ok->triggerClick();
        vzdtest::deliverPostedMessages();   // the click
        deliverModalResult();
        return true;
    }

    // A mono sine take of the given length at 48 kHz.
    inline juce::AudioBuffer<float> sineTake (double seconds, float amplitude = 0.4f, double hz = 220.0)
    {
        juce::AudioBuffer<float> take (1, (int) (seconds * 48000.0));
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        return take;
    }

    // A mouse event on c: pressed at down, now at (released at) up.
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> down, juce::Point<int> up,
                                     juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), up.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, down.toFloat(), now, clicks, false);
    }

    inline void writeSnapshot (juce::Component& c, const juce::String& name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Two clicks in quick succession at a point of the component, as the display delivers them.
    inline void doubleClick (juce::Component& c, juce::Point<float> local)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return;
        const auto at = peer->globalToLocal (c.localPointToGlobal (local));
        auto time = juce::Time::currentTimeMillis();
        for (bool down : { false, true, false, true, false })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                    down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 40);
    }

    // In the chooser that shows, set to start: each folder on the way to the file opened by a
    // double-click on its row, then the file's row clicked, as a person does, and Open pressed
    // once the file is chosen (its name in the box, Open enabled). The chooser with the file
    // chosen is drawn into the artifacts as snapshot, when given.
    inline bool chooseByClicks (const juce::File& start, const juce::File& file, const juce::String& snapshot = {})
    {
        juce::FileChooserDialogBox* box = nullptr;
        if (! vzdtest::runMessageLoopUntil ([&] { box = newestOnDesktop<juce::FileChooserDialogBox>(); return box != nullptr; }, 30000))
            return false;
        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        auto* list = findChild<juce::FileListComponent> (*box);
        auto* open = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        if (browser == nullptr || list == nullptr || open == nullptr)
            return false;
        browser->setRoot (start);
        // a click may end the chooser before the file is reached (a folder taken for the choice)
        const juce::Component::SafePointer<juce::Component> showing (box);
        const auto gone = [&] (const char* when)
        {
            if (showing != nullptr)
                return false;
            ADD_FAILURE() << "the chooser closed " << when;
            return true;
        };

        juce::Array<juce::File> way;
        for (auto f = file; f != start && f != f.getParentDirectory(); f = f.getParentDirectory())
            way.insert (0, f);
        for (const auto& step : way)
        {
            // the row of the entry, once the list shows the folder it stands in (read to its
            // end, and the list as long as the folder's entries)
            int row = -1;
            const auto listed = [&]
            {
                if (showing == nullptr)
                    return true;
                auto& contents = list->directoryContentsList;
                row = -1;
                if (contents.getDirectory() != step.getParentDirectory() || contents.isStillLoading()
                    || list->getViewport()->getViewedComponent()->getHeight() != contents.getNumFiles() * list->getRowHeight())
                    return false;
                for (int i = 0; i < contents.getNumFiles(); ++i)
                    if (contents.getFile (i) == step)
                        row = i;
                return row >= 0 && list->getComponentForRowNumber (row) != nullptr;
            };
            if (! vzdtest::runMessageLoopUntil (listed, 30000))
            {
                ADD_FAILURE() << "not listed: " << platform::shownName (step.getFullPathName());
                return false;
            }
            if (gone ("before the list showed its folder"))
                return false;
            const auto at = list->getRowPosition (row, true).getCentre().toFloat();
            if (step != file)
            {
                doubleClick (*list, at);
                continue;
            }
            vzdtest::SyntheticInput().click (*list, at);
            if (! vzdtest::runMessageLoopUntil ([&] { return showing == nullptr || (open->isEnabled() && browser->getSelectedFile (0) == file); }, 30000))
            {
                ADD_FAILURE() << "not chosen by the click: box \"" << platform::shownName (browser->getSelectedFile (0).getFullPathName())
                              << "\", Open " << (open->isEnabled() ? "enabled" : "disabled");
                return false;
            }
            if (gone ("at the click on the file"))
                return false;
        }
        if (snapshot.isNotEmpty())
            writeSnapshot (*box, snapshot);
        open->triggerClick();
        vzdtest::deliverPostedMessages();   // the click
        deliverModalResult();
        return true;
    }
}

// The deck at its design size in a window on the desktop.
struct DeckWindowFixture : DeckRig
{
    void SetUp() override
    {
        makeDeck();
        deck->setSize (1796, 744);
        deck->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        deck->setVisible (true);
        // The window takes the keyboard focus, as a window a person clicked on: menus close by
        // themselves while no window of the program has it.
        vzdtest::bringToFront (*deck);
        deck->grabKeyboardFocus();
        vzdtest::deliverPostedMessages();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // Boxes left open are answered with their last button (they delete themselves); the
        // deck's own text dialog goes with the deck.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
                alert != nullptr && alert != deck->impl->textDialog.get() && alert->isCurrentlyModal())
                alert->exitModalState (0);
        deckui::deliverModalResult();
        deck.reset();
        project.reset();
        vzdtest::deliverPostedMessages();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TapeTrack& track (int i) { return *engine.tracks[(size_t) i]; }
    DeckComponent::MasterColumn& column() { return *deck->masterColumn; }
    DeckComponent::Header& header() { return *deck->header; }
    const juce::String& line() const { return deck->saveBar->shownText(); }
    void tick() { deck->timerCallback(); }

    void record (int trackIndex, double seconds, float amplitude = 0.4f, double hz = 220.0)
    {
        engine.writeTrack (trackIndex, deckui::sineTake (seconds, amplitude, hz));
    }

    // Gives the deck's window the keyboard focus again: the test programs share one display,
    // and a menu closes by itself while none of its program's windows has the focus.
    void takeFocus()
    {
        vzdtest::bringToFront (*deck, 10000);
    }

    // Opens a menu with open() and returns its entries, the menu left showing; a menu that
    // closed by itself (another program took the focus) is opened again.
    std::vector<deckui::MenuEntry> showMenu (const std::function<void()>& open)
    {
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            takeFocus();
            open();
            if (vzdtest::runMessageLoopUntil ([] { return ! deckui::openMenu().empty(); }, 10000))
                if (auto items = deckui::openMenu(); ! items.empty())
                    return items;
            deckui::dismissMenu();
        }
        return {};
    }

    std::vector<deckui::MenuEntry> showMenu (juce::Button& button)
    {
        return showMenu ([&button] { button.triggerClick(); });
    }

    // Opens the menu and presses the item whose text starts with prefix.
    bool choose (juce::Button& button, const juce::String& prefix)
    {
        return ! showMenu (button).empty() && deckui::pressNow (prefix);
    }

    bool waitForLine (const juce::String& prefix, int timeoutMs = 20000)
    {
        return vzdtest::runMessageLoopUntil ([&] { return line().startsWith (prefix); }, timeoutMs);
    }
};
