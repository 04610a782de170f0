/*
 * DeckComponent is the deck's main view. It builds an Impl whose canvas holds the header, reel
 * panel, mixer panel (the strips and master column), tracking view, save bar and VST box, and it
 * scales this design-sized canvas with a transform to fit the window. A timer, timerCallback,
 * pulls the engine's state into the widgets on each tick. Impl's wake and restIfStill run that
 * timer fast after activity and stop it when nothing moves, leaving the engine's onLevelAbove
 * callback to wake it again. Keys reach keyPressed directly and through Impl, which listens on the
 * top-level window. The destructor unhooks every callback before its parts go.
 */
#include "deck/DeckComponent.h"

#include "app/services/Settings.h"
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "host/ui/VstBoxComponent.h"
#include "project/TapeProject.h"
#include "update/UpdatePanel.h"

#include <utility>

namespace
{
    // Removes at most `amount` from the top, never more than the area's height, so an area that
    // has run out stays empty instead of going negative. It returns the height it removed.
    int takeTop (juce::Rectangle<int>& area, int amount)
    {
        const int h = juce::jmin (amount, area.getHeight());
        area.removeFromTop (h);
        return h;
    }
}

//==============================================================================
DeckComponent::DeckComponent (TapeEngine& e, PluginHost& h, Settings& s, TapeProject& p)
    : engine (e), host (h), settings (s), project (p)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // Impl is created first because every other part is placed on its canvas or its mixer panel.
    impl = std::make_unique<Impl> (*this);
    addAndMakeVisible (impl->canvas);

    header = std::make_unique<Header> (this);
    reelPanel = std::make_unique<ReelPanel> (this);
    masterColumn = std::make_unique<MasterColumn> (this);
    trackingView = std::make_unique<TrackingView> (this, &engine);
    saveBar = std::make_unique<SaveBar> (this);

    impl->canvas.addAndMakeVisible (*header);
    impl->canvas.addAndMakeVisible (*reelPanel);
    impl->canvas.addAndMakeVisible (impl->mixerPanel);
    impl->mixerPanel.addAndMakeVisible (*masterColumn);
    // The tracking view starts hidden; showTrackingView swaps it with the mixer panel, which
    // shares its bounds.
    impl->canvas.addChildComponent (*trackingView);
    impl->canvas.addAndMakeVisible (*saveBar);
    impl->createVstBox();   // hidden, last on the canvas, with its callbacks

    recreateStrips();

    // The stored PDC choice is set before updateDelayCompensation, so the compensation is computed
    // with that choice from the start.
    engine.pdcEnabled = settings.getPdc();
    engine.updateDelayCompensation();
    impl->applyStoredBufferSize();

    impl->refreshStrips();
    clearButtonFocus (*this);
    project.markSaved();   // the tape the deck starts with has nothing to lose yet

    engine.addChangeListener (this);
    // Each callback captures a SafePointer, so a call that arrives after the deck is gone does
    // nothing. The destructor also clears these callbacks. Empty status text is ignored.
    engine.onStatus = [safe = juce::Component::SafePointer<DeckComponent> (this)] (const juce::String& text)
    {
        if (safe != nullptr && text.isNotEmpty())
            safe->saveBar->showMessage (text, true, false);
    };
    // Settings that cannot be written are said once, on the same line.
    settings.setNotKeptHandler ([safe = juce::Component::SafePointer<DeckComponent> (this)] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->impl->showSettingsLine (text);
    });
    engine.onLevelAbove = [safe = juce::Component::SafePointer<DeckComponent> (this)]
    {
        if (safe != nullptr)
            safe->impl->wake();
    };

    setSize (getPreferredSize().getWidth(), getPreferredSize().getHeight());
    // The direct tick fills the widgets before the timer's first tick, and wake then starts the
    // timer.
    timerCallback();
    impl->wake();
    impl->updateWatch = std::make_unique<Impl::UpdateWatch> (this);
}

