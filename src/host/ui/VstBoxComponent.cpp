// The VST BOX drawer: the panel with its tabs, header, buttons and status line; the add and
// scan menus, scanning and moving a plug-in to another chain; the slot rows; dragging rows.
#include "host/ui/VstBoxComponent.h"

#include "app/services/Settings.h"
#include "deck/look/DeckDrawing.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"

#include <cmath>

namespace
{
    const juce::Colour panelColour { 0xff1e1813 }, dimText { 0xff6a635a }, inkText { 0xffedeae6 },
                       greyText { 0xffb9b9bd }, buttonFace { 0xff332c26 }, accent { 0xfffb6400 },
                       rowWell { 0xff15110d };

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::String dot = utf8 ("  \xc2\xb7  ");           // "  ·  "
    const juce::String wideDot = utf8 ("   \xc2\xb7   ");     // "   ·   "
    const juce::String arrow = utf8 ("  \xe2\x86\x92  ");       // "  →  "
    const juce::String ellipsis = utf8 ("\xe2\x80\xa6");        // "…"
    const juce::String emDash = utf8 ("\xe2\x80\x94");          // "—"

    juce::Font makeFont (float size, float kerning)
    {
        return juce::Font (juce::FontOptions ({}, size, juce::Font::bold)).withExtraKerningFactor (kerning);
    }

    void styleChip (juce::TextButton& button, juce::Colour colour)
    {
        button.setColour (juce::TextButton::buttonColourId, buttonFace);
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setColour (juce::TextButton::textColourOffId, inkText);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button.getProperties().set ("onColour", juce::String::toHexString ((juce::uint32) colour.getARGB()));
    }

    juce::String tabLabel (int tab)
    {
        return tab < 0 ? juce::String ("MASTER") : "TRACK " + juce::String (tab + 1);
    }

    juce::String latencyText (int samples, double sampleRate)
    {
        if (samples <= 0 || sampleRate <= 0)
            return "0 ms";
        const double ms = samples * 1000.0 / sampleRate;
        return (ms < 9.95 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms))) + " ms";
    }

    juce::String scanButtonText() { return "SCAN " + utf8 ("\xe2\x96\xbe"); }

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
        if (const int n = host.getNumSkipped(); n > 0)
            text << dot << n << " skipped";
        return text;
    }

    juce::String pluginsWord (int n) { return n == 1 ? " PLUGIN" : " PLUGINS"; }

    // The file or identifier a scan is examining, as the status line names it.
    juce::String scanFileLabel (const juce::String& fileOrIdentifier)
    {
        auto label = fileOrIdentifier.fromLastOccurrenceOf ("/", false, false)
                                     .fromLastOccurrenceOf ("\\", false, false);
        const int lastDot = label.lastIndexOfChar ('.');
        if (lastDot >= 0)
            label = label.substring (0, lastDot);
        label = label.toUpperCase();

        if (fileOrIdentifier.contains ("WaveShell")
            || (fileOrIdentifier.startsWith ("AudioUnit:") && fileOrIdentifier.contains (",ksWV")))
            label << "  (SHELL " << emDash << " TAKES A WHILE)";
        return label;
    }

    // lo..hi, or hi when the range is empty.
    float clampTo (float lo, float hi, float v) { return lo > hi ? hi : juce::jlimit (lo, hi, v); }
    float unit (float v) { return juce::jlimit (0.0f, 1.0f, v); }

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    juce::Rectangle<float> blend (juce::Rectangle<float> a, juce::Rectangle<float> b, float t)
    {
        return { a.getX() + (b.getX() - a.getX()) * t, a.getY() + (b.getY() - a.getY()) * t,
                 a.getWidth() + (b.getWidth() - a.getWidth()) * t, a.getHeight() + (b.getHeight() - a.getHeight()) * t };
    }

    void showWarning (juce::Component* associated, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK")
                                          .withAssociatedComponent (associated),
                                      [] (int) {});
    }

    enum RowAction { moveUp, moveDown, removeIt };
}

//==============================================================================
VstBoxComponent::TabButton::TabButton (const juce::String& text, int t) : Chip (text, accent, false), track (t)
{
    styleChip (*this, accent);
}

