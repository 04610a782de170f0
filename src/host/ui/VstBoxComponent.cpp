// The VST BOX drawer: the panel with its tabs, header, buttons and status line; the add and
// scan menus, scanning and moving a plug-in to another chain; the panel's side of dragging rows.
// The rows are in VstBoxSlotRow.cpp, the drag overlay in VstBoxDragLayer.cpp.
#include "host/ui/VstBoxComponent.h"

#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "deck/look/DeckDrawing.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/ui/VstBoxDragLayer.h"
#include "host/ui/VstBoxLook.h"
#include "host/ui/VstBoxSlotRow.h"

#include <cmath>

using namespace vstbox;

namespace
{
    const juce::String wideDot = utf8 ("   \xc2\xb7   ");     // "   ·   "
    const juce::String ellipsis = utf8 ("\xe2\x80\xa6");        // "…"
    const juce::String emDash = utf8 ("\xe2\x80\x94");          // "—"

    juce::String scanButtonText() { return "SCAN " + utf8 ("\xe2\x96\xbe"); }

    // Empty when nothing was skipped, so the status line ends without a trailing clause.
    juce::String skippedSuffix (PluginHost& host)
    {
        const int n = host.getNumSkipped();
        if (n == 0)
            return {};
        return dot + juce::String (n) + " SKIPPED " + emDash + " FULL RESCAN TO RETRY";
    }

    juce::String fullRescanItemText (PluginHost& host)
    {
        juce::String text ("Full rescan (also retry skipped plug-ins)");
        // The count is appended only when positive, so the menu item reads plainly on a clean
        // scan.
        if (const int n = host.getNumSkipped(); n > 0)
            text << dot << n << " skipped";
        return text;
    }

    juce::String pluginsWord (int n) { return n == 1 ? " PLUGIN" : " PLUGINS"; }

    // The file or identifier a scan is examining, as the status line names it.
    juce::String scanFileLabel (const juce::String& fileOrIdentifier)
    {
        // Both separators are stripped so Windows and POSIX paths give the bare name, then only
        // the last extension goes: "/x/Foo.Bar.vst3" gives "FOO.BAR".
        auto label = fileOrIdentifier.fromLastOccurrenceOf ("/", false, false)
                                     .fromLastOccurrenceOf ("\\", false, false);
        const int lastDot = label.lastIndexOfChar ('.');
        if (lastDot >= 0)
            label = label.substring (0, lastDot);
        label = label.toUpperCase();

        // The shell check is on the raw identifier and is case-sensitive; only a matching file
        // gets the note that its scan is slow.
        if (fileOrIdentifier.contains ("WaveShell")
            || (fileOrIdentifier.startsWith ("AudioUnit:") && fileOrIdentifier.contains (",ksWV")))
            label << "  (SHELL " << emDash << " TAKES A WHILE)";
        return label;
    }

    // A plug-in's name as the panel shows it: plain text, whatever bytes its description holds.
    juce::String shownName (const juce::String& name) { return untrusted::plainText (name); }

    // The texts name plug-ins, and a load error names them as their descriptions do: shown as
    // plain text (the message keeps its line breaks).
    void showWarning (juce::Component* associated, const juce::String& title, const juce::String& message)
    {
        // Shown asynchronously with a result callback that does nothing, so the panel does not
        // wait for the box.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (untrusted::plainText (title))
                                          .withMessage (untrusted::plainText (message, true))
                                          .withButton ("OK")
                                          .withAssociatedComponent (associated),
                                      [] (int) {});
    }
}

//==============================================================================
VstBoxComponent::TabButton::TabButton (const juce::String& text, int t) : Chip (text, DeckPalette::accent, false), track (t)
{
    styleChip (*this, DeckPalette::accent);
}