DeckComponent::~DeckComponent()
{
    // deckClosing is set first so that any wake during teardown returns early and does not restart
    // the timer. Listeners and callbacks are then cleared before the windows, strips and Impl are
    // destroyed.
    if (impl != nullptr)
        impl->deckClosing = true;
    stopTimer();
    engine.removeChangeListener (this);
    engine.onStatus = nullptr;
    settings.setNotKeptHandler (nullptr);
    engine.onLevelAbove = nullptr;
    fileChooser.reset();
    if (impl != nullptr)
    {
        impl->updateWatch.reset();
        if (impl->updatePanel != nullptr)
            impl->updatePanel->callbacks.quit = nullptr;   // the deck goes: nothing left to ask
        impl->updateWindow.reset();
        impl->setupWindow.reset();
        impl->aboutWindow.reset();
        impl->textDialog.reset();
    }
    if (vstBox != nullptr)
    {
        // The VST box's callbacks are cleared before it is reset, so none of them can reach the
        // deck while it is being destroyed.
        vstBox->onClose = nullptr;
        vstBox->onContentHeightChanged = nullptr;
        vstBox->onOpenStore = nullptr;
        vstBox.reset();
    }
    strips.clear();
    impl.reset();
}

//==============================================================================
int DeckComponent::getDesignWidth() const
{
    // The strip count is clamped to 1–10, as in recreateStrips. With 3 strips the width is 596 + 3
    // × (stripWidth + stripGap).
    const int n = juce::jlimit (1, 10, (int) strips.size());
    return 596 + (stripWidth + stripGap) * n;
}

int DeckComponent::getDesignHeight() const
{
    const int p = vstBoxHeight;
    // The gap above the drawer is added only up to the drawer's height, so a closed drawer (height
    // 0) adds nothing. This matches layoutCanvas, which takes jmin (vstBoxHeight, gap) before the
    // drawer.
    return 744 + p + juce::jmin (p, gap);
}

float DeckComponent::getScale() const
{
    return impl->scale;
}

juce::Rectangle<int> DeckComponent::getPreferredSize() const
{
    const int W = getDesignWidth(), H = getDesignHeight();
    // When the design size does not fit the primary display's user area less 40 wide and 60 high,
    // it is shrunk by the smaller of the two factors, keeping its aspect. A 1000 × 900 design on
    // an 1200 × 800 area gives f = min (740 / 900, 1160 / 1000) ≈ 0.822, so about 822 × 740.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto user = display->userArea;
        if (user.getWidth() > 40 && user.getHeight() > 60
            && (W > user.getWidth() - 40 || H > user.getHeight() - 60))
        {
            const double f = juce::jmin ((user.getHeight() - 60) / (double) H, (user.getWidth() - 40) / (double) W);
            return { 0, 0, juce::jmax (0, juce::roundToInt (W * f)), juce::jmax (0, juce::roundToInt (H * f)) };
        }
    }
    return { 0, 0, W, H };
}

void DeckComponent::paint (juce::Graphics& g)
{
    g.fillAll (DeckPalette::cream);
}

void DeckComponent::resized()
{
    const int W = getDesignWidth(), H = getDesignHeight();
    // The scale is the largest that fits both directions, kept between impl->lowestScale() and
    // 1.6. The canvas keeps its design size, and the transform scales it and centres it with
    // margins tx and ty, which are never negative.
    const double s = juce::jlimit (impl->lowestScale(), 1.6, juce::jmin (getHeight() / (double) H, getWidth() / (double) W));
    impl->scale = (float) s;

    const float tx = juce::jmax (0.0f, ((float) getWidth() - (float) W * impl->scale) * 0.5f);
    const float ty = juce::jmax (0.0f, ((float) getHeight() - (float) H * impl->scale) * 0.5f);
    impl->canvas.setBounds (0, 0, W, H);
    impl->canvas.setTransform (juce::AffineTransform::scale (impl->scale).translated (tx, ty));
    layoutCanvas (impl->canvas.getLocalBounds());

    // A window that leaves margins around the canvas, or that the canvas does not fit (the scale
    // stops at its lowest: below its minimum the window would cut the deck off), or that reaches
    // past an edge of its screen's work area (its frame included), takes the deck's aspect again
    // within its limits and the screen's size and is moved onto the screen; one the window
    // manager sizes keeps its size, the deck centred inside it.
    const bool cutOff = (float) W * impl->scale > (float) getWidth() + 3.0f || (float) H * impl->scale > (float) getHeight() + 3.0f;
    const bool atAspect = tx <= 3.0f && ty <= 3.0f && ! cutOff;
    if (atAspect)
        impl->noteWindowAtAspect();
    if (! atAspect || impl->windowBelowMinimum() || impl->windowOffItsScreen())
        impl->snapWindowToAspect();
}