//==============================================================================
VstBoxComponent::VstBoxComponent (TapeEngine& e, PluginHost& h, Settings& s)
    : engine (e), host (h), settings (s)
{
    titleLabel.setFont (makeFont (11.0f, 0.12f));
    titleLabel.setColour (juce::Label::textColourId, greyText);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    statusLabel.setFont (makeFont (9.0f, 0.12f));
    statusLabel.setColour (juce::Label::textColourId, dimText);
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    for (int i = 0; i <= 10; ++i)
    {
        const int track = i < 10 ? i : -1;
        auto* tab = tabs.add (new TabButton (i < 10 ? juce::String (i + 1) : juce::String ("MASTER"), track));
        tab->onClick = [this, track]
        {
            if (track != target)
                setTarget (track);
        };
        addAndMakeVisible (tab);
    }

    addButton.setButtonText ("+ ADD PLUGIN");
    addButton.setToggleState (true, juce::dontSendNotification);
    scanButton.setButtonText (scanButtonText());
    closeButton.setButtonText (utf8 ("\xe2\x9c\x95") + "  CLOSE");
    for (auto* b : { &addButton, &scanButton, &closeButton })
    {
        styleChip (*b, accent);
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

    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    setTarget (0);
    startTimer (100);
}

VstBoxComponent::~VstBoxComponent()
{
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
    if (track < 0)
        return engine.masterChain.get();
    if (track < (int) engine.tracks.size())
        return engine.tracks[(size_t) track]->chain.get();
    return nullptr;
}

int VstBoxComponent::normaliseTarget (int t) const
{
    const int count = (int) engine.tracks.size();
    if (t >= count)
        t = count - 1;   // -1 when there are no tracks
    if (t >= 0 && engine.tracks[(size_t) t]->chain == nullptr)
        t = -1;
    return t;
}

PluginChain& VstBoxComponent::getTargetChain()
{
    target = normaliseTarget (target);
    auto* chain = chainFor (target);
    jassert (chain != nullptr);   // the engine always has its master chain
    return *chain;
}

void VstBoxComponent::setTarget (int track)
{
    getTargetChain().onChainChanged = nullptr;

    target = track < -1 ? -1 : juce::jmin (track, 9);
    auto& chain = getTargetChain();
    shownChain = &chain;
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
    return juce::jlimit (190, 460, rowPitch * n + headerHeight);
}

void VstBoxComponent::addPlugin (const juce::PluginDescription& description)
{
    juce::Component::SafePointer<VstBoxComponent> safe (this);
    const auto error = getTargetChain().load (description);
    if (safe == nullptr || error.isNotEmpty())
        return;

    rebuildRows();
    setStatus ("ADDED" + dot + description.name.toUpperCase());
}

//==============================================================================
void VstBoxComponent::rebuildRows()
{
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
    if (! host.isScanning())
        refreshStatus();
    layoutRows();
    repaint();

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
        text << wideDot << "latency " << latencyText (latency, engine.sampleRate);
        if (latency > 0)
            text << wideDot << "auto-compensated";
    }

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
        if (tab->getTooltip().isEmpty())
            tab->setTooltip (tab->track < 0 ? juce::String ("MASTER VST BOX - the stereo mix bus, prints to mix.wav")
                                            : "Track " + juce::String (tab->track + 1) + " VST BOX - prints to track"
                                                  + juce::String (tab->track + 1) + "_FX.wav");
    }
}

void VstBoxComponent::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusHold = nowMs() + statusHoldMs;
    layoutHeader();
}

void VstBoxComponent::refreshStatus()
{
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
        if (n == bypassed)
            text << dot << "FX TAKE = RAW";
    }
    else
    {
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

void VstBoxComponent::timerCallback()
{
    // A target whose track went away falls back to another chain: show that one properly.
    const int before = target;
    if (&getTargetChain() != shownChain || target != before)
    {
        setTarget (target);
        return;
    }

    refreshTabs();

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

    if (scanning)
        layoutHeader();
    else
        refreshStatus();
}

//==============================================================================
void VstBoxComponent::resized()
{
    cancelDrag();

    const int w = juce::jmax (0, getWidth() - 32);
    titleRow = { 16, 8, w, 22 };

    juce::Rectangle<int> buttonRow (16, 34, w, 24);
    auto fromRight = [&buttonRow] (int width) { return buttonRow.removeFromRight (juce::jmin (width, buttonRow.getWidth())); };
    closeButton.setBounds (fromRight (88));
    fromRight (6);
    scanButton.setBounds (fromRight (62));
    fromRight (6);
    addButton.setBounds (fromRight (114));
    fromRight (12);

    const int r = buttonRow.getWidth();
    const double s = r >= 408 ? 1.0 : juce::jmax (r / 408.0, 0.6);
    for (auto* tab : tabs)
    {
        const int tw = juce::roundToInt ((tab->track < 0 ? 68 : 30) * s);
        tab->setBounds (buttonRow.removeFromLeft (juce::jmin (tw, buttonRow.getWidth())));
        buttonRow.removeFromLeft (juce::jmin (4, buttonRow.getWidth()));
    }

    layoutHeader();
    viewport.setBounds (16, headerHeight, w, juce::jmax (0, getHeight() - headerHeight));
    layoutRows();
}

void VstBoxComponent::layoutHeader()
{
    const int x = titleRow.getX(), y = titleRow.getY(), w = titleRow.getWidth(), h = titleRow.getHeight();
    if (w < 1 || h < 1)
        return;

    int sw = juce::GlyphArrangement::getStringWidthInt (statusLabel.getFont(), statusLabel.getText()) + 10;
    const int tw = juce::GlyphArrangement::getStringWidthInt (titleLabel.getFont(), titleLabel.getText()) + 10;
    if (w < sw + tw)
        sw = juce::jmax (juce::jmin (w / 4, sw), w - tw);
    sw = juce::jlimit (0, w, sw);

    statusLabel.setBounds (x + w - sw, y + (h - 16) / 2, sw, 16);
    titleLabel.setBounds (x, y + (h - 18) / 2, w - sw, 18);
}

void VstBoxComponent::layoutRows()
{
    const int n = rows.size();
    int listWidth = viewport.getWidth();
    if (viewport.getHeight() < n * rowPitch)
        listWidth -= viewport.getScrollBarThickness();
    listWidth = juce::jmax (1, listWidth);

    list.setSize (listWidth, juce::jmax (1, n * rowPitch));
    for (int i = 0; i < n; ++i)
        rows[i]->setBounds (0, i * rowPitch, listWidth, rowHeight);
}

void VstBoxComponent::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), panelColour, 12.0f, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
    g.fillRect (12, 0, getWidth() - 24, 1);

    if (! rows.isEmpty() || viewport.getHeight() <= 40)
        return;

    const auto area = viewport.getBounds().toFloat();
    const float vx = area.getX(), vy = area.getY(), vw = area.getWidth(), vh = area.getHeight();

    juce::Path outline;
    outline.addRoundedRectangle (vx + 0.5f, vy + 4.5f, juce::jmax (vw, 0.0f) - 1.0f, juce::jmax (vh - 8.0f, 0.0f) - 1.0f, 10.0f);
    juce::Path dashed;
    const float dashes[] = { 5.0f, 4.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (dimText.withAlpha ((juce::uint8) 140));
    g.fillPath (dashed);

    const int x = juce::roundToInt (vx) + 16, width = juce::roundToInt (vw) - 32;
    const int y0 = juce::roundToInt (vy + 4.0f) + (juce::roundToInt (vh - 8.0f) - 40) / 2;
    g.setFont (makeFont (12.0f, 0.03f));
    g.setColour (greyText);
    g.drawFittedText (utf8 ("Drop a plugin in \xe2\x80\x94 everything you hear prints to the FX take."),
                      x, y0, width, 22, juce::Justification::centred, 1);
    g.setFont (makeFont (9.0f, 0.12f));
    g.setColour (dimText);
    g.drawFittedText ("+ ADD PLUGIN LISTS YOUR VST3 PLUGINS" + dot + "SCAN FINDS NEW ONES" + dot + "RAW IS ALWAYS KEPT",
                      x, y0 + 22, width, 18, juce::Justification::centred, 1);
}