//==============================================================================
VstBoxComponent::VstBoxComponent (TapeEngine& e, PluginHost& h, Settings& s)
    : engine (e), host (h), settings (s)
{
    titleLabel.setFont (makeFont (11.0f, 0.12f));
    titleLabel.setColour (juce::Label::textColourId, DeckPalette::labelGrey);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    statusLabel.setFont (makeFont (9.0f, 0.12f));
    statusLabel.setColour (juce::Label::textColourId, DeckPalette::muted);
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    // Eleven tabs: i 0 to 9 are tracks 1 to 10, and i = 10 is MASTER with track -1, the value
    // chainFor maps to the master chain.
    for (int i = 0; i <= 10; ++i)
    {
        const int track = i < 10 ? i : -1;
        auto* tab = tabs.add (new TabButton (i < 10 ? juce::String (i + 1) : juce::String ("MASTER"), track));
        tab->onClick = [this, track]
        {
            // Clicking the tab already shown does nothing, so its rows are not rebuilt and its
            // scroll position is kept.
            if (track != target)
                setTarget (track);
        };
        addAndMakeVisible (tab);
    }

    addButton.setButtonText ("+ ADD PLUGIN");
    // Set on here so the chip draws in its lit style; this file does not turn it off again.
    addButton.setToggleState (true, juce::dontSendNotification);
    scanButton.setButtonText (scanButtonText());
    closeButton.setButtonText (utf8 ("\xe2\x9c\x95") + "  CLOSE");
    for (auto* b : { &addButton, &scanButton, &closeButton })
    {
        styleChip (*b, DeckPalette::accent);
        // The chips do not take keyboard focus, so clicking them leaves focus where it was.
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    addButton.setTooltip ("Insert a VST3 plugin into this VST BOX (grouped by manufacturer)");
    scanButton.setTooltip ("Scan for new plug-ins, or a full rescan that also retries skipped ones (menu; runs in the background)");
    closeButton.setTooltip ("Close the VST BOX drawer (plugins keep running)");

    addButton.onClick = [this] { showAddMenu(); };
    scanButton.onClick = [this]
    {
        // One button with two roles: during a scan it stops the scan, otherwise it opens the scan
        // menu. timerCallback keeps its text and tooltip in step with the host.
        if (host.isScanning())
            stopScan();
        else
            showScanMenu();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    // false: list is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    // Attaches to track 1's chain, or to master through normaliseTarget when track 1 has no chain,
    // and builds the rows before the first paint.
    setTarget (0);
    followShown();   // the refresh starts once the panel shows
}

VstBoxComponent::~VstBoxComponent()
{
    // Teardown order: stop the ticks, end any drag and drop its overlay, detach the shown chain's
    // callback, then have the viewport let go of list before the rows are destroyed.
    stopTimer();
    cancelDrag();
    dragLayer.reset();
    getTargetChain().onChainChanged = nullptr;
    viewport.setViewedComponent (nullptr, false);
    rows.clear();
}

//==============================================================================
PluginChain* VstBoxComponent::chainFor (int track) const
{
    // Negative means master. A track index at or past the engine's track count gives null.
    if (track < 0)
        return engine.masterChain.get();
    if (track < (int) engine.tracks.size())
        return engine.tracks[(size_t) track]->chain.get();
    return nullptr;
}

int VstBoxComponent::normaliseTarget (int t) const
{
    // Clamps to the last track, then falls back to master (-1) when that track has no chain. With
    // 4 tracks, target 9 becomes 3; with no tracks, it becomes -1.
    const int count = (int) engine.tracks.size();
    if (t >= count)
        t = count - 1;   // -1 when there are no tracks
    if (t >= 0 && engine.tracks[(size_t) t]->chain == nullptr)
        t = -1;
    return t;
}

PluginChain& VstBoxComponent::getTargetChain()
{
    // target is re-normalised on every call, so it can change behind the panel's back;
    // timerCallback compares the result with shownChain to notice.
    target = normaliseTarget (target);
    auto* chain = chainFor (target);
    jassert (chain != nullptr);   // the engine always has its master chain
    return *chain;
}

void VstBoxComponent::setTarget (int track)
{
    // The old chain's callback is cleared before target changes, so only the shown chain's changes
    // rebuild the rows.
    getTargetChain().onChainChanged = nullptr;

    // Clamped to -1..9, the tabs' range, before getTargetChain normalises it against the engine's
    // tracks.
    target = track < -1 ? -1 : juce::jmin (track, 9);
    auto& chain = getTargetChain();
    shownChain = &chain;
    // The chain may call back after the panel is gone; the SafePointer turns that call into
    // nothing.
    chain.onChainChanged = [safe = juce::Component::SafePointer<VstBoxComponent> (this)]
    {
        if (safe != nullptr)
            safe->rebuildRows();
    };

    viewport.setViewPosition (0, 0);
    rebuildRows();
}

int VstBoxComponent::getPreferredHeight() const
{
    const auto* chain = chainFor (target);
    const int n = chain != nullptr ? chain->getNumSlots() : 0;
    // Height is rowPitch per slot plus the header, clamped to 190..460 px whatever the slot count.
    return juce::jlimit (190, 460, rowPitch * n + headerHeight);
}

void VstBoxComponent::addPlugin (const juce::PluginDescription& description)
{
    juce::Component::SafePointer<VstBoxComponent> safe (this);
    // load may run the message loop, so the panel is checked afterwards; a failed load leaves the
    // rows and status as they were.
    const auto error = getTargetChain().load (description);
    if (safe == nullptr || error.isNotEmpty())
        return;

    rebuildRows();
    setStatus ("ADDED" + dot + shownName (description.name).toUpperCase());
}

//==============================================================================
void VstBoxComponent::rebuildRows()
{
    // The rows are about to be deleted, so a drag that refers to one is cancelled first.
    cancelDrag();
    rows.clear();

    auto& chain = getTargetChain();
    for (int i = 0; i < chain.getNumSlots(); ++i)
    {
        auto* row = rows.add (new SlotRow (*this, i));
        list.addAndMakeVisible (row);
        row->refresh();
    }

    refreshHeader();
    refreshTabs();
    // While scanning, the status line shows scan progress, so the chain summary does not overwrite
    // it.
    if (! host.isScanning())
        refreshStatus();
    layoutRows();
    repaint();

    // onContentHeightChanged fires only when the clamped height really changes, so the owner
    // resizes the drawer only when needed.
    const int h = getPreferredHeight();
    if (h != lastHeight)
    {
        lastHeight = h;
        if (onContentHeightChanged)
            onContentHeightChanged();
    }
}

void VstBoxComponent::refreshHeader()
{
    auto& chain = getTargetChain();

    int latency = 0;
    // Sums the latency of loaded, unbypassed slots only; a negative report counts as 0.
    for (auto& slot : chain.slots)
        if (slot->instance != nullptr && ! slot->bypassed)
            latency += juce::jmax (0, slot->instance->getLatencySamples());

    juce::String text;
    if (target < 0)
        text << "MASTER  VST BOX" << wideDot << "prints to mix.wav";
    else
        text << "TRACK " << (target + 1) << "  VST BOX" << wideDot << "prints to track" << (target + 1) << "_FX.wav";

    if (chain.getNumSlots() > 0)
    {
        // Latency is shown only when the chain has slots, and the compensation note only when it
        // is above zero.
        text << wideDot << "latency " << latencyText (latency, engine.sampleRate);
        if (latency > 0)
            text << wideDot << "auto-compensated";
    }

    // Set and laid out only when the text changed, since this runs on every timer tick.
    if (text != titleLabel.getText())
    {
        titleLabel.setText (text, juce::dontSendNotification);
        layoutHeader();
    }
}

void VstBoxComponent::refreshTabs()
{
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs[i];
        tab->setToggleState (tab->track == target, juce::dontSendNotification);
        // Tooltips are set on the first pass only, when they are still empty.
        if (tab->getTooltip().isEmpty())
            tab->setTooltip (tab->track < 0 ? juce::String ("MASTER VST BOX - the stereo mix bus, prints to mix.wav")
                                            : "Track " + juce::String (tab->track + 1) + " VST BOX - prints to track"
                                                  + juce::String (tab->track + 1) + "_FX.wav");
    }
}

void VstBoxComponent::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // Holds the message for statusHoldMs; refreshStatus leaves the line alone until then.
    statusHold = nowMs() + statusHoldMs;
    layoutHeader();
    wake();   // the line goes back to the chain's own when the hold ends
}

