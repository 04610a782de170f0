#pragma once
// What a deck stands on in a test, all real: the program's look, settings, plug-in host, an
// engine of ten tracks and a project; and the deck in the main window as the program makes it.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "deck/DeckComponent.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "project/TapeProject.h"
#include "support/SyntheticInput.h"
#include "support/TestSupport.h"

#include <functional>
#include <memory>

// The deck's parts. Engine notices are kept off the save bar (the engine keeps looking for a
// device while its ticker runs and they would land there at any moment); deckStatus is the
// deck's own status callback for the tests that want it.
struct DeckRig : ::testing::Test
{
    OrvoLookAndFeel laf;
    Settings settings;
    PluginHost host;
    TapeEngine engine { &host };
    std::unique_ptr<TapeProject> project;
    std::unique_ptr<DeckComponent> deck;
    std::function<void (const juce::String&)> deckStatus;

    // Called before the deck is made (an engine with a device, for instance).
    virtual void prepareEngine() {}

    // The look set, the project and the deck made.
    void makeDeck()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);
        project = std::make_unique<TapeProject> (engine, settings);
        engine.setTrackCount (10);
        prepareEngine();
        deck = std::make_unique<DeckComponent> (engine, host, settings, *project);
        deckStatus = engine.onStatus;
        engine.onStatus = nullptr;
    }
};

// The main window as the program makes it: native title bar, resizable within limits, the deck
// as its content, centred at the deck's preferred size.
struct DeckMainWindow : juce::DocumentWindow
{
    explicit DeckMainWindow (DeckComponent& deck)
        : juce::DocumentWindow ("VAZI DODU", juce::Colour (0xffeeeae0), juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&deck, true);
        setResizable (true, false);
        setResizeLimits (720, 480, 4000, 3000);
        const auto preferred = deck.getPreferredSize();
        centreWithSize (preferred.getWidth(), preferred.getHeight());
        setVisible (true);
    }
    ~DeckMainWindow() override { clearContentComponent(); }

    // The close button, as the program's: the deck says when the program may quit (counted here).
    void closeButtonPressed() override
    {
        ++closePresses;
        if (auto* deck = dynamic_cast<DeckComponent*> (getContentComponent()))
            deck->closeRequested ([counted = quits] { ++*counted; });
    }

    std::shared_ptr<int> quits = std::make_shared<int> (0);
    int closePresses = 0;
};

// The deck in its main window on the display, clicked and typed at through the window's peer.
struct DeckInMainWindow : DeckRig
{
    std::unique_ptr<DeckMainWindow> window;
    vzdtest::SyntheticInput input;

    void SetUp() override
    {
        makeDeck();
        window = std::make_unique<DeckMainWindow> (*deck);
        vzdtest::runMessageLoopUntil ([this] { return deck->isShowing() && window->getPeer() != nullptr; }, 20000);
        vzdtest::deliverPostedMessages();
        deck->timerCallback();   // the first tick in a window locks the aspect
    }

    // The window, the deck and the project gone, in that order.
    void closeDeck()
    {
        window.reset();
        deck.reset();
        project.reset();
    }
};