//==============================================================================
// Menus, scanning and moves

juce::PopupMenu VstBoxComponent::buildAddMenu()
{
    menuItems.clear();
    auto menu = host.buildPluginMenu (menuItems);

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

    const auto description = found->second;
    juce::Component::SafePointer<VstBoxComponent> safe (this);
    const auto error = getTargetChain().load (description);
    if (safe == nullptr)
        return;

    if (error.isNotEmpty())
    {
        refreshStatus();
        showWarning (this, "Couldn't load " + description.name,
                     error + "\n\nTry SCAN to refresh the plugin list, or check the plugin runs in another host.");
        return;
    }

    rebuildRows();
    if (! host.isScanning())
        setStatus ("ADDED" + dot + description.name.toUpperCase());
}

void VstBoxComponent::showScanMenu()
{
    if (host.isScanning())
        return;

    buildScanMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scanButton).withMinimumWidth (260),
                                   [safe = juce::Component::SafePointer<VstBoxComponent> (this)] (int result)
                                   {
                                       if (safe != nullptr && (result == 1 || result == 3))
                                           safe->startScan (result == 3);
                                   });
}

void VstBoxComponent::stopScan()
{
    host.stopScan();
    statusLabel.setText ("STOPPING" + ellipsis, juce::dontSendNotification);
    layoutHeader();
}

void VstBoxComponent::startScan (bool fullRescan)
{
    if (host.isScanning())
        return;

    scanButton.setButtonText ("STOP");
    statusLabel.setText (juce::String (fullRescan ? "FULL RESCAN  " : "SCANNING  ") + utf8 ("\xc2\xb7") + "  LOOKING FOR VST3 PLUGINS",
                         juce::dontSendNotification);
    layoutHeader();

    juce::Component::SafePointer<VstBoxComponent> safe (this);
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
    text << juce::roundToInt (juce::jlimit (0.0f, 1.0f, progress) * 100.0f) << "%";
    if (file.isNotEmpty())
        text << dot << scanFileLabel (file);
    statusLabel.setText (text, juce::dontSendNotification);
    layoutHeader();
}

void VstBoxComponent::onScanFinished()
{
    host.saveKnownPlugins();
    scanButton.setEnabled (true);
    scanButton.setButtonText (scanButtonText());

    const int known = host.getKnownPlugins().getNumTypes();
    statusLabel.setText ("SCAN DONE" + dot + juce::String (known) + pluginsWord (known) + " READY" + skippedSuffix (host),
                         juce::dontSendNotification);
    layoutHeader();
    refreshTabs();
}

