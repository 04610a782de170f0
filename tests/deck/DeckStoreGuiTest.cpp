// The store window from the deck on the test display: the VST BOX drawer's add menu opens it,
// one window at a time; ADD puts the real unit into the chain the drawer shows, or opens the
// drawer on the master chain first when it is closed; its close button deletes it.
#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "host/PluginChain.h"
#include "host/ui/MarketplaceComponent.h"
#include "host/ui/VstBoxComponent.h"
#include "host/ui/VstBoxSlotRow.h"
#include "support/InFront.h"
#include "support/MenuKeys.h"

namespace
{
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

    int windowsTitled (const juce::String& title)
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i)))
                n += w->getName() == title && w->isVisible() ? 1 : 0;
        return n;
    }

    struct DeckStore : DeckInMainWindow
    {
        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            closeDeck();   // with the store window still open, in some tests
            for (auto& t : engine.tracks)
                t->chain->clear();
            engine.masterChain->clear();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        DeckComponent::Impl& impl() { return *deck->impl; }
        VstBoxComponent& box() { return *deck->vstBox; }
        juce::DocumentWindow* storeWindow() { return impl().storeWindow.get(); }
        MarketplaceComponent* store()
        {
            return storeWindow() != nullptr ? dynamic_cast<MarketplaceComponent*> (storeWindow()->getContentComponent()) : nullptr;
        }

        void slide() { vzdtest::runMessageLoopUntil ([&] { return ! impl().sliding; }, 5000); }

        // The add menu of the drawer, walked with the keys to the store item: the menu opened once
        // the deck's window has the display's focus and the program counts itself the one in front
        // (JUCE closes a menu of a program that does not), each key typed while the menu shows,
        // modal. Another test program's window taking the focus closes a menu: a walk cut short
        // by that is made again. What each attempt met goes into tried.
        bool openStoreFromAddMenu (juce::String& tried)
        {
            std::vector<int> keys;
            if (! vzdtest::menuPath (box().buildAddMenu(), juce::String::fromUTF8 ("Browse ORVOTECH Store\xe2\x80\xa6"), keys))
                return false;
            const auto menuShowsModal = []
            {
                auto* modal = juce::Component::getCurrentlyModalComponent();
                auto* handler = modal != nullptr ? modal->getAccessibilityHandler() : nullptr;
                return handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu && modal->isShowing();
            };
            const auto focused = [this]
            {
                auto* peer = window->getPeer();
                return peer != nullptr && peer->isFocused();
            };
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                tried << "\n  attempt " << (attempt + 1) << ":";
                if (! vzdtest::bringToFront (*window, tried))
                    continue;
                input.click (box().addButton);
                bool walked = vzdtest::runMessageLoopUntil (menuShowsModal, 20000);
                if (! walked)
                    tried << " the menu never showed";
                for (auto k : keys)
                {
                    if (! walked || ! menuShowsModal())
                    {
                        if (walked)
                            tried << " the menu closed during the walk (in front: " << (juce::Process::isForegroundProcess() ? "yes" : "no")
                                  << ", focused: " << (focused() ? "yes" : "no") << ")";
                        walked = false;
                        break;
                    }
                    vzdtest::SyntheticInput::key (*deck, k);
                    vzdtest::deliverPostedMessages();
                }
                if (walked && vzdtest::runMessageLoopUntil ([this] { return storeWindow() != nullptr; }, 20000))
                    return true;
                if (walked)
                    tried << " the walk ended without the store";
                juce::PopupMenu::dismissAllActiveMenus();
                vzdtest::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000);
            }
            return false;
        }

        // A window over another takes the clicks there, as on a real screen: the one clicked in
        // is raised first. Other test programs share the display, and one of their windows may
        // still come over the spot: a click that changed nothing is given again.
        bool clickIn (juce::Component& top, juce::Component& c, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                top.toFront (false);
                vzdtest::deliverPostedMessages();
                input.click (c);
                if (done())
                    return true;
                vzdtest::deliverPostedMessages();
            }
            return false;
        }

        bool clickOnDeck (juce::Component& c, const std::function<bool()>& done)
        {
            return clickIn (*window, c, done);
        }

        int totalSlots()
        {
            int n = engine.masterChain->getNumSlots();
            for (auto& t : engine.tracks)
                n += t->chain->getNumSlots();
            return n;
        }

        // Presses ADD on the card of a catalogue id, scrolled into view first; true once a
        // chain has one more plug-in.
        bool add (const juce::String& id)
        {
            auto* view = store();
            if (view == nullptr)
                return false;
            for (auto* card : view->cards)
                if (card->unit.id == id)
                {
                    view->viewport.setViewPosition (0, card->getY() - 10);
                    const int before = totalSlots();
                    return clickIn (*storeWindow(), card->button, [&] { return totalSlots() == before + 1; });
                }
            return false;
        }
    };
}