void DeckComponent::layoutCanvas (juce::Rectangle<int> bounds)
{
    // Every cut is clamped with jmin, so an area that is too small gives zero sizes, never
    // negative ones.
    auto area = bounds.reduced (margin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    header->setBounds (area.removeFromTop (juce::jmin (headerHeight, area.getHeight())));
    takeTop (area, gap);

    auto row = area.removeFromTop (juce::jmin (middleHeight, area.getHeight()));
    reelPanel->setBounds (row.removeFromLeft (juce::jmin (reelWidth, row.getWidth())));
    row.removeFromLeft (juce::jmin (gap, row.getWidth()));
    impl->mixerPanel.setBounds (row);
    // The mixer panel and the tracking view get the same rectangle; showTrackingView keeps only
    // one of them visible.
    trackingView->setBounds (row);

    auto inner = impl->mixerPanel.getLocalBounds().reduced (mixerMargin);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
    for (auto& strip : strips)
    {
        strip->setBounds (inner.removeFromLeft (juce::jmin (stripWidth, inner.getWidth())));
        inner.removeFromLeft (juce::jmin (stripGap, inner.getWidth()));
    }
    // Strips are laid out left to right, and the master column takes its width from the right of
    // what is left.
    masterColumn->setBounds (inner.removeFromRight (juce::jmin (masterWidth, inner.getWidth())));

    if (vstBoxHeight > 0)
    {
        takeTop (area, juce::jmin (vstBoxHeight, gap));
        const auto drawer = area.removeFromTop (juce::jmin (area.getHeight(), vstBoxHeight));
        if (vstBox != nullptr)
            vstBox->setBounds (drawer);
    }

    takeTop (area, gap);
    saveBar->setBounds (area.removeFromTop (juce::jmin (saveBarHeight, area.getHeight())));
}

void DeckComponent::recreateStrips()
{
    strips.clear();
    // The strip count is kept between 1 and 10 whatever the engine's track count is. A strip can
    // therefore point past the last track, and timerCallback checks trackIndex before reading the
    // track.
    const int n = juce::jlimit (1, 10, (int) engine.tracks.size());
    for (int i = 0; i < n; ++i)
    {
        auto strip = std::make_unique<Strip> (this, i);
        impl->mixerPanel.addAndMakeVisible (*strip);
        strip->refresh();
        strips.push_back (std::move (strip));
    }
    // Clears button focus so that none of the new strips' buttons holds the keyboard focus.
    clearButtonFocus (impl->mixerPanel);
}

void DeckComponent::showTrackingView (bool show)
{
    // An unchanged request returns at once, so the layout, reload and repaint run only on an
    // actual switch.
    if (trackingShown == show)
        return;
    trackingShown = show;
    impl->mixerPanel.setVisible (! show);
    trackingView->setVisible (show);
    if (show)
        trackingView->reload();
    header->arrange = show;
    header->resized();
    header->repaint();
    // relayoutInProgress is true only for the length of this resized call.
    impl->relayoutInProgress = true;
    resized();
    impl->relayoutInProgress = false;
    repaint();
}

//==============================================================================
void DeckComponent::timerCallback()
{
    // The window aspect is applied once, after the deck sits in a top-level window on the desktop
    // and no slide is running.
    if (! impl->aspectApplied && ! impl->sliding)
        if (auto* top = getTopLevelComponent(); top != this && top != nullptr && top->isOnDesktop())
        {
            impl->setWindowAspect (true);
            impl->aspectApplied = true;
        }

    const int state = engine.transport.load();
    const bool recording = state == TapeEngine::recording;
    const bool monitoring = engine.inputMonitoring.load();

    const auto time = formatTapeTime (engine.position.load(), engine.sampleRate);
    // The time, the record lamp and the track states are compared with what the header shows, and
    // the header repaints only what changed.
    if (time != header->timeText)
    {
        header->timeText = time;
        header->repaintTime();
    }

    if (recording != header->recording)
    {
        header->recording = recording;
        header->recLamp.colour = DeckPalette::red;
        header->recLamp.on = recording;
        header->recLamp.repaint();
    }

    header->inputMeter.setLevel (engine.inputMeter.load());
    header->inputMeter.stepNeedle();

    reelPanel->setTransport (state);

    std::vector<int> states;
    for (auto& strip : strips)
    {
        strip->tick (recording, monitoring);
        if (strip->trackIndex < (int) engine.tracks.size())
        {
            const auto& track = *engine.tracks[(size_t) strip->trackIndex];
            // Track state codes: 2 for armed, 1 for a track with a recorded length above 0, 0
            // otherwise. Armed wins over recorded.
            states.push_back (track.armed ? 2 : (track.recordedLength.load() > 0 ? 1 : 0));
        }
    }
    if (states != header->trackStates)
    {
        header->trackStates = std::move (states);
        header->repaintStates();
    }

    masterColumn->tick();
    saveBar->expireMessage();
    impl->showWaitingSettingsLine();

    // The slower labels are refreshed on every 15th tick.
    if (++impl->tickCount % 15 == 0)
        impl->refreshLabels();

    impl->followKeyTarget();

    // Asking the display whether the window has the focus is a round trip to the X server:
    // only done when the answer would make the deck take the keyboard focus.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // With nothing focused, the deck grabs the focus only once, as recorded in focusGrabbed. When
    // a button inside the deck holds the focus, the deck takes it back on every tick, so keys go
    // to keyPressed. Nothing is grabbed while a modal component is showing.
    const bool wouldGrab = focused == nullptr ? ! impl->focusGrabbed && isShowing()
                                              : isParentOf (focused) && dynamic_cast<juce::Button*> (focused) != nullptr;
    if (wouldGrab && juce::Component::getCurrentlyModalComponent() == nullptr)
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        {
            if (focused == nullptr)
                impl->focusGrabbed = true;
            grabKeyboardFocus();
        }

    // restIfStill runs last, so it judges the meters after this tick has stepped them.
    impl->restIfStill();
}

void DeckComponent::parentHierarchyChanged()
{
    if (impl != nullptr)
        impl->wake();   // another window: its keys, state and aspect are followed from the next tick
}

void DeckComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    impl->applyStoredBufferSize();
    impl->wake();
    // Strips are rebuilt, and the layout redone, only when the engine's track count differs from
    // the number of strips.
    if ((int) engine.tracks.size() != (int) strips.size())
    {
        recreateStrips();
        resized();
    }
    impl->refreshStrips();
}