void VstBoxComponent::moveSlotToTarget (int from, int tab)
{
    if (tab == target)
        return;

    if (PluginChain::isLoading())
    {
        setStatus ("BUSY" + dot + "A PLUGIN IS STILL LOADING");
        return;
    }

    auto& source = getTargetChain();
    if (from < 0 || from >= source.getNumSlots() || source.getInstance (from) == nullptr)
        return;

    const auto name = source.getSlotName (from).toUpperCase();
    const bool bypassed = source.isBypassed (from);
    auto* movingInstance = source.getInstance (from);
    int j = 0;
    for (int i = 0; i < from; ++i)
        j += source.getInstance (i) != nullptr ? 1 : 0;

    // The plug-in travels as the chain stores it: its description and its state.
    const auto xml = source.createXml();
    const juce::XmlElement* slotElement = nullptr;
    int seen = 0;
    for (auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("slot") && seen++ == j)
        {
            slotElement = child;
            break;
        }
    if (slotElement == nullptr)
        return;

    const juce::XmlElement* stateElement = nullptr;
    for (auto* child : slotElement->getChildIterator())
        if (stateElement == nullptr && child->getTagName() == "state")
            stateElement = child;

    juce::PluginDescription description;
    if (! PluginChain::readSlotDescription (*slotElement, description))
        return;

    juce::MemoryOutputStream state (256);
    if (stateElement != nullptr)
        juce::Base64::convertFromBase64 (state, stateElement->getAllSubText().trim());

    auto* destination = chainFor (tab);
    if (destination == nullptr)
        return;

    // A slot's description is the one its instance reports, which for a VST3 plug-in on this
    // platform names the library inside the bundle; the host's known list names the bundle.
    const auto known = findBestKnownMatch (host, description);

    juce::Component::SafePointer<VstBoxComponent> safe (this);
    const auto sourceAlive = source.alive;
    const auto destinationAlive = destination->alive;
    auto error = destination->load (known);
    if (safe == nullptr)
        return;

    // The settings go to the new instance before the old one is given up; a plug-in that
    // refuses them stays where it was.
    if (error.isEmpty() && *destinationAlive && state.getDataSize() > 0)
    {
        auto* instance = destination->getInstance (destination->getNumSlots() - 1);
        bool accepted = instance != nullptr;
        if (accepted)
        {
            const juce::ScopedLock sl (destination->lock);
            try
            {
                instance->setStateInformation (state.getData(), (int) state.getDataSize());
            }
            catch (...)
            {
                accepted = false;
            }
        }
        if (! accepted)
        {
            destination->removeSlot (destination->getNumSlots() - 1);
            error = description.name + " did not accept its settings";
        }
    }

    if (error.isNotEmpty() || ! *destinationAlive)
    {
        refreshStatus();
        showWarning (this, "Couldn't move " + description.name,
                     (error.isNotEmpty() ? error : "The destination is gone") + "\n\nThe plugin stays on "
                         + tabLabel (target).toLowerCase() + ".");
        return;
    }

    destination->setBypassed (destination->getNumSlots() - 1, bypassed);

    if (*sourceAlive)
        for (int i = 0; i < source.getNumSlots(); ++i)
            if (source.getInstance (i) == movingInstance)
            {
                source.removeSlot (i);
                break;
            }

    setTarget (tab);
    setStatus ("MOVED" + dot + name + arrow + tabLabel (tab));
}

//==============================================================================
// Drag and drop: the panel's side

void VstBoxComponent::beginDrag (int index, const juce::MouseEvent& e)
{
    if (PluginChain::isLoading())
        return;

    if (dragLayer == nullptr)
        dragLayer = std::make_unique<DragLayer> (*this);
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
    layer.pointer = e.getEventRelativeTo (this).getPosition();
    layer.updateHover();
    layer.repaint();

    layer.startDrop ([safe = juce::Component::SafePointer<VstBoxComponent> (this),
                      from = layer.source, to = layer.dropIndex, tab = layer.targetTab]
    {
        if (safe == nullptr)
            return;

        safe->cancelDrag();
        if (tab != -2)
        {
            safe->moveSlotToTarget (from, tab);
            return;
        }

        auto& chain = safe->getTargetChain();
        const int n = chain.getNumSlots();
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
        const bool active = dragLayer->dragging || dragLayer->dropping;
        dragLayer->dragging = false;
        dragLayer->dropping = false;
        dragLayer->onDropDone = nullptr;
        if (active)
            dragLayer->finish();
    }

    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* row : rows)
    {
        animator.cancelAnimation (row, false);
        row->setVisible (true);
    }
    layoutRows();
}

//==============================================================================
// Slot rows

VstBoxComponent::SlotRow::SlotRow (VstBoxComponent& o, int i)
    : owner (o), index (i),
      inChip ("IN", accent, false), editChip ("EDIT", accent, false),
      upChip (utf8 ("\xe2\x96\xb2"), accent, false), downChip (utf8 ("\xe2\x96\xbc"), accent, false),
      removeChip (utf8 ("\xe2\x9c\x95"), accent, false)
{
    setInterceptsMouseClicks (true, true);
    setMouseClickGrabsKeyboardFocus (false);
    // The wooden frame is costly to paint and rarely changes: the row keeps its picture, so
    // a slide or a scroll repaints the panel without painting the rows again.
    setBufferedToImage (true);

    nameLabel.setFont (makeFont (12.0f, 0.14f));
    nameLabel.setColour (juce::Label::textColourId, inkText);
    detailLabel.setFont (makeFont (8.5f, 0.16f));
    detailLabel.setColour (juce::Label::textColourId, greyText);
    for (auto* label : { &nameLabel, &detailLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    for (auto* chip : { &inChip, &editChip, &upChip, &downChip, &removeChip })
    {
        styleChip (*chip, accent);
        addAndMakeVisible (chip);
    }

    editChip.setTooltip ("Open this plugin's editor window");
    upChip.setTooltip ("Move this plugin up (earlier in the chain) - or just drag the row");
    downChip.setTooltip ("Move this plugin down (later in the chain) - or just drag the row");
    removeChip.setTooltip ("Remove this plugin from the VST BOX");

    inChip.onClick = [this]
    {
        if (isSlotIndex())
        {
            auto& chain = owner.getTargetChain();
            chain.setBypassed (index, ! chain.isBypassed (index));
        }
        refresh();
    };
    editChip.onClick = [this]
    {
        if (isSlotIndex())
            owner.getTargetChain().openEditor (index);
    };
    upChip.onClick = [this] { postAction (moveUp); };
    downChip.onClick = [this] { postAction (moveDown); };
    removeChip.onClick = [this] { postAction (removeIt); };
}

VstBoxComponent::SlotRow::~SlotRow() = default;

bool VstBoxComponent::SlotRow::isSlotIndex() const
{
    return index >= 0 && index < owner.getTargetChain().getNumSlots();
}

void VstBoxComponent::SlotRow::postAction (int kind)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VstBoxComponent> (&owner), i = index, kind]
    {
        if (safe == nullptr)
            return;

        auto& chain = safe->getTargetChain();
        const int n = chain.getNumSlots();
        if (kind == moveUp && i > 0 && i < n)
            chain.moveSlot (i, i - 1);
        else if (kind == moveDown && i >= 0 && i + 1 < n)
            chain.moveSlot (i, i + 1);
        else if (kind == removeIt && i >= 0 && i < n)
            chain.removeSlot (i);

        if (safe != nullptr)
            safe->rebuildRows();
    });
}