TEST_F (DeckStore, OpenedFromTheAddMenuItAddsUnitsToTheDrawersChain)
{
    // The drawer on track 1; its add menu's store item opens the store window.
    ASSERT_TRUE (clickOnDeck (deck->strips[0]->vstChip, [this] { return deck->vstBoxOpen; }));
    slide();
    juce::String tried;
    ASSERT_TRUE (openStoreFromAddMenu (tried)) << tried;

    auto* shown = storeWindow();
    ASSERT_NE (store(), nullptr);
    EXPECT_EQ (shown->getName(), "ORVOTECH STORE");
    EXPECT_TRUE (shown->isOnDesktop() && shown->isVisible());
    EXPECT_TRUE (shown->isUsingNativeTitleBar());
    EXPECT_FALSE (shown->isResizable());
    EXPECT_EQ (shown->getBackgroundColour().getARGB(), 0xff100c09u);
    const int flags = shown->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & (juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton), 0);
    EXPECT_EQ (store()->getBounds(), juce::Rectangle<int> (0, 0, 900, 640));
    EXPECT_EQ (shown->getWidth(), 900);
    EXPECT_EQ (shown->getHeight(), 640);
    EXPECT_EQ (store()->cards.size(), 15);
    // Centred on the deck, where the window manager has framed it (its frame around the window,
    // not the window lower by the frame's title bar).
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([shown] { return (bool) shown->getPeer()->getFrameSizeIfPresent(); }, 20000));
    const auto deckCentre = deck->getScreenBounds().getCentre();
    EXPECT_NEAR (shown->getScreenBounds().getCentreX(), deckCentre.x, 2);
    EXPECT_NEAR (shown->getScreenBounds().getCentreY(), deckCentre.y, 2);

    // Asked again, the same window comes to the front.
    deck->showStore();
    box().onOpenStore();
    EXPECT_EQ (storeWindow(), shown);
    EXPECT_EQ (windowsTitled ("ORVOTECH STORE"), 1);

    // With the drawer open on track 3, ADD puts the unit into track 3's chain.
    ASSERT_TRUE (clickOnDeck (deck->strips[2]->vstChip, [this] { return box().getTarget() == 2; }));
    slide();
    ASSERT_TRUE (add ("tavik"));
    auto& track3 = *engine.tracks[2]->chain;
    ASSERT_EQ (track3.getNumSlots(), 1);
    EXPECT_EQ (track3.slots[0]->description.name, "TAVIK");
    EXPECT_EQ (engine.masterChain->getNumSlots(), 0);
    EXPECT_EQ (box().statusLabel.getText(), "ADDED" + dot + "TAVIK");

    // With the drawer closed, ADD opens it on the master chain and the unit lands there.
    ASSERT_TRUE (clickOnDeck (box().closeButton, [this] { return impl().slideTo == 0; }));
    slide();
    ASSERT_FALSE (deck->vstBoxOpen);
    ASSERT_TRUE (add ("orvostressor"));
    EXPECT_TRUE (deck->vstBoxOpen);
    EXPECT_EQ (box().getTarget(), -1);
    EXPECT_TRUE (box().tabs[10]->getToggleState());
    slide();
    auto& master = *engine.masterChain;
    ASSERT_EQ (master.getNumSlots(), 1);
    EXPECT_EQ (master.slots[0]->description.name, "ORVOSTRESSOR");
    EXPECT_EQ (master.slots[0]->description.fileOrIdentifier, "orvotech://orvostress-comp");
    ASSERT_EQ (box().rows.size(), 1);
    EXPECT_EQ (box().rows[0]->nameLabel.getText(), "ORVOSTRESSOR");
    EXPECT_EQ (box().statusLabel.getText(), "ADDED" + dot + "ORVOSTRESSOR");
    EXPECT_EQ (deck->vstBoxHeight, 190);
    EXPECT_EQ (track3.getNumSlots(), 1);

    // A drawer sliding shut counts as closed: ADD opens it again and the unit is seen arriving.
    ASSERT_TRUE (clickOnDeck (box().closeButton, [this] { return impl().slideTo == 0; }));
    ASSERT_TRUE (impl().sliding);
    ASSERT_TRUE (add ("redolo"));
    EXPECT_GT (impl().slideTo, 0);
    slide();
    EXPECT_TRUE (deck->vstBoxOpen && box().isVisible());
    ASSERT_EQ (master.getNumSlots(), 2);
    EXPECT_EQ (master.slots[1]->description.name, "REDOLO");

    // The window as it stands, for a person to look at.
    store()->viewport.setViewPosition (0, 0);
    vzdtest::deliverPostedMessages();
    const auto image = shown->createComponentSnapshot (shown->getLocalBounds(), true, 1.0f);
    const auto file = vzdtest::artifactDir().getChildFile ("store-window.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff1a1816u);
}

