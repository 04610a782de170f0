// The VST BOX drawer under the mixer: opening and closing it, its 220 ms slide with the main
// window growing and shrinking along, and keeping the main window at the deck's aspect and on its
// screen.
#include "deck/DeckImpl.h"
#include "host/ui/VstBoxComponent.h"
#include "platform/WindowState.h"

#include <cmath>

namespace
{
    // The top-level window holding the deck, when it is a window of its own on the desktop.
    juce::Component* deckWindow (DeckComponent& deck)
    {
        auto* top = deck.getTopLevelComponent();
        return top != nullptr && top != &deck && top->isOnDesktop() ? top : nullptr;
    }
}

void DeckComponent::Impl::createVstBox()
{
    owner.vstBox = std::make_unique<VstBoxComponent> (owner.engine, owner.host, owner.settings);
    auto& box = *owner.vstBox;
    canvas.addChildComponent (box);

    box.onClose = [this]
    {
        if (owner.vstBoxOpen)
            slideVstBoxPanel (0);
    };
    box.onContentHeightChanged = [this]
    {
        if (! owner.vstBoxOpen || (sliding && slideTo == 0))
            return;
        const int wanted = vstBoxPanelHeight();
        if (wanted != (sliding ? slideTo : owner.vstBoxHeight))
            slideVstBoxPanel (wanted);
    };
    box.onOpenStore = [this] { owner.showStore(); };
}

int DeckComponent::Impl::vstBoxPanelHeight() const
{
    int displayLimit = 4000;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        displayLimit = display->userArea.getHeight() - displayReserve;
    const int wanted = owner.vstBox != nullptr ? owner.vstBox->getPreferredHeight() : 0;
    return juce::jmax (minPanelHeight, juce::jmin (wanted, displayLimit));
}

void DeckComponent::Impl::toggleVstBox (int track)
{
    if (owner.vstBox == nullptr)
        return;
    auto& box = *owner.vstBox;

    if (owner.vstBoxOpen && box.getTarget() == track)
    {
        if (slideTo != 0)
        {
            slideVstBoxPanel (0);
            return;
        }
        // closing: it opens again on the same chain
    }
    else
    {
        box.setTarget (track);
    }

    box.setVisible (true);
    owner.vstBoxOpen = true;
    slideVstBoxPanel (vstBoxPanelHeight());
}

void DeckComponent::Impl::slideVstBoxPanel (int targetHeight)
{
    slideFrom = owner.vstBoxHeight;
    slideTo = targetHeight;
    slideStartMs = juce::Time::getMillisecondCounterHiRes();
    slideWindow = nullptr;

    setWindowAspect (false);

    // A window the window manager sizes keeps its size: the deck makes room inside it.
    if (auto* window = deckWindow (owner); window != nullptr && windowSizedByManager())
    {
        windowExtraHeight = 0;
    }
    else if (window != nullptr)
    {
        const int h = window->getHeight();
        if (! sliding)
            windowBaseHeight = h - windowExtraHeight;

        int wanted = windowBaseHeight + juce::roundToInt ((targetHeight + juce::jmin (targetHeight, gap)) * scale);
        if (wanted > h)
        {
            const auto bounds = window->getBounds();
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
            if (const auto room = windowRoomOnScreen(); display != nullptr && ! room.isEmpty())
            {
                // The window's frame stays within the work area too.
                const int top = juce::jmax (room.getY(), display->userArea.getY() + topMargin);
                const int growth = wanted - h;
                int spaceBelow = room.getBottom() - bounds.getY() - h;
                if (spaceBelow < growth)
                {
                    // Near the bottom of the screen the window first moves up, never closer than
                    // the top margin (or its title bar) to the top of the work area.
                    const int up = juce::jmin (juce::jmax (0, bounds.getY() - top), growth - spaceBelow);
                    if (up > 0)
                        window->setTopLeftPosition (bounds.getX(), bounds.getY() - up);
                    spaceBelow = room.getBottom() - window->getY() - h;
                    if (spaceBelow < growth)
                        wanted = h + juce::jmax (0, spaceBelow);
                }
            }
        }

        if (wanted != h)
        {
            slideWindow = window;
            windowFromHeight = h;
            windowToHeight = wanted;
        }
        windowExtraHeight = juce::jmax (0, wanted - windowBaseHeight);
    }

    sliding = true;
    startTimer (16);
}