void VstBoxComponent::SlotRow::refresh()
{
    if (! isSlotIndex())
        return;

    auto& chain = owner.getTargetChain();
    auto* instance = chain.getInstance (index);
    auto name = chain.getSlotName (index);

    if (! descriptionCached)
    {
        descriptionCached = true;
        if (instance != nullptr)
        {
            instance->fillInPluginDescription (description);
        }
        else
        {
            for (const auto& type : owner.host.getKnownPlugins().getTypes())
                if (type.name == name)
                {
                    description = type;
                    break;
                }
        }
    }

    if (name.isEmpty())
        name = description.name;
    if (name.isEmpty())
        name = "Plugin " + juce::String (index + 1);

    auto format = description.pluginFormatName;
    if (format == "AudioUnit")
        format = "AU";
    auto detail = description.manufacturerName;
    if (detail.isNotEmpty() && format.isNotEmpty())
        detail << dot;
    detail << format;
    if (detail.isEmpty())
        detail = "PLUGIN";

    const bool bypassed = chain.isBypassed (index);
    nameLabel.setText (name.toUpperCase(), juce::dontSendNotification);
    detailLabel.setText (detail.toUpperCase(), juce::dontSendNotification);
    nameLabel.setAlpha (bypassed ? 0.55f : 1.0f);
    detailLabel.setAlpha (bypassed ? 0.55f : 1.0f);

    inChip.setToggleState (! bypassed, juce::dontSendNotification);
    inChip.setTooltip (bypassed ? "Bypassed - click to put the plugin IN the signal path"
                                : "IN - the plugin is live and prints to the FX take (click to bypass)");

    editChip.setEnabled (instance != nullptr);
    upChip.setEnabled (index > 0);
    downChip.setEnabled (index + 1 < chain.getNumSlots());
    removeChip.setEnabled (true);

    const int latency = instance != nullptr ? juce::jmax (0, instance->getLatencySamples()) : 0;
    const double rate = owner.engine.sampleRate;
    if (latency == cachedLatency && juce::approximatelyEqual (rate, cachedRate) && bypassed == cachedBypass)
        return;

    cachedLatency = latency;
    cachedRate = rate;
    cachedBypass = bypassed;
    latencyText = ::latencyText (latency, rate);

    juce::String tip;
    tip << name << dot << "latency " << latencyText;
    if (latency > 0)
        tip << " (" << latency << " samples at " << juce::roundToInt (rate / 1000.0) << " kHz)"
            << (bypassed ? " - bypassed, not counted" : " - compensated when the FX take prints");
    tip << "\nDrag the row to reorder it, or drop it on a 1..N / MASTER tab to move the plugin there. Esc cancels.";
    setTooltip (tip);

    repaint (latencyBox.expanded (2));
}

void VstBoxComponent::SlotRow::resized()
{
    auto inner = juce::Rectangle<int> (15, 7, juce::jmax (0, getWidth() - 30), juce::jmax (0, getHeight() - 14));
    const int h = inner.getHeight();
    auto cutLeft = [&inner] (int w) { return inner.removeFromLeft (juce::jmin (w, inner.getWidth())); };
    auto cutRight = [&inner] (int w) { return inner.removeFromRight (juce::jmin (w, inner.getWidth())); };

    cutLeft (51);   // grip and number, drawn by paint

    auto buttons = cutRight (214);
    const int by = (h - 26) / 2 + 7;
    auto button = [&buttons, by] (int w)
    {
        auto r = buttons.removeFromRight (juce::jmin (w, buttons.getWidth()));
        return juce::Rectangle<int> (r.getX(), by, r.getWidth(), 26);
    };
    auto gap = [&buttons] { buttons.removeFromRight (juce::jmin (6, buttons.getWidth())); };
    removeChip.setBounds (button (30));
    gap();
    downChip.setBounds (button (30));
    gap();
    upChip.setBounds (button (30));
    gap();
    editChip.setBounds (button (56));
    gap();
    inChip.setBounds (button (44));

    cutRight (12);
    const auto slice = cutRight (64);
    latencyBox = { slice.getCentreX() - 32, (h - 28) / 2 + 7, 64, 28 };
    if (slice.isEmpty())
        latencyBox = {};
    cutRight (10);

    const int ny = (h - 30) / 2 + 7;
    nameLabel.setBounds (inner.getX(), ny, inner.getWidth(), 17);
    detailLabel.setBounds (inner.getX(), ny + 17, inner.getWidth(), 13);
}