TEST_F (DeckStore, CloseButtonDeletesTheWindowAfterItsHandler)
{
    deck->showStore();
    juce::Component::SafePointer<juce::DocumentWindow> first (storeWindow());
    ASSERT_NE (first, nullptr);

    first->closeButtonPressed();
    EXPECT_EQ (storeWindow(), nullptr);   // released at once: a new request opens a new window
    EXPECT_NE (first, nullptr);           // deleted from the message loop
    EXPECT_FALSE (first->isVisible());
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return first == nullptr; }, 20000));

    // Closed and reopened before the old one is gone: the new one is not touched.
    deck->showStore();
    juce::Component::SafePointer<juce::DocumentWindow> second (storeWindow());
    second->closeButtonPressed();
    deck->showStore();
    juce::Component::SafePointer<juce::DocumentWindow> third (storeWindow());
    second->closeButtonPressed();   // a late press on the closed one changes nothing
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return second == nullptr; }, 20000));
    vzdtest::deliverPostedMessages();
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (storeWindow(), third.getComponent());
    EXPECT_EQ (windowsTitled ("ORVOTECH STORE"), 1);

    // The deck goes with the store open (TearDown): the window goes with it.
}

TEST_F (DeckStore, AddAfterTheDeckIsGoneDoesNothing)
{
    deck->showStore();
    ASSERT_NE (store(), nullptr);
    // The store's callback outlives nothing it needs: take the view out of the deck's window
    // and drop the deck.
    std::unique_ptr<juce::DocumentWindow> keep (impl().storeWindow.release());
    auto* view = dynamic_cast<MarketplaceComponent*> (keep->getContentComponent());
    ASSERT_NE (view, nullptr);
    window.reset();
    deck.reset();
    input.click (view->cards[1]->button);
    view->addUnitToVstBox (view->cards[1]->unit);
    EXPECT_EQ (engine.masterChain->getNumSlots(), 0);
    keep.reset();
}