bool DeckComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool command = mods.isCtrlDown() || mods.isCommandDown();

    if (command && (code == 'S' || code == 's'))
    {
        impl->save();
        return true;
    }
    if (command && (code == 'I' || code == 'i'))
    {
        impl->showAbout();
        return true;
    }
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown())
        return false;

    // Space stops a moving transport and otherwise starts playing.
    if (code == juce::KeyPress::spaceKey)
    {
        if (engine.transport.load() != TapeEngine::stopped)
            engine.stop();
        else
            impl->play();
        return true;
    }
    if (code == 'R' || code == 'r')
    {
        impl->record();
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        impl->rewind();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        // Escape first cancels a running split, then slides an open VST box shut. If neither
        // applies it returns false.
        if (project.splitRunning.load())
        {
            project.cancelSplit();
            return true;
        }
        if (vstBoxOpen)
        {
            impl->slideVstBoxPanel (0);
            return true;
        }
        return false;
    }
    return false;
}

//==============================================================================
DeckComponent::Impl::Impl (DeckComponent& o) : owner (o) {}

// The Impl detaches from the window it listened on, so that window never calls back into a
// destroyed Impl.
DeckComponent::Impl::~Impl()
{
    stopTimer();
    if (keyTarget != nullptr)
    {
        keyTarget->removeKeyListener (this);
        keyTarget->removeComponentListener (&windowWatch);
    }
}

// Every key wakes the refresh. Keys typed into a text editor stay there and never reach the deck's
// shortcuts.
bool DeckComponent::Impl::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    wake();
    if (dynamic_cast<juce::TextEditor*> (origin) != nullptr)
        return false;
    return owner.keyPressed (key);
}

// When the deck is its own top-level component it is not in a window yet, so there is nothing to
// follow. When the window changes, the key and component listeners move from the old window to the
// new one.
void DeckComponent::Impl::followKeyTarget()
{
    auto* top = owner.getTopLevelComponent();
    if (top == &owner || top == keyTarget.get())
        return;
    if (keyTarget != nullptr)
    {
        keyTarget->removeKeyListener (this);
        keyTarget->removeComponentListener (&windowWatch);
    }
    keyTarget = top;
    if (top != nullptr)
    {
        top->addKeyListener (this);
        top->addComponentListener (&windowWatch);
    }
    followWindowState();
}