void DeckComponent::Impl::timerCallback()
{
    const double t = (juce::Time::getMillisecondCounterHiRes() - slideStartMs) / slideMs;
    double e = 0.0, d = 0.0;
    if (t >= 0.0)
    {
        e = juce::jmin (t, 1.0);
        d = e < 0.5 ? 4.0 * e * e * e : 1.0 - std::pow (2.0 - 2.0 * e, 3.0) / 2.0;
    }

    owner.vstBoxHeight = juce::roundToInt ((slideTo - slideFrom) * d + slideFrom);
    if (auto* window = slideWindow.get())
        window->setBounds (window->getX(), window->getY(), window->getWidth(),
                           juce::roundToInt ((windowToHeight - windowFromHeight) * d + windowFromHeight));
    owner.resized();

    if (e >= 1.0)
    {
        stopTimer();
        sliding = false;
        slideWindow = nullptr;
        owner.vstBoxHeight = slideTo;
        if (slideTo == 0)
        {
            owner.vstBoxOpen = false;
            if (owner.vstBox != nullptr)
                owner.vstBox->setVisible (false);
        }
        owner.resized();
        setWindowAspect (true);
    }
}

//==============================================================================
double DeckComponent::Impl::windowAspectRatio() const
{
    auto* window = deckWindow (owner);
    if (window == nullptr)
        return 0.0;

    const auto preferred = owner.getPreferredSize();
    if (preferred.getWidth() <= 0)
        return 0.0;

    const int titleBar = juce::jlimit (0, 80, window->getHeight() - owner.getHeight());
    const int denominator = preferred.getHeight() + titleBar;
    return denominator > 0 ? preferred.getWidth() / (double) denominator : 0.0;
}

void DeckComponent::Impl::setWindowAspect (bool on)
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (owner.getTopLevelComponent()))
        if (auto* constrainer = window->getConstrainer())
        {
            const double ratio = on ? windowAspectRatio() : 0.0;
            if (constrainer->getFixedAspectRatio() != (ratio > 0.0 ? ratio : 0.0))
            {
                constrainer->setFixedAspectRatio (ratio > 0.0 ? ratio : 0.0);
                // The window manager keeps the aspect too while a person drags the frame.
                if (window->isOnDesktop())
                    platform::resendSizeLimits (*window);
            }
        }
}

bool DeckComponent::Impl::windowSizedByManager() const
{
    auto* window = deckWindow (owner);
    return window != nullptr && platform::sizedByWindowManager (*window);
}

double DeckComponent::Impl::lowestScale() const
{
    double lowest = 0.55;
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (deckWindow (owner)))
        if (const auto* limits = window->getConstrainer())
        {
            const int titleBar = juce::jlimit (0, 80, window->getHeight() - owner.getHeight());
            lowest = juce::jmin (lowest, (limits->getMinimumHeight() - titleBar) / (double) owner.getDesignHeight(),
                                 limits->getMinimumWidth() / (double) owner.getDesignWidth());
        }
    return juce::jmax (0.05, lowest);
}

bool DeckComponent::Impl::windowBelowMinimum() const
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (deckWindow (owner)))
        if (const auto* limits = window->getConstrainer())
            return window->getWidth() < limits->getMinimumWidth() || window->getHeight() < limits->getMinimumHeight();
    return false;
}

juce::Rectangle<int> DeckComponent::Impl::windowRoomOnScreen() const
{
    auto* window = deckWindow (owner);
    if (window == nullptr)
        return {};
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds());
    if (display == nullptr)
        return {};
    auto room = display->userArea;
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            room = frame->subtractedFrom (room);
    return room;
}

bool DeckComponent::Impl::windowOffItsScreen() const
{
    auto* window = deckWindow (owner);
    const auto room = windowRoomOnScreen();
    return window != nullptr && ! room.isEmpty() && ! room.contains (window->getBounds());
}