void VstBoxComponent::refreshStatus()
{
    // A held message wins over the chain summary until its hold ends.
    if (nowMs() < statusHold)
        return;

    auto& chain = getTargetChain();
    const int n = chain.getNumSlots();
    int bypassed = 0;
    for (int i = 0; i < n; ++i)
        bypassed += chain.isBypassed (i) ? 1 : 0;

    juce::String text;
    if (n > 0)
    {
        text << n << pluginsWord (n);
        if (bypassed > 0)
            text << dot << bypassed << " BYPASSED";
        // When every slot is bypassed, the line adds that the FX take equals raw. Two slots both
        // bypassed give "2 PLUGINS", the bypass count and that note.
        if (n == bypassed)
            text << dot << "FX TAKE = RAW";
    }
    else
    {
        // An empty chain reports how many plug-ins the host knows, or a prompt to scan, followed
        // by any skipped count.
        const int known = host.getKnownPlugins().getNumTypes();
        if (known > 0)
            text << "EMPTY" << dot << known << pluginsWord (known) << " AVAILABLE";
        else
            text << "NO PLUGINS FOUND YET" << dot << "PRESS SCAN";
        text << skippedSuffix (host);
    }

    if (text != statusLabel.getText())
    {
        statusLabel.setText (text, juce::dontSendNotification);
        layoutHeader();
    }
}