// Minimising stops both the deck's and the tracking view's timers. Restoring runs one tick at once
// so the view is current, then wakes the refresh.
void DeckComponent::Impl::followWindowState()
{
    auto* peer = keyTarget != nullptr ? keyTarget->getPeer() : nullptr;
    const bool minimised = peer != nullptr && peer->isMinimised();
    if (minimised == windowMinimised)
        return;
    windowMinimised = minimised;
    if (owner.vstBox != nullptr)
        owner.vstBox->setWindowMinimised (minimised);
    if (minimised)
    {
        owner.stopTimer();
        owner.trackingView->stopTimer();
        return;
    }
    owner.timerCallback();
    wake();
}

void DeckComponent::Impl::wake()
{
    if (windowMinimised || deckClosing)
        return;
    // ticksBeforeRest is raised to at least ticksAfterWake and never lowered here. The timer is
    // restarted only when its interval differs, so repeated wakes do not keep restarting it.
    ticksBeforeRest = juce::jmax (ticksBeforeRest, ticksAfterWake);
    if (owner.getTimerInterval() != refreshMs)
        owner.startTimer (refreshMs);
    if (owner.trackingShown)
        owner.trackingView->wake();
    if (owner.vstBox != nullptr)
        owner.vstBox->wake();
}

void DeckComponent::Impl::showSettingsLine (const juce::String& text)
{
    // While a device is opening, the line waits in settingsLineWaiting; showWaitingSettingsLine
    // shows it later.
    if (owner.engine.isOpeningDevice())
        settingsLineWaiting = text;
    else
        owner.saveBar->showMessage (text, true, false);
}

void DeckComponent::Impl::showWaitingSettingsLine()
{
    // (the device's line comes as the opening ends, and keeps the line for its time)
    if (settingsLineWaiting.isEmpty() || owner.engine.isOpeningDevice() || owner.saveBar->message.isNotEmpty())
        return;
    // std::exchange shows the waiting line and empties settingsLineWaiting in one step, so the
    // line is shown only once.
    owner.saveBar->showMessage (std::exchange (settingsLineWaiting, {}), true, false);
}

bool DeckComponent::Impl::isStill() const
{
    // The deck is still only when the transport is stopped, the aspect has been applied, and the
    // input meter and every strip meter are at rest.
    if (owner.engine.transport.load() != TapeEngine::stopped || ! aspectApplied)
        return false;
    if (! owner.header->inputMeter.isAtRest())
        return false;
    for (auto& strip : owner.strips)
        if (! strip->meter.isAtRest())
            return false;
    return true;
}

void DeckComponent::Impl::restIfStill()
{
    if (windowMinimised)
        return;   // followWindowState has stopped the refresh
    // While ticks are left or something moves, the counter drops by one, down to no lower than 0,
    // and the timer keeps its refresh interval.
    if (ticksBeforeRest > 0 || ! isStill())
    {
        ticksBeforeRest = juce::jmax (0, ticksBeforeRest - 1);
        if (owner.getTimerInterval() != refreshMs)
            owner.startTimer (refreshMs);
        return;
    }

    // Nothing moves: the slower labels are brought up to date once more, the engine will tell
    // when a level rises, and only a message that is to go keeps a tick, at its time.
    refreshLabels();
    owner.engine.watchLevels (VUMeter::quietestShown);
    // A negative msUntilExpiry means no message is due to go, so the timer stops. Otherwise one
    // tick comes 1 ms after the expiry, when expireMessage clears the message.
    const int expiry = owner.saveBar->msUntilExpiry();
    if (expiry >= 0)
        owner.startTimer (expiry + 1);
    else
        owner.stopTimer();
}

void DeckComponent::Impl::refreshLabels()
{
    owner.header->setInputText (formatInputLabel (owner.engine));
    owner.header->nameKey.setText (owner.project.name.toUpperCase());
    owner.saveBar->updateSummary();
}

DeckComponent::Impl::InputWatch::InputWatch (Impl& i) : impl (i)
{
    // Quiet: the desktop does not ask the display where the mouse is for its sake.
    juce::Desktop::getInstance().addQuietGlobalMouseListener (this);
    // The mouse and focus listeners are both registered here, and the destructor removes both of
    // them.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

DeckComponent::Impl::InputWatch::~InputWatch()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void DeckComponent::Impl::Canvas::paint (juce::Graphics& g)
{
    g.fillAll (DeckPalette::cream);
}

void DeckComponent::Impl::MixerPanel::paint (juce::Graphics& g)
{
    // The panel's body is painted by drawPanel through panelCache, with cream passed as the colour
    // around it.
    panelCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& pg)
                     { drawPanel (pg, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true); },
                     DeckPalette::cream);
}