void VstBoxComponent::SlotRow::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = juce::jmax (W - 14.0f, 0.0f), h = juce::jmax (H - 14.0f, 0.0f);

    drawWoodPanel (g, getLocalBounds().toFloat(), 12.0f);

    g.setColour (rowWell);
    g.fillRoundedRectangle (7.0f, 7.0f, w, h, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.drawRoundedRectangle (7.5f, 7.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 10));
    g.fillRoundedRectangle (15.0f, 8.0f, w - 16.0f, 1.0f, 0.5f);

    // Grip: two columns of three dots.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt ((pressed ? 0.55f : 0.22f) * 255.0f)));
    const float gw = juce::jmin (juce::jmax (W - 30.0f, 0.0f), 10.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillEllipse (15.0f + gw / 2.0f - 3.1f + 6.2f * (float) j, 7.0f + h / 2.0f - 5.6f + 5.6f * (float) i, 2.2f, 2.2f);

    // Number.
    g.setFont (monoFont (13.0f, true));
    g.setColour (accent);
    const float nx = 15.0f + gw + 4.0f;
    g.drawText (juce::String (index + 1), juce::Rectangle<float> (nx, 7.0f, juce::jmax (0.0f, juce::jmin (W - nx, 24.0f)), h),
                juce::Justification::centred, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
    g.fillRect (59.0f, 17.0f, 1.0f, h - 20.0f);

    if (! latencyBox.isEmpty())
    {
        auto box = latencyBox;
        const auto top = box.removeFromTop (juce::jmin (box.getHeight(), 11));
        g.setFont (makeFont (7.5f, 0.16f));
        g.setColour (dimText);
        g.drawText ("LATENCY", top, juce::Justification::centredRight, false);

        g.setFont (monoFont (11.0f, true));
        if (cachedLatency < 1)
            g.setColour (dimText);
        else
            g.setColour (cachedBypass ? inkText.withAlpha ((juce::uint8) 140) : inkText);
        g.drawText (latencyText, box, juce::Justification::centredRight, false);
    }
}

void VstBoxComponent::SlotRow::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    pressed = true;
    dragging = false;
    dragRefused = false;
    repaint();
}

