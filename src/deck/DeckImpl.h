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
    void record();
    void rewind();
    void refreshStrips();
    void showProgress (float fraction, const juce::String& text);
    void eraseTrack (int track);
    void showInputMenu (int track, juce::Component* key);
    void labelTrack (int track);
    void toggleVstBox (int track);
    // A warning box over the deck, shown without waiting; onResult gets the button's result
    // (1 for the first, 0 for the last of two or more) while the deck still exists.
    void showWarning (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void (DeckComponent&, int)> onResult);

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
    std::unique_ptr<juce::AlertWindow> textDialog;
    // showProgress paints at most once per max (floor, factor x what its last paint took).
    double progressPaintedAt = 0.0, progressPaintCost = 0.0;   // milliseconds
    double progressGapFloorMs = 16.0, progressCostFactor = 20.0;
    float scale = 1.0f;
    int tickCount = 0;
    bool focusGrabbed = false;

private:
    JUCE_DECLARE_NON_COPYABLE (Impl)
};
