#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/OrvoLookAndFeel.h"
#include "platform/Session.h"
#include "platform/StrandedEventWatch.h"

class Settings;
class PluginHost;
class TapeEngine;
class TapeProject;
class DeckComponent;

// The process: builds the main objects in a fixed order, hands them to each other, starts
// opening the audio device, shows the one main window with the deck (the device opens while it
// shows), and tears everything down in a fixed order on quit. The same executable also serves as the out-of-process plug-in scanner.
class VaziDoduApplication : public juce::JUCEApplication
{
public:
    VaziDoduApplication();
    ~VaziDoduApplication() override;

    const juce::String getApplicationName() override { return "VAZI DODU"; }
    const juce::String getApplicationVersion() override { return "1.3.0"; }
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (VaziDoduApplication& app, DeckComponent* deck);
        void closeButtonPressed() override;
        // The session ending the program (a quit signal): asks as the close button does; the
        // same again while the question shows ends the program unsaved (endUnsaved).
        void quitRequestedBySession (int signal);

        static constexpr int minWidth = 720, minHeight = 480, maxWidth = 4000, maxHeight = 3000;

    private:
        VaziDoduApplication& app;
        DeckComponent* deck;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void deleteAll();
    // Ends the program at once, at the session's second request (the signal's number) while the
    // quit question shows: one line on the error output says the tape was not saved, and the
    // exit status is the signal's (128 + its number), as a shell gives a program the signal ended.
    void endUnsaved (int signal);

    OrvoLookAndFeel lookAndFeel;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<TapeEngine> engine;
    std::unique_ptr<TapeProject> project;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::ChildProcessWorker> scanWorker;   // only in a scan child
    std::unique_ptr<platform::InstanceLock> instanceLock;    // only in an ordinary instance
    std::unique_ptr<platform::StrandedEventWatch> strandedEvents;   // only in an ordinary instance
};