void VstBoxComponent::SlotRow::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressed || dragRefused)
        return;

    if (! dragging)
    {
        if (juce::roundToInt (e.getDistanceFromDragStart()) < 5)
            return;

        dragging = true;
        owner.beginDrag (index, e);
        if (owner.dragLayer == nullptr || ! owner.dragLayer->dragging)
        {
            dragging = false;
            dragRefused = true;
            return;
        }
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (owner.dragLayer != nullptr && owner.dragLayer->dragging)
    {
        auto& layer = *owner.dragLayer;
        layer.pointer = e.getEventRelativeTo (&owner).getPosition();
        layer.updateHover();
        layer.repaint();
    }
    else
    {
        dragging = false;
        dragRefused = true;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void VstBoxComponent::SlotRow::mouseUp (const juce::MouseEvent& e)
{
    const bool wasDragging = dragging;
    pressed = dragging = dragRefused = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
    if (wasDragging)
        owner.dropDrag (e);
}

//==============================================================================
// The drag layer

VstBoxComponent::DragLayer::DragLayer (VstBoxComponent& o) : owner (o)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
}

VstBoxComponent::DragLayer::~DragLayer()
{
    stopTimer();
}

void VstBoxComponent::DragLayer::begin (SlotRow& row, juce::Point<int> pointerInPanel)
{
    source = dropIndex = row.index;
    targetTab = -2;
    hoveredTab = -1;
    name = row.nameLabel.getText();
    rowWidth = row.getWidth();
    rowHeight = row.getHeight();
    grab = pointerInPanel - owner.getLocalPoint (&row, juce::Point<int>());
    pointer = pointerInPanel;
    lift = 0.0f;
    aboveList = false;

    snapshot = row.createComponentSnapshot (row.getLocalBounds(), true,
                                            juce::Component::getApproximateScaleFactorForComponent (&row));

    row.setVisible (false);
    previousFocus = juce::Component::getCurrentlyFocusedComponent();

    setBounds (owner.getLocalBounds());
    owner.addChildComponent (this);
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();

    dragging = true;
    dropping = false;
    onDropDone = nullptr;
    startTimer (16);
    updateHover();
    repaint();
}

void VstBoxComponent::DragLayer::updateHover()
{
    targetTab = -2;
    hoveredTab = -1;

    for (int i = 0; i < owner.tabs.size(); ++i)
    {
        auto* tab = owner.tabs[i];
        if (! tab->isVisible())
            continue;
        const auto b = tab->getBounds();
        const juce::Rectangle<int> zone (b.getX() - 2, b.getY() - 6, juce::jmax (0, b.getWidth() + 4), juce::jmax (0, b.getHeight() + 12));
        if (! zone.contains (pointer))
            continue;

        hoveredTab = i;
        const int chain = tab->track;
        if (chain != owner.target && (chain < 0 || chain < (int) owner.engine.tracks.size()))
            targetTab = chain;
        break;
    }

    aboveList = pointer.y < owner.viewport.getY();

    const int previousDrop = dropIndex;
    dropIndex = source;
    const int n = owner.rows.size();
    if (! aboveList && n >= 2)
    {
        const float cy = (float) rowHeight / 2.0f + (float) (pointer.y - grab.y);
        const float inList = owner.list.getLocalPoint (&owner, juce::Point<float> (0.0f, cy)).y;
        dropIndex = juce::jlimit (0, n - 1, (int) std::floor (inList / (float) rowPitch));
    }

    if (dropIndex != previousDrop)
    {
        auto& animator = juce::Desktop::getInstance().getAnimator();
        for (int i = 0; i < n; ++i)
        {
            if (i == source)
                continue;
            int ty = i * rowPitch;
            if (dropIndex <= i && i < source)
                ty = (i + 1) * rowPitch;
            else if (source < i && i <= dropIndex)
                ty = (i - 1) * rowPitch;
            auto* row = owner.rows[i];
            animator.animateComponent (row, { 0, ty, row->getWidth(), row->getHeight() }, 1.0f, 140, false, 1.0, 1.0);
        }
    }
}

bool VstBoxComponent::DragLayer::autoScroll()
{
    auto& viewport = owner.viewport;
    const int maxScroll = owner.list.getHeight() - viewport.getViewHeight();
    if (maxScroll <= 0)
        return false;

    const int vt = viewport.getY(), vb = viewport.getBottom(), y = pointer.y;
    if (y < vt - 8 || y > vb + 8)
        return false;

    int step = 0;
    if (y < vt + 32)
        step = -juce::roundToInt (juce::jlimit (0.0f, 1.0f, (float) (vt + 32 - y) / 32.0f) * 14.0f);
    else if (y > vb - 32)
        step = juce::roundToInt (juce::jlimit (0.0f, 1.0f, (float) (y - vb + 32) / 32.0f) * 14.0f);
    if (step == 0)
        return false;

    const auto position = viewport.getViewPosition();
    const int newY = juce::jlimit (0, maxScroll, position.y + step);
    if (newY == position.y)
        return false;

    viewport.setViewPosition (position.x, newY);
    updateHover();
    return true;
}

void VstBoxComponent::DragLayer::timerCallback()
{
    if (dropping)
    {
        const float d = (float) ((nowMs() - dropStart) / 130.0);
        dropProgress = 1.0f - std::pow (1.0f - juce::jlimit (0.0f, 1.0f, d), 3.0f);
        labelVisibility += ((targetTab == -2 ? 0.0f : 1.0f) - labelVisibility) * 0.35f;
        lift = juce::jmax (0.0f, 1.0f - d);
        repaint();
        if (d >= 1.0f)
        {
            dropping = false;
            auto action = std::move (onDropDone);
            onDropDone = nullptr;
            finish();
            if (action)
                action();
        }
        return;
    }

    if (dragging)
    {
        bool changed = false;
        if (lift < 1.0f)
        {
            lift = juce::jmin (1.0f, lift + 0.14f);
            changed = true;
        }
        const float wanted = aboveList ? 1.0f : 0.0f;
        if (std::abs (wanted - labelVisibility) > 0.002f)
        {
            labelVisibility += (wanted - labelVisibility) * 0.3f;
            if (std::abs (wanted - labelVisibility) < 0.01f)
                labelVisibility = wanted;
            changed = true;
        }
        if (autoScroll() || changed)
            repaint();
        return;
    }

    stopTimer();
}

void VstBoxComponent::DragLayer::startDrop (std::function<void()> action)
{
    if (! dragging)
    {
        if (action)
            action();
        return;
    }

    dragging = false;
    dropping = true;

    const float e = 1.0f + lift * (1.02f - 1.0f);
    const float w = (float) rowWidth, h = (float) rowHeight;
    ghostStart = { (float) (pointer.x - grab.x) + (w - w * e) / 2.0f, (float) (pointer.y - grab.y) + (h - h * e) / 2.0f, w * e, h * e };
    labelStart = labelRect();
    destination = (targetTab != -2 && juce::isPositiveAndBelow (hoveredTab, owner.tabs.size()))
                      ? owner.tabs[hoveredTab]->getBounds().toFloat()
                      : slotRect();
    dropStart = nowMs();
    dropProgress = 0.0f;
    onDropDone = std::move (action);
    repaint();
}

void VstBoxComponent::DragLayer::finish()
{
    stopTimer();
    if (hasKeyboardFocus (false))
    {
        if (auto* previous = previousFocus.get(); previous != nullptr && previous->isShowing())
            previous->grabKeyboardFocus();
        else
            giveAwayKeyboardFocus();
    }
    previousFocus = nullptr;
    setVisible (false);
    owner.removeChildComponent (this);
}

bool VstBoxComponent::DragLayer::keyPressed (const juce::KeyPress& key)
{
    if (dragging && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        owner.cancelDrag();
        return true;
    }
    return false;
}

juce::Rectangle<float> VstBoxComponent::DragLayer::slotRect() const
{
    const auto topLeft = owner.getLocalPoint (&owner.list, juce::Point<float> (0.0f, (float) (dropIndex * rowPitch)));
    return { topLeft.x, topLeft.y, (float) rowWidth, (float) rowHeight };
}

juce::String VstBoxComponent::DragLayer::labelText() const
{
    return targetTab != -2 ? name + arrow + tabLabel (targetTab) : name;
}

juce::Rectangle<float> VstBoxComponent::DragLayer::labelRect() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float lw = juce::jlimit (120.0f, 420.0f, juce::GlyphArrangement::getStringWidth (makeFont (11.0f, 0.12f), labelText()) + 36.0f);
    const float x = clampTo (6.0f, juce::jmax (0.0f, W - 12.0f - lw) + 6.0f, (float) pointer.x - lw / 2.0f);
    const float y = clampTo (6.0f, juce::jmax (0.0f, H - 12.0f - 30.0f) + 6.0f, (float) pointer.y - 35.0f);
    return { x, y, juce::jmin (juce::jmax (0.0f, W - 12.0f), lw), juce::jmin (juce::jmax (0.0f, H - 12.0f), 30.0f) };
}