void VstBoxComponent::visibilityChanged()
{
    followShown();
}

void VstBoxComponent::setWindowMinimised (bool minimised)
{
    windowMinimised = minimised;
    followShown();
}

void VstBoxComponent::followShown()
{
    // Shown means visible and not minimised; the timer runs only then.
    const bool shown = isVisible() && ! windowMinimised;
    if (shown && ! isTimerRunning())
        wake();
    else if (! shown)
        stopTimer();
}

void VstBoxComponent::wake()
{
    // Ignored while hidden; followShown starts the ticks again when the panel shows.
    if (! isVisible() || windowMinimised)
        return;
    // Guarantees at least ticksAfterWake fast ticks without cutting short a longer count already
    // pending.
    ticksBeforeRest = juce::jmax (ticksBeforeRest, ticksAfterWake);
    // The timer is restarted only when its interval differs, so an already-fast timer keeps its
    // phase.
    if (getTimerInterval() != refreshMs)
        startTimer (refreshMs);
}

void VstBoxComponent::restIfStill()
{
    // While counting down or scanning, the fast rate is kept.
    if (ticksBeforeRest > 0 || host.isScanning())
    {
        ticksBeforeRest = juce::jmax (0, ticksBeforeRest - 1);
        if (getTimerInterval() != refreshMs)
            startTimer (refreshMs);
        return;
    }
    // Only a status line that is held keeps a tick, at the end of its hold.
    const auto held = statusHold - nowMs();
    if (held > 0)
        startTimer (juce::jmax (1, (int) std::ceil (held)));
    else
        stopTimer();
}

void VstBoxComponent::timerCallback()
{
    // A target whose track went away falls back to another chain: show that one properly.
    const int before = target;
    // getTargetChain re-normalises target. A changed target or chain means the shown track went
    // away, and setTarget rebuilds everything for the chain it fell back to.
    if (&getTargetChain() != shownChain || target != before)
    {
        setTarget (target);
        return;
    }

    refreshTabs();

    // With the same slot count, rows refresh in place; a count that changed behind the callback
    // forces a rebuild.
    if (rows.size() == getTargetChain().getNumSlots())
    {
        for (auto* row : rows)
            row->refresh();
    }
    else
    {
        rebuildRows();
    }

    refreshHeader();

    const bool scanning = host.isScanning();
    scanButton.setEnabled (true);
    const auto buttonText = scanning ? juce::String ("STOP") : scanButtonText();
    if (scanButton.getButtonText() != buttonText)
        scanButton.setButtonText (buttonText);
    scanButton.setTooltip (scanning ? juce::String ("Stop the scan (what was found so far is kept)")
                                    : juce::String ("Scan for new plug-ins, or a full rescan that also retries skipped ones (menu; runs in the background)"));

    // While scanning, the scan callbacks own the status text, so only its layout is redone.
    if (scanning)
        layoutHeader();
    else
        refreshStatus();

    // Runs last, after all refreshing, to choose the next tick rate.
    restIfStill();
}