std::optional<juce::Rectangle<int>> DeckComponent::Impl::aspectCorrection() const
{
    auto* window = deckWindow (owner);
    if (window == nullptr || windowSizedByManager())
        return {};

    const auto bounds = window->getBounds();
    const int w = bounds.getWidth(), h = bounds.getHeight();
    const double a = windowAspectRatio();
    if (w <= 0 || h <= 0 || a <= 0.0)
        return {};

    // A window that grew on one side and kept or narrowed the other since it last stood at the
    // aspect keeps the side that grew, the other growing with it: the window manager held or cut
    // the other one (metacity, with the title bar against the top of the screen: a side of the
    // frame dragged outward grows the height to the aspect and cuts the width to the least the
    // hints allow; a corner dragged outward widens the window alone), and a drag outward grows
    // the window. Any other window is fitted within its size.
    const auto before = windowSizeAtAspect;
    const bool grewOnOneSideOnly = (w > before.getWidth() && h <= before.getHeight())
                                || (h > before.getHeight() && w <= before.getWidth());
    const bool tooWide = a < w / (double) h;
    int tw = w, th = h;
    if (tooWide != grewOnOneSideOnly)
        tw = juce::roundToInt (h * a);
    else
        th = juce::roundToInt (w / a);

    // No larger than its screen's work area, its frame included (a drag of the bottom edge widens
    // the window at the aspect, and the window manager may let it grow past the screen); where it
    // stands on the screen does not limit it: it is moved into the work area below.
    const auto room = windowRoomOnScreen();
    if (! room.isEmpty())
    {
        if (tw > room.getWidth())  { tw = room.getWidth();  th = juce::roundToInt (tw / a); }
        if (th > room.getHeight()) { th = room.getHeight(); tw = juce::roundToInt (th * a); }
    }

    // The window's limits hold over the aspect: a side that the aspect would take below its
    // minimum (or above its maximum) is set to that limit, and the other side follows it.
    if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window))
        if (const auto* limits = resizable->getConstrainer())
        {
            if (th < limits->getMinimumHeight()) { th = limits->getMinimumHeight(); tw = juce::roundToInt (th * a); }
            if (tw < limits->getMinimumWidth())  { tw = limits->getMinimumWidth();  th = juce::roundToInt (tw / a); }
            if (th > limits->getMaximumHeight()) { th = limits->getMaximumHeight(); tw = juce::roundToInt (th * a); }
            if (tw > limits->getMaximumWidth())  { tw = limits->getMaximumWidth();  th = juce::roundToInt (tw / a); }
        }

    // A pixel or two off the aspect is left alone (the window manager rounds each side), but not
    // where the window's size does not fit its screen.
    if (std::abs (tw - w) <= snapTolerance && std::abs (th - h) <= snapTolerance
        && (room.isEmpty() || (w <= room.getWidth() && h <= room.getHeight())))
    {
        tw = w;
        th = h;
    }

    // Where the window stands, moved as far as it must to lie within the work area.
    auto target = bounds.withSize (tw, th);
    if (! room.isEmpty())
        target.setPosition (juce::jlimit (room.getX(), juce::jmax (room.getX(), room.getRight() - tw), target.getX()),
                            juce::jlimit (room.getY(), juce::jmax (room.getY(), room.getBottom() - th), target.getY()));

    if (target == bounds)
        return {};
    return target;
}

void DeckComponent::Impl::noteWindowAtAspect()
{
    // Not the size of a correction of the deck's own, which the window manager has not answered
    // yet: one that still holds the frame puts the window back to the person's size at the end
    // of the drag (metacity), and that is measured against the size before the drag.
    if (auto* window = deckWindow (owner); window != nullptr && ! correctingWindow)
        windowSizeAtAspect = window->getLocalBounds();
}

void DeckComponent::Impl::snapWindowToAspect()
{
    if (aspectSnapPending || sliding || relayoutInProgress || ! aspectCorrection().has_value())
        return;

    aspectSnapPending = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<DeckComponent> (&owner)]
    {
        if (safe == nullptr)
            return;
        // A person still holds the frame (a drag of its edge or corner): some window managers
        // drop a size asked for then without a word, and the window would keep its size on the
        // screen while the deck takes the one asked for. Worked out again once the frame is let
        // go, for the size and place the window has then.
        if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        {
            juce::Timer::callAfterDelay (frameHeldRecheckMs, [safe]
            {
                if (safe == nullptr)
                    return;
                safe->impl->aspectSnapPending = false;
                safe->impl->snapWindowToAspect();
            });
            return;
        }
        if (! safe->impl->sliding && ! safe->impl->relayoutInProgress)
            if (const auto target = safe->impl->aspectCorrection())
                if (auto* top = deckWindow (*safe))
                {
                    const juce::ScopedValueSetter<bool> correcting (safe->impl->correctingWindow, true);
                    top->setBounds (*target);
                }
        safe->impl->aspectSnapPending = false;
    });
}
