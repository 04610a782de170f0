#include "app/VaziDoduApplication.h"

#include "app/KeptFileLeftovers.h"
#include "app/services/Settings.h"
#include "deck/DeckComponent.h"
#include "deck/look/DeckPalette.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "platform/SpecialFolders.h"
#include "project/TapeProject.h"

#include <cstdio>

VaziDoduApplication::VaziDoduApplication() = default;

VaziDoduApplication::~VaziDoduApplication()
{
    deleteAll();
}

bool VaziDoduApplication::moreThanOneInstanceAllowed()
{
    // JUCE's own single-instance lock on Linux is one file in the machine's shared temporary
    // folder, so one user's copy (or anyone who creates that file) would stop every other
    // user's. The ordinary instance takes a lock of the user's own in initialise instead; a scan
    // child always runs, beside the ordinary instance that started it.
    return true;
}

void VaziDoduApplication::initialise (const juce::String& commandLine)
{
    // Under a file-size limit a write past it fails and is reported like a full disk; it never
    // ends the program (a scan child included) with a take unsaved.
    platform::ignoreFileSizeSignal();

    // A scan child creates only its worker; it quits when it cannot reach its parent.
    if (isScanChildCommandLine (commandLine))
    {
        scanWorker = createScanWorker (commandLine);
        if (scanWorker == nullptr)
            quit();
        return;
    }

    // One ordinary instance per user: a second start by the same user ends at once. The lock lives
    // in the program's settings folder, beside the files it keeps them from sharing, whatever
    // runtime folder each start's session names.
    instanceLock = std::make_unique<platform::InstanceLock> (platform::appDataFolder(), getApplicationName());
    if (instanceLock->getState() == platform::InstanceLock::State::heldElsewhere)
    {
        quit();
        return;
    }
    // What a write of this program's own files left when it was ended part way goes, while no
    // other copy can be writing them.
    if (instanceLock->getState() == platform::InstanceLock::State::held)
        removeLeftoversOfKeptFiles();
    // The session ending the program (log-out, the terminal closing, Ctrl+C in it) ends it as
    // closing its window does: asking first when something would be lost. A second request while
    // the question shows ends it at once.
    platform::handleQuitSignals ([this] (int signal)
    {
        if (mainWindow != nullptr)
            mainWindow->quitRequestedBySession (signal);
        else
            systemRequestedQuit();
    });

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Clicks and keys the window system has delivered are acted on even while nothing else
    // happens on the screen.
    strandedEvents = std::make_unique<platform::StrandedEventWatch>();

    settings = std::make_unique<Settings>();
    host = std::make_unique<PluginHost>();
    host->loadKnownPlugins();
    engine = std::make_unique<TapeEngine> (host.get());
    project = std::make_unique<TapeProject> (*engine, *settings);
    engine->setTrackCount (10);
    // The window shows while the device is made (a JACK server may take long to answer each of
    // its clients): the line says it is being opened, and then that it is ready or why not.
    engine->startOpeningAudioDevice();

    auto* deck = new DeckComponent (*engine, *host, *settings, *project);
    // A plug-in file is examined in this process (when no scan child can start) only while a
    // crash would lose nothing SAVE would keep.
    host->setInProcessScanAllowed ([safeDeck = juce::Component::SafePointer<DeckComponent> (deck)]
                                   { return safeDeck != nullptr && ! safeDeck->hasUnsavedChanges(); });
    mainWindow = std::make_unique<MainWindow> (*this, deck);
}

void VaziDoduApplication::shutdown()
{
    deleteAll();
    strandedEvents.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (instanceLock != nullptr)
        platform::stopHandlingQuitSignals();
    instanceLock.reset();
}

void VaziDoduApplication::deleteAll()
{
    scanWorker.reset();
    mainWindow.reset();
    project.reset();
    engine.reset();
    host.reset();
    settings.reset();   // writes pending changes
}

VaziDoduApplication::MainWindow::MainWindow (VaziDoduApplication& a, DeckComponent* d)
    : juce::DocumentWindow ("VAZI DODU", DeckPalette::cream, juce::DocumentWindow::allButtons, true),
      app (a), deck (d)
{
    setUsingNativeTitleBar (true);
    setContentOwned (deck, true);
    setResizable (true, false);
    const auto preferred = deck->getPreferredSize();
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (preferred.getWidth(), preferred.getHeight());
    setVisible (true);
}

void VaziDoduApplication::MainWindow::closeButtonPressed()
{
    // The deck asks first when a take would be lost.
    deck->closeRequested ([&a = app] { a.systemRequestedQuit(); });
}

void VaziDoduApplication::MainWindow::quitRequestedBySession (int signal)
{
    deck->quitRequestedBySession ([&a = app] { a.systemRequestedQuit(); },
                                  [&a = app, signal] { a.endUnsaved (signal); });
}

void VaziDoduApplication::endUnsaved (int signal)
{
    // One line, whatever the tape's name holds.
    auto name = project != nullptr ? project->name : juce::String();
    name = name.replaceCharacters ("\r\n\t", "   ");
    const auto line = "VAZI DODU was ended by " + platform::signalName (signal) + " before \"" + name
                    + "\" was saved" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + "its unsaved take and changes are lost.\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    setApplicationReturnValue (128 + signal);
    quit();
}