//==============================================================================
void VstBoxComponent::resized()
{
    // A drag under way holds positions from the old layout, so it is cancelled.
    cancelDrag();

    const int w = juce::jmax (0, getWidth() - 32);
    titleRow = { 16, 8, w, 22 };

    juce::Rectangle<int> buttonRow (16, 34, w, 24);
    // Each take is capped at what is left, so a narrow panel gives zero-width buttons rather than
    // negative rectangles.
    auto fromRight = [&buttonRow] (int width) { return buttonRow.removeFromRight (juce::jmin (width, buttonRow.getWidth())); };
    closeButton.setBounds (fromRight (88));
    fromRight (6);
    scanButton.setBounds (fromRight (62));
    fromRight (6);
    addButton.setBounds (fromRight (114));
    fromRight (12);

    const int r = buttonRow.getWidth();
    // 408 px is ten 30 px tabs, one 68 px tab and ten 4 px gaps. Below that the tabs shrink, but
    // not below 0.6: r = 204 gives 0.5, raised to 0.6, so track tabs are 18 px and MASTER is 41
    // px.
    const double s = r >= 408 ? 1.0 : juce::jmax (r / 408.0, 0.6);
    for (auto* tab : tabs)
    {
        const int tw = juce::roundToInt ((tab->track < 0 ? 68 : 30) * s);
        tab->setBounds (buttonRow.removeFromLeft (juce::jmin (tw, buttonRow.getWidth())));
        buttonRow.removeFromLeft (juce::jmin (4, buttonRow.getWidth()));
    }

    layoutHeader();
    // The viewport starts below the header rows and gets the rest of the height, never negative.
    viewport.setBounds (16, headerHeight, w, juce::jmax (0, getHeight() - headerHeight));
    layoutRows();
}

void VstBoxComponent::layoutHeader()
{
    const int x = titleRow.getX(), y = titleRow.getY(), w = titleRow.getWidth(), h = titleRow.getHeight();
    if (w < 1 || h < 1)
        return;

    // The status line gets its text width plus 10. When both do not fit, it shrinks to the larger
    // of what the title leaves and a quarter of the row (or its own width, if smaller). With w
    // 400, title 300 and status 200, status becomes max(min(100, 200), 100) = 100.
    int sw = juce::GlyphArrangement::getStringWidthInt (statusLabel.getFont(), statusLabel.getText()) + 10;
    const int tw = juce::GlyphArrangement::getStringWidthInt (titleLabel.getFont(), titleLabel.getText()) + 10;
    if (w < sw + tw)
        sw = juce::jmax (juce::jmin (w / 4, sw), w - tw);
    sw = juce::jlimit (0, w, sw);

    // Both labels are centred vertically in the 22 px title row: the status label is 16 px tall,
    // the title 18 px.
    statusLabel.setBounds (x + w - sw, y + (h - 16) / 2, sw, 16);
    titleLabel.setBounds (x, y + (h - 18) / 2, w - sw, 18);
}

void VstBoxComponent::layoutRows()
{
    const int n = rows.size();
    int listWidth = viewport.getWidth();
    // The scroll bar shows only when the rows overflow, so the width is reduced only then.
    if (viewport.getHeight() < n * rowPitch)
        listWidth -= viewport.getScrollBarThickness();
    listWidth = juce::jmax (1, listWidth);

    // At least 1 px each way, even with no rows.
    list.setSize (listWidth, juce::jmax (1, n * rowPitch));
    for (int i = 0; i < n; ++i)
        rows[i]->setBounds (0, i * rowPitch, listWidth, rowHeight);
}

