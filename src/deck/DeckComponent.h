#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TapeEngine;
class PluginHost;
class Settings;
class TapeProject;
namespace otupdate { struct Release; }
class VstBoxComponent;

// The deck: the whole surface of the recorder and the owned content of the main window.
// It lays everything out once at a fixed design size on an inner canvas and scales that canvas
// uniformly to the window; it refreshes itself from the engine every 33 ms while anything on it
// moves (and rests while nothing does: DeckComponent::Impl::wake), listens to the engine's change
// messages and receives every key pressed in the main window.
// Message thread only. The engine, host, settings and project outlive it.
class DeckComponent : public juce::Component,
                      public juce::Timer,
                      public juce::ChangeListener
{
public:
    class Strip;
    class Header;
    class ReelPanel;
    class MasterColumn;
    class SaveBar;
    class TrackingView;
    class Impl;

    DeckComponent (TapeEngine&, PluginHost&, Settings&, TapeProject&);
    ~DeckComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parentHierarchyChanged() override;

    // The window size the deck wants: the design size, scaled down (aspect kept) to fit the
    // main display's user area less 40 x 60 pixels.
    juce::Rectangle<int> getPreferredSize() const;

    void recreateStrips();
    void layoutCanvas (juce::Rectangle<int> area);
    void showTrackingView (bool show);
    // The store window: opens it, or brings it to the front.
    void showStore();
    // The update window for a release, and the About window (each opened, or brought to the front).
    void showUpdate (const otupdate::Release&);
    void showAbout();

    // Opens the audio setup window, or brings it to the front.
    void showSetup();

    // The main window's close button: with a take that is not saved (or a recording running) it
    // asks first, with a choice to save; quit runs once the answer lets the program go (at once
    // when there is nothing to lose). Asked again while the question shows, it only brings the
    // question to the front.
    void closeRequested (std::function<void()> quit);

    // The session asks the program to end (a log-out, the terminal closing, Ctrl+C in it): asked
    // about as the close button is. Asked again while the quit question shows (the second Ctrl+C),
    // endNow runs at once instead: what SAVE would keep is not saved.
    void quitRequestedBySession (std::function<void()> quit, std::function<void()> endNow);

    // SAVE would write something other than what was last saved or opened, or a recording runs:
    // what a crash would lose now.
    bool hasUnsavedChanges() const;

    // Design size of the canvas in design pixels.
    int getDesignWidth() const;
    int getDesignHeight() const;
    float getScale() const;

    static constexpr int margin = 20, headerHeight = 96, gap = 16, reelWidth = 360, middleHeight = 512,
                         stripWidth = 112, stripGap = 8, masterWidth = 140, mixerMargin = 16, saveBarHeight = 64;

    TapeEngine& engine;
    PluginHost& host;
    Settings& settings;
    TapeProject& project;

    std::vector<std::unique_ptr<Strip>> strips;
    std::unique_ptr<Header> header;
    std::unique_ptr<ReelPanel> reelPanel;
    std::unique_ptr<MasterColumn> masterColumn;
    std::unique_ptr<SaveBar> saveBar;
    std::unique_ptr<TrackingView> trackingView;
    bool trackingShown = false;
    // The VST BOX drawer under the mixer: open (or opening), and its share of the design
    // height (0 while it is closed; animated while it slides).
    std::unique_ptr<VstBoxComponent> vstBox;
    bool vstBoxOpen = false;
    int vstBoxHeight = 0;
    juce::TooltipWindow tooltipWindow { this, 600 };
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<Impl> impl;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckComponent)
};
