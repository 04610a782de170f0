#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/look/Chip.h"

#include <functional>
#include <map>
#include <memory>

class TapeEngine;
class PluginHost;
class PluginChain;
class Settings;

// The VST BOX drawer: the chain of one track (tabs "1".."10") or of the master bus ("MASTER")
// as a list of slot rows, with "+ ADD PLUGIN", the scan button and CLOSE. Rows bypass, open,
// reorder and remove plug-ins; a row dragged onto a tab moves its plug-in to that chain.
// Message thread only. The engine, host and settings outlive the panel.
class VstBoxComponent : public juce::Component,
                        public juce::Timer
{
public:
    class SlotRow;     // host/ui/VstBoxSlotRow.h
    class DragLayer;   // host/ui/VstBoxDragLayer.h
    class TabButton;

    VstBoxComponent (TapeEngine&, PluginHost&, Settings&);
    ~VstBoxComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;

    // The refresh runs only while the panel can be seen: not while it is hidden (the drawer
    // shut), nor while the owner says its window is minimised. Even then it rests while nothing
    // it shows moves by itself (no scan runs, no status line is held): wake() says that something
    // may have changed (a click, a key, a change of the engine; the owner calls it), and the
    // refresh runs for a few ticks, then rests again.
    void setWindowMinimised (bool minimised);
    void wake();

    // Set by the deck; each is called only when set.
    std::function<void()> onClose;
    std::function<void()> onContentHeightChanged;
    std::function<void()> onOpenStore;

    // The chain shown: a track index 0..9, or -1 for the master (below -1 means the master,
    // above 9 means track 10).
    void setTarget (int track);
    int getTarget() const { return target; }
    // The shown chain; a target whose track is gone falls back to the last track, then the master.
    PluginChain& getTargetChain();
    // 62 px per slot plus 60, kept within 190..460.
    int getPreferredHeight() const;

    // The store's way in: loads the plug-in into the shown chain; a failure shows nothing.
    void addPlugin (const juce::PluginDescription&);

    void rebuildRows();
    void refreshHeader();
    void refreshTabs();
    void refreshStatus();
    void setStatus (const juce::String& text);   // held on the line for 2500 ms
    void layoutHeader();
    void layoutRows();

    // Menus, scanning and moves.
    juce::PopupMenu buildAddMenu();
    juce::PopupMenu buildScanMenu() const;
    void showAddMenu();
    void loadPluginWithMessage (int itemId);
    void showScanMenu();
    void stopScan();
    void startScan (bool fullRescan);
    void onScanProgress (float progress, const juce::String& file);
    void onScanFinished();
    void moveSlotToTarget (int from, int tab);

    // Drag and drop of rows.
    void beginDrag (int index, const juce::MouseEvent&);
    void dropDrag (const juce::MouseEvent&);
    void cancelDrag();

    static constexpr int rowHeight = 56, rowPitch = 62, headerHeight = 60, scrollBarThickness = 8;
    static constexpr double statusHoldMs = 2500.0;

    TapeEngine& engine;
    PluginHost& host;
    Settings& settings;
    int target = 0;
    juce::OwnedArray<TabButton> tabs;
    juce::TextButton addButton, scanButton, closeButton;
    juce::Label titleLabel, statusLabel;
    juce::OwnedArray<SlotRow> rows;
    juce::Viewport viewport;
    juce::Component list;
    std::map<int, juce::PluginDescription> menuItems;
    int lastHeight = -1;
    std::unique_ptr<DragLayer> dragLayer;
    double statusHold = 0.0;
    juce::Rectangle<int> titleRow;

private:
    PluginChain* chainFor (int track) const;   // the chain of a track (-1: master), or null
    int normaliseTarget (int t) const;

    PluginChain* shownChain = nullptr;   // the chain whose change callback is the panel's
    bool windowMinimised = false;
    void followShown();
    void restIfStill();
    int ticksBeforeRest = 0;

    static constexpr int refreshMs = 100, ticksAfterWake = 5;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VstBoxComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstBoxComponent)
};

// One tab of the panel; the panel sets its toggle state.
class VstBoxComponent::TabButton : public Chip
{
public:
    TabButton (const juce::String& text, int track);
    ~TabButton() override = default;

    const int track;   // 0..9, or -1 for the master
};