void VstBoxComponent::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
    g.fillRect (12, 0, getWidth() - 24, 1);

    // The empty-chain hint is drawn only when there are no rows and the viewport is more than 40
    // px tall.
    if (! rows.isEmpty() || viewport.getHeight() <= 40)
        return;

    const auto area = viewport.getBounds().toFloat();
    const float vx = area.getX(), vy = area.getY(), vw = area.getWidth(), vh = area.getHeight();

    juce::Path outline;
    outline.addRoundedRectangle (vx + 0.5f, vy + 4.5f, juce::jmax (vw, 0.0f) - 1.0f, juce::jmax (vh - 8.0f, 0.0f) - 1.0f, 10.0f);
    juce::Path dashed;
    const float dashes[] = { 5.0f, 4.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (DeckPalette::muted.withAlpha ((juce::uint8) 140));
    g.fillPath (dashed);

    const int x = juce::roundToInt (vx) + 16, width = juce::roundToInt (vw) - 32;
    // The two text lines, 22 + 18 = 40 px, are centred in the height of the dashed box.
    const int y0 = juce::roundToInt (vy + 4.0f) + (juce::roundToInt (vh - 8.0f) - 40) / 2;
    g.setFont (makeFont (12.0f, 0.03f));
    g.setColour (DeckPalette::labelGrey);
    g.drawFittedText (utf8 ("Drop a plugin in \xe2\x80\x94 everything you hear prints to the FX take."),
                      x, y0, width, 22, juce::Justification::centred, 1);
    g.setFont (makeFont (9.0f, 0.12f));
    g.setColour (DeckPalette::muted);
    g.drawFittedText ("+ ADD PLUGIN LISTS YOUR VST3 PLUGINS" + dot + "SCAN FINDS NEW ONES" + dot + "RAW IS ALWAYS KEPT",
                      x, y0 + 22, width, 18, juce::Justification::centred, 1);
}

//==============================================================================
// Menus, scanning and moves

juce::PopupMenu VstBoxComponent::buildAddMenu()
{
    // menuItems maps item ids to descriptions. It is rebuilt with each menu, so a result is looked
    // up in the map of the menu it came from.
    menuItems.clear();
    auto menu = host.buildPluginMenu (menuItems);

    // Fixed ids are 1 for scan, 2 for the disabled notice, 3 for full rescan and 4 for the store.
    // loadPluginWithMessage checks for them before looking in menuItems.
    if (menuItems.empty())
        menu.addItem (2, "No plugins found yet - scan your VST3 folders", false, false);

    menu.addSeparator();
    if (host.isScanning())
    {
        menu.addItem (1, "Scanning" + ellipsis, false, false);
    }
    else
    {
        menu.addItem (1, "Scan for new plug-ins");
        menu.addItem (3, fullRescanItemText (host));
    }

    menu.addSeparator();
    menu.addItem (4, "Browse ORVOTECH Store" + ellipsis);
    return menu;
}

juce::PopupMenu VstBoxComponent::buildScanMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Scan for new plug-ins");
    menu.addItem (3, fullRescanItemText (host));
    return menu;
}

void VstBoxComponent::showAddMenu()
{
    auto menu = buildAddMenu();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton).withMinimumWidth (240),
                        [safe = juce::Component::SafePointer<VstBoxComponent> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->loadPluginWithMessage (result);
                        });
}

