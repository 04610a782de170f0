#pragma once
// The deck's private half: the canvas, the mixer panel, the key listener and the handlers that
// the deck's parts and keys call.
#include "deck/DeckComponent.h"
#include "deck/PaintCache.h"
#include "project/Progress.h"
#include "project/TapeProject.h"
#include "update/UpdateService.h"

#include <optional>

class UpdatePanel;

class DeckComponent::Impl : public juce::Timer,
                            public juce::KeyListener
{
public:
    explicit Impl (DeckComponent& owner);
    ~Impl() override;

    // The drawer's slide, 16 ms steps.
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

    // Handlers. Each reports through the save bar's message line.
    bool save();
    bool splitBusy();
    void record();
    void play();
    void rewind();
    void refreshStrips();
    void showProgress (float fraction, const juce::String& text);
    void eraseTrack (int track);
    void showInputMenu (int track, juce::Component* key);
    // What keeps the track from recording its input, for the line ("system has no IN 5 (2
    // inputs)", "IN 3 is off in SETUP"); empty when its input is there, or nothing is known
    // (no device runs).
    juce::String inputProblem (int track) const;
    void labelTrack (int track);
    // The label and rename dialogs: a text field named "name" above their buttons. The field
    // takes the keyboard now when the dialog's window already has the display's focus, else as
    // soon as the window gets it (it comes first in the dialog's focus order, before the
    // buttons); a key that reaches the dialog itself meanwhile (its window has the display's
    // focus before the program has heard of it) goes to the field, unless a button takes it.
    class TextDialog;
    static std::unique_ptr<juce::AlertWindow> makeTextDialog (const juce::String& title, const juce::String& message);
    static void giveFieldTheKeyboard (juce::AlertWindow& dialog);
    // The VST BOX drawer: opens it on a track (-1: the master) or closes it when it is open on
    // that track; slides it to a height (0 closes it), the main window growing or shrinking
    // with it; the height it takes when open.
    void createVstBox();
    void toggleVstBox (int track);
    void slideVstBoxPanel (int targetHeight);
    int vstBoxPanelHeight() const;

    // The main window keeps the deck's design aspect: locked while no slide runs, corrected
    // once when a resize leaves margins around the canvas or leaves the window off its screen.
    void setWindowAspect (bool on);
    double windowAspectRatio() const;
    void snapWindowToAspect();
    // The bounds the correction gives the main window: at the aspect, within its limits and no
    // larger than its screen's work area, moved into that area from where it stands. A window
    // that grew on one side and narrowed on the other since it last stood at the aspect keeps
    // the side that grew; any other is fitted within its size. Nothing when the window needs
    // none.
    std::optional<juce::Rectangle<int>> aspectCorrection() const;
    // Notes the main window's size as one at the aspect (the deck fills it).
    void noteWindowAtAspect();
    // The main window is smaller than its limits allow (a window manager that does not hold it
    // to them, or none at all).
    bool windowBelowMinimum() const;
    // The area the main window's own area may take on its screen: the work area of the screen it
    // is on, less the window manager's frame around it. Empty when it is not on the desktop.
    juce::Rectangle<int> windowRoomOnScreen() const;
    // The main window (or its frame) reaches past an edge of its screen's work area.
    bool windowOffItsScreen() const;
    // The main window has the size the window manager gives it (maximised, full screen, tiled):
    // the deck asks for no size of its own then, and is drawn at its aspect inside.
    bool windowSizedByManager() const;
    // The smallest scale the deck is drawn at: 0.55, or less where the main window's smallest
    // size needs it (the VST BOX open), so that the whole deck fits any size the window can take.
    double lowestScale() const;

    // A warning box over the deck, shown without waiting; onResult gets the button's result
    // (1 for the first, 0 for the last of two or more) while the deck still exists.
    void showWarning (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void (DeckComponent&, int)> onResult);

    // Whole-tape handlers: new tape, the project list and chooser, opening, bounce and share.
    bool hasRecordedTake() const;
    void newTape();
    void clearTape();
    void showProjects();
    void browseForProject();
    void projectChosen (const juce::File& chosen);
    void confirmOpen (const juce::File& folder);
    void openProject (const juce::File& folder);
    void bounce (bool share);
    // The question before the program quits with changes that are not saved
    // (DeckComponent::closeRequested; TapeProject::hasUnsavedChanges).
    void confirmQuit (std::function<void()> quit);
    bool quitQuestionShown = false;

    // The stem split of the mix or of one track (-1 = the mix).
    void showSplitMenu();
    void startSplit (int track);
    void showSplitProgress (float fraction, const juce::String& text);
    void onSplitResult (int track, const juce::String& error);
    // SAVE & QUIT answered while a split runs: saves and quits once the split has ended.
    void quitAfterSplitIfAsked();
    std::function<void()> quitAfterSplit;
    float splitShownFraction = 0.0f;
    juce::String splitShownText;

    // Importing a file onto a track, and the tape's name.
    void importAudio();
    void showLoadMenu (const juce::File& file);
    void importOntoTrack (int track);
    void renameProject();

    // Audio device choices: delay compensation, buffer size and their settings.
    void togglePdc (bool on);
    void cycleBufferSize();
    void saveAudioSettings();
    // The stored buffer size goes to the device once it is open (at start, or once the device
    // being opened meanwhile is), when the device offers it.
    void applyStoredBufferSize();
    bool storedBufferSizeApplied = false;
    // The line for REC, PLAY, BUFFER and the like without a device: the device is still being
    // opened, or there is none.
    juce::String noDeviceLine (const juce::String& whatWaits) const;
    // The settings' one line (Settings::setNotKeptHandler): on the line now, or, while the audio
    // device is being opened, once the device's own lines have had their time (they take the line
    // as they come, and would take it from this one before anyone could read it).
    void showSettingsLine (const juce::String& text);
    // After each tick: the settings' line that waits goes on the line once it is free.
    void showWaitingSettingsLine();
    juce::String settingsLineWaiting;

    // Attaches the key listener, and the watch of its state, to the deck's current top-level
    // component.
    void followKeyTarget();

    // A minimised main window shows nothing: the deck's refresh and the drawer's stop until it is
    // shown again, when the deck catches up at once. The window's peer tells its component when
    // it is minimised or shown again (a visibility change).
    struct WindowWatch : juce::ComponentListener
    {
        explicit WindowWatch (Impl& i) : impl (i) {}
        void componentVisibilityChanged (juce::Component&) override { impl.followWindowState(); }
        Impl& impl;
    };
    void followWindowState();
    bool windowMinimised = false;

    // The deck's refresh runs while something it shows can move on its own (the tape, a needle
    // held up or falling back, the window's aspect not yet set) and for a few ticks after each
    // wake; then it rests until woken again. At rest the deck asks the engine to tell it when a
    // level rises to where a meter shows it; a status message that is to go keeps one tick for
    // its time. What else changes the deck's state wakes it: a change message of the engine, a
    // status message, a press, drag or wheel of the mouse and a key in any of the program's
    // windows, a change of the keyboard focus, the deck moving to another window and the window
    // shown again. Nothing wakes a minimised deck: shown again, it catches up at once.
    void wake();
    // After each tick: the refresh rests when nothing moves.
    void restIfStill();
    bool isStill() const;
    // The slower labels: the input line, the tape's name key and the save bar's summary.
    void refreshLabels();
    static constexpr int refreshMs = 33, ticksAfterWake = 10;
    int ticksBeforeRest = 0;
    bool deckClosing = false;   // the deck's destructor runs: nothing restarts the refresh

    struct InputWatch : juce::MouseListener,
                        juce::FocusChangeListener
    {
        explicit InputWatch (Impl& i);
        ~InputWatch() override;
        void mouseDown (const juce::MouseEvent&) override { impl.wake(); }
        void mouseUp (const juce::MouseEvent&) override { impl.wake(); }
        void mouseDrag (const juce::MouseEvent&) override { impl.wake(); }
        void mouseDoubleClick (const juce::MouseEvent&) override { impl.wake(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { impl.wake(); }
        void mouseMagnify (const juce::MouseEvent&, float) override { impl.wake(); }
        void globalFocusChanged (juce::Component*) override { impl.wake(); }
        Impl& impl;
    };

    // The design-size surface, the deck's only child.
    struct Canvas : juce::Component
    {
        ~Canvas() override = default;
        void paint (juce::Graphics&) override;
    };

    // The dark panel holding the strips and the master column.
    struct MixerPanel : juce::Component
    {
        ~MixerPanel() override = default;
        void paint (juce::Graphics&) override;
        PaintCache panelCache;   // the panel and its shadow, repainted under every meter
    };

    juce::WeakReference<juce::Component> keyTarget;
    DeckComponent& owner;
    WindowWatch windowWatch { *this };
    InputWatch inputWatch { *this };
    Canvas canvas;
    MixerPanel mixerPanel;
    std::unique_ptr<juce::DocumentWindow> setupWindow;
    std::unique_ptr<juce::AlertWindow> textDialog;
    // The progress line showProgress painted last.
    juce::String progressPainted;
    std::unique_ptr<juce::DocumentWindow> storeWindow;   // at most one

    juce::String pendingImportFile;   // the file IMPORT chose, waiting for its track
    float scale = 1.0f;
    int tickCount = 0;
    bool focusGrabbed = false;

    bool sliding = false;
    int slideFrom = 0, slideTo = 0;
    double slideStartMs = 0.0;
    bool aspectApplied = false;
    bool aspectSnapPending = false;
    bool relayoutInProgress = false;
    juce::WeakReference<juce::Component> slideWindow;
    int windowFromHeight = 0, windowToHeight = 0;
    int windowBaseHeight = 0, windowExtraHeight = 0;
    juce::Rectangle<int> windowSizeAtAspect;   // the main window's size when it last stood at the aspect
    bool correctingWindow = false;             // while the correction gives the main window its bounds

    static constexpr double slideMs = 220.0;
    static constexpr int minPanelHeight = 150, displayReserve = 816, topMargin = 28, snapTolerance = 3, frameHeldRecheckMs = 50;

    // The update window around an update panel, the restart question before the installer
    // runs, the About window, and the watch that opens the update window by itself
    // (DeckUpdates.cpp).
    class UpdateWatch;
    void showUpdate (const otupdate::Release&);
    void confirmRestartForUpdate (std::function<void (bool)> done);
    void quitForInstaller();
    std::optional<TapeProject::Contents> restartContents;   // the tape the restart was agreed for
    void showAbout();

    std::unique_ptr<juce::DocumentWindow> aboutWindow;
    juce::Component::SafePointer<juce::Component> aboutComponent;
    std::unique_ptr<juce::DocumentWindow> updateWindow;
    juce::Component::SafePointer<UpdatePanel> updatePanel;
    std::unique_ptr<UpdateWatch> updateWatch;

private:
    JUCE_DECLARE_NON_COPYABLE (Impl)
};

// Shortly after start-up and then every 6 hours asks the update service for a due check; after
// every finished check looks for a release to offer, and the first time it finds one while the
// user is not busy opens the update window (once per run).
class DeckComponent::Impl::UpdateWatch : public juce::Timer,
                                          public otupdate::Service::Listener
{
public:
    explicit UpdateWatch (DeckComponent* owner);
    ~UpdateWatch() override;

    void timerCallback() override;
    void updateCheckFinished() override;
    void checkForUpdate();

    DeckComponent* owner;
    std::shared_ptr<otupdate::Service> service;
    bool shownOnce = false;

    static constexpr int firstCheckMs = 2500, checkEveryMs = 21600000;

private:
    JUCE_DECLARE_NON_COPYABLE (UpdateWatch)
};