void VstBoxComponent::DragLayer::paint (juce::Graphics& g)
{
    if (! dragging && ! dropping)
        return;

    const float t = 1.0f - labelVisibility;
    const float e = 1.0f + lift * (1.02f - 1.0f);
    const float w = (float) rowWidth, h = (float) rowHeight;

    juce::Rectangle<float> ghost, label;
    if (dragging)
    {
        ghost = { (float) (pointer.x - grab.x) + (w - w * e) / 2.0f, (float) (pointer.y - grab.y) + (h - h * e) / 2.0f, w * e, h * e };
        label = labelRect();
    }
    else
    {
        ghost = blend (ghostStart, destination, dropProgress);
        label = blend (labelStart, destination, dropProgress);
    }

    if (t > 0.02f)
    {
        if (owner.rows.size() >= 2 && (! dropping || targetTab == -2))
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (owner.viewport.getBounds());
            auto slot = slotRect();
            slot = { slot.getX() + 1.0f, slot.getY() + 1.0f, juce::jmax (0.0f, slot.getWidth() - 2.0f), juce::jmax (0.0f, slot.getHeight() - 2.0f) };
            g.setColour (accent.withAlpha (unit (t * 0.07f)));
            g.fillRoundedRectangle (slot, 12.0f);

            juce::Path outline, dashed;
            outline.addRoundedRectangle (slot, 12.0f);
            const float dashes[] = { 6.0f, 4.0f };
            juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (accent.withAlpha (unit (t * 0.75f * (dropping ? 1.0f - dropProgress : 1.0f))));
            g.fillPath (dashed);
        }

        if (snapshot.isValid())
        {
            drawSoftShadow (g, ghost, 12.0f, lift * 0.5f * t, 16.0f, 9.0f);
            {
                juce::Graphics::ScopedSaveState save (g);
                g.setOpacity (unit (t));
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (snapshot, ghost, juce::RectanglePlacement::stretchToFit);
            }
            g.setColour (accent.withAlpha (unit (lift * 0.85f * t)));
            g.drawRoundedRectangle (ghost.reduced (0.75f), 12.0f, 1.5f);
        }
    }

    if (juce::isPositiveAndBelow (hoveredTab, owner.tabs.size()) && (dragging || targetTab != -2))
    {
        const auto b = owner.tabs[hoveredTab]->getBounds().toFloat().expanded (3.0f);
        if (targetTab != -2)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 64));
            g.fillRoundedRectangle (b.expanded (3.0f), 10.0f);
            g.setColour (accent);
            g.drawRoundedRectangle (b, 8.0f, 2.0f);
        }
        else
        {
            g.setColour (dimText);
            g.drawRoundedRectangle (b, 8.0f, 1.5f);
        }
    }

    if (labelVisibility > 0.02f)
    {
        const float v = labelVisibility * (dropping ? 1.0f - 0.7f * dropProgress : 1.0f);
        const float corner = label.getHeight() / 2.0f;
        const bool toTab = targetTab != -2;
        drawSoftShadow (g, label, corner, v * 0.45f, 12.0f, 6.0f);
        g.setColour ((toTab ? accent : buttonFace).withAlpha (unit (v)));
        g.fillRoundedRectangle (label, corner);
        g.setColour (juce::Colours::white.withAlpha (unit (v * 0.18f)));
        g.drawRoundedRectangle (label.reduced (0.75f), corner, 1.0f);
        g.setFont (makeFont (11.0f, 0.12f));
        g.setColour ((toTab ? juce::Colours::white : inkText).withAlpha (unit (v)));
        g.drawText (repairUtf8Text (labelText()),
                    juce::Rectangle<int> (juce::roundToInt (label.getX() + 14.0f), juce::roundToInt (label.getY()),
                                          juce::roundToInt (juce::jmax (label.getWidth() - 28.0f, 0.0f)), juce::roundToInt (label.getHeight())),
                    juce::Justification::centred, false);
    }
}