void VstBoxComponent::loadPluginWithMessage (int itemId)
{
    // 0 is a menu closed without a choice.
    if (itemId == 0)
        return;

    if (itemId == 1 || itemId == 3)
    {
        startScan (itemId == 3);
        return;
    }
    if (itemId == 4)
    {
        if (onOpenStore)
            onOpenStore();
        return;
    }

    const auto found = menuItems.find (itemId);
    if (found == menuItems.end())
        return;

    // Copied out of the map before load, which may run the message loop.
    const auto description = found->second;
    juce::Component::SafePointer<VstBoxComponent> safe (this);
    const auto error = getTargetChain().load (description);
    if (safe == nullptr)
        return;

    if (error.isNotEmpty())
    {
        // The status is refreshed first so the line shows the chain as it stands after the failed
        // load.
        refreshStatus();
        showWarning (this, "Couldn't load " + description.name,
                     error + "\n\nTry SCAN to refresh the plugin list, or check the plugin runs in another host.");
        return;
    }

    rebuildRows();
    // During a scan the status line shows progress, so the ADDED note is skipped.
    if (! host.isScanning())
        setStatus ("ADDED" + dot + shownName (description.name).toUpperCase());
}

void VstBoxComponent::showScanMenu()
{
    if (host.isScanning())
        return;

    buildScanMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scanButton).withMinimumWidth (260),
                                   [safe = juce::Component::SafePointer<VstBoxComponent> (this)] (int result)
                                   {
                                       // Only the two scan items start anything; dismissing the
                                       // menu gives 0.
                                       if (safe != nullptr && (result == 1 || result == 3))
                                           safe->startScan (result == 3);
                                   });
}

void VstBoxComponent::stopScan()
{
    // The scan ends on the host's side; onScanFinished or the next tick puts the button text back.
    host.stopScan();
    statusLabel.setText ("STOPPING" + ellipsis, juce::dontSendNotification);
    layoutHeader();
}

void VstBoxComponent::startScan (bool fullRescan)
{
    if (host.isScanning())
        return;

    // Set at once so the button reads STOP before the first timer tick.
    scanButton.setButtonText ("STOP");
    statusLabel.setText (juce::String (fullRescan ? "FULL RESCAN  " : "SCANNING  ") + utf8 ("\xc2\xb7") + "  LOOKING FOR VST3 PLUGINS",
                         juce::dontSendNotification);
    layoutHeader();

    juce::Component::SafePointer<VstBoxComponent> safe (this);
    // Both callbacks hold a SafePointer, so progress or a finish arriving after the panel is gone
    // is dropped.
    host.startScan ([safe] (float progress, const juce::String& file)
                    {
                        if (safe != nullptr)
                            safe->onScanProgress (progress, file);
                    },
                    [safe]
                    {
                        if (safe != nullptr)
                            safe->onScanFinished();
                    },
                    fullRescan);
}

void VstBoxComponent::onScanProgress (float progress, const juce::String& file)
{
    juce::String text ("SCANNING ");
    // Progress is clamped to 0..1 and shown as a whole percentage: 0.456 gives 46%.
    text << juce::roundToInt (juce::jlimit (0.0f, 1.0f, progress) * 100.0f) << "%";
    if (file.isNotEmpty())
        text << dot << scanFileLabel (untrusted::plainText (file));   // a file's name is bytes
    statusLabel.setText (text, juce::dontSendNotification);
    layoutHeader();
}

void VstBoxComponent::onScanFinished()
{
    // A list that cannot be kept (a full disk, a folder at its place) is found again only by the
    // next scan: the line says so.
    const bool kept = host.saveKnownPlugins();
    scanButton.setEnabled (true);
    scanButton.setButtonText (scanButtonText());

    const int known = host.getKnownPlugins().getNumTypes();
    statusLabel.setText ("SCAN DONE" + dot + juce::String (known) + pluginsWord (known) + " READY" + skippedSuffix (host)
                             + (kept ? juce::String() : dot + "LIST NOT KEPT " + emDash + " plugins.xml COULD NOT BE WRITTEN"),
                         juce::dontSendNotification);
    layoutHeader();
    refreshTabs();
}

