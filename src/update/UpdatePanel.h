#pragma once
#include "update/AppUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The content of the update window: one release (title, the running version, date, size and
// notes), a progress bar with a status line and three buttons. On an installed copy it
// downloads and checks the installer with its own AppUpdater, asks for the restart, starts the
// installer and has the program quit; on a portable copy it sends the user to the release's
// web page. LATER snoozes the release for three days, SKIP THIS VERSION skips it; a choice that
// cannot be stored is said on the status line and the window stays open. What it cannot do
// itself it asks of the window's creator through the callbacks. Message thread only.
class UpdatePanel : public juce::Component
{
public:
    struct Callbacks
    {
        // Asks whether to restart now; the answer function is called later with the answer.
        std::function<void (std::function<void (bool)>)> confirmRestart;
        std::function<void()> quit;
        std::function<void()> close;
    };

    UpdatePanel (const otupdate::Release& release, juce::String currentVersion, Callbacks callbacks);
    ~UpdatePanel() override;

    // Brings the buttons in line with the updater's state; the updater's onStateChanged. A
    // finished download on an installed copy leads into the restart question by itself, once.
    void refreshButtons();

    void mainButtonClicked();
    void laterClicked();
    void skipClicked();
    void install();
    void finishInstall (bool confirmed);

    // Snoozes the release for a day unless the installer was started (the window's close button).
    // Returns the line for the user when the snooze could not be stored, else empty.
    juce::String snoozeForADay();

    // The text the status line shows now: a notice of the panel's own when there is one (a
    // choice that could not be stored, a page that nothing could open), else the updater's
    // message.
    juce::String statusText() const;

    // Shows a failure of the panel's own on the status line (in red) until the next button press
    // (empty: none).
    void showNotice (const juce::String& text);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The number of note rows: the notes clamped to 1..6 ("Fixes and improvements." without any).
    int noteRows() const;

    otupdate::Release release;
    juce::String currentVersion;
    Callbacks callbacks;
    AppUpdater updater;
    bool installedCopy = false;
    bool installerStarted = false;
    bool installPosted = false;
    juce::String portableReason;
    juce::String notice;
    juce::TextButton mainButton, laterButton, skipButton;
    juce::Rectangle<int> titleArea, subtitleArea, notesArea, barArea, statusArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
