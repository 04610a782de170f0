#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Settings.h"

// The process: builds the main objects, shows the main window and tears them down on quit.
class VaziDoduApplication : public juce::JUCEApplication
{
public:
    VaziDoduApplication() = default;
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
        explicit MainWindow (VaziDoduApplication& app);
        void closeButtonPressed() override;

    private:
        VaziDoduApplication& app;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void deleteAll();

    std::unique_ptr<juce::ChildProcessWorker> scanWorker;   // only in a scan child
    std::unique_ptr<Settings> settings;
    std::unique_ptr<MainWindow> mainWindow;
};