void VstBoxComponent::moveSlotToTarget (int from, int tab)
{
    // Dropping on the shown tab moves nothing.
    if (tab == target)
        return;

    // No moves while a plug-in is loading; the status line says so instead.
    if (PluginChain::isLoading())
    {
        setStatus ("BUSY" + dot + "A PLUGIN IS STILL LOADING");
        return;
    }

    auto& source = getTargetChain();
    auto* destination = chainFor (tab);
    if (destination == nullptr)
        return;

    // Loading into the destination may run the message loop; a panel gone by then ends the move.
    const auto name = shownName (source.getSlotName (from)).toUpperCase();
    juce::Component::SafePointer<VstBoxComponent> safe (this);
    // The predicate lets moveSlotTo stop once the panel is gone.
    const auto move = source.moveSlotTo (from, *destination, [safe] { return safe != nullptr; });
    // Neither moved nor failed with a reason: nothing to report.
    if (safe == nullptr || (! move.moved && move.error.isEmpty()))
        return;

    if (! move.moved)
    {
        refreshStatus();
        showWarning (this, "Couldn't move " + move.name,
                     move.error + "\n\nThe plugin stays on " + tabLabel (target).toLowerCase() + ".");
        return;
    }

    // The panel follows the plug-in to its new tab. setStatus comes last so its hold keeps the
    // MOVED line over the summary that setTarget's rebuild writes.
    setTarget (tab);
    setStatus ("MOVED" + dot + name + arrow + tabLabel (tab));
}

//==============================================================================
// Drag and drop: the panel's side

void VstBoxComponent::beginDrag (int index, const juce::MouseEvent& e)
{
    // No drag starts while a plug-in is loading, in line with moveSlotToTarget.
    if (PluginChain::isLoading())
        return;

    // The overlay is made on the first drag and kept after it.
    if (dragLayer == nullptr)
        dragLayer = std::make_unique<DragLayer> (*this);
    // A second drag cannot start while one is running or its drop is still settling.
    if (dragLayer->dragging || dragLayer->dropping)
        return;

    if (index >= 0 && index < rows.size())
        dragLayer->begin (*rows[index], e.getEventRelativeTo (this).getPosition());
}

void VstBoxComponent::dropDrag (const juce::MouseEvent& e)
{
    // Only a drag still under way drops: one cancelled by Escape has nothing left to do.
    if (dragLayer == nullptr || ! dragLayer->dragging)
        return;

    auto& layer = *dragLayer;
    // The release point becomes the final pointer, so the hover and drop index reflect where the
    // button came up.
    layer.pointer = e.getEventRelativeTo (this).getPosition();
    layer.updateHover();
    layer.repaint();

    // Source, drop index and tab are captured now, since the drop animation ends later and the
    // layer's fields may change by then.
    layer.startDrop ([safe = juce::Component::SafePointer<VstBoxComponent> (this),
                      from = layer.source, to = layer.dropIndex, tab = layer.targetTab]
    {
        if (safe == nullptr)
            return;

        safe->cancelDrag();
        // -2 means no tab was under the pointer, so the drop reorders within the shown chain.
        if (tab != -2)
        {
            safe->moveSlotToTarget (from, tab);
            return;
        }

        auto& chain = safe->getTargetChain();
        const int n = chain.getNumSlots();
        // Indices are checked again against the chain as it is now, since its slots may have
        // changed during the drop animation.
        if (from != to && from >= 0 && from < n && to >= 0 && to < n)
        {
            chain.moveSlot (from, to);
            if (safe != nullptr)
                safe->rebuildRows();
        }
    });
}

void VstBoxComponent::cancelDrag()
{
    if (dragLayer != nullptr)
    {
        // finish runs only for a drag or drop that was under way, and only after onDropDone is
        // cleared, so a cancelled drop does nothing.
        const bool active = dragLayer->dragging || dragLayer->dropping;
        dragLayer->dragging = false;
        dragLayer->dropping = false;
        dragLayer->onDropDone = nullptr;
        if (active)
            dragLayer->finish();
    }

    // Every row animation is stopped and every row is shown again, since a drag may have hidden or
    // moved one; layoutRows then puts each back in its slot.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* row : rows)
    {
        animator.cancelAnimation (row, false);
        row->setVisible (true);
    }
    layoutRows();
}
