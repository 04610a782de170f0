#pragma once
// The deck's private half: the canvas, the mixer panel, the key listener and the handlers that
// the deck's parts and keys call.
#include "deck/DeckComponent.h"
#include "project/Progress.h"

class DeckComponent::Impl : public juce::Timer,
                            public juce::KeyListener
{
public:
    explicit Impl (DeckComponent& owner);
    ~Impl() override;

    void timerCallback() override {}
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

    // Handlers. Each reports through the save bar's message line.
    bool save();
    bool splitBusy();
    void rewind();
    void refreshStrips();
    void showProgress (float fraction, const juce::String& text);
    void eraseTrack (int track);
    void showInputMenu (int track, juce::Component* key);
    void labelTrack (int track);
    void toggleVstBox (int track);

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

    // The stem split of the mix or of one track (-1 = the mix).
    void showSplitMenu();
    void startSplit (int track);
    void showSplitProgress (float fraction, const juce::String& text);
    void onSplitResult (int track, const juce::String& error);

    // Importing a file onto a track, and the tape's name.
    void importAudio();
    void showLoadMenu (const juce::File& file);
    void importOntoTrack (int track);
    void renameProject();

    // Audio device choices: delay compensation, buffer size and their settings.
    void togglePdc (bool on);
    void cycleBufferSize();
    void saveAudioSettings();

    // Attaches the key listener to the deck's current top-level component.
    void followKeyTarget();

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
    };

    juce::WeakReference<juce::Component> keyTarget;
    DeckComponent& owner;
    Canvas canvas;
    MixerPanel mixerPanel;
    std::unique_ptr<juce::DocumentWindow> setupWindow;
    std::unique_ptr<juce::AlertWindow> textDialog;
    juce::String pendingImportFile;   // the file IMPORT chose, waiting for its track
    float scale = 1.0f;
    int tickCount = 0;
    bool focusGrabbed = false;

private:
    JUCE_DECLARE_NON_COPYABLE (Impl)
};
