// The deck's side of updates: the update window around an update panel, the question before the
// program restarts into the installer, the About window, and the watch that opens the update
// window by itself.
#include "deck/AboutComponent.h"
#include "deck/DeckFormats.h"
#include "deck/DeckBoxes.h"
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/look/SmallWindow.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "update/UpdatePanel.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

namespace
{
    // The deck's pop-up windows: native title bar with only the close button, not resizable,
    // the content owned and followed in size, centred on the deck; the close button and Escape
    // run onClose (SmallWindow).
    class PopupWindow : public SmallWindow
    {
    public:
        PopupWindow (const juce::String& title, juce::Component* content, juce::Component& deck)
            : SmallWindow (title, DeckPalette::cream, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (content, true);
            setResizable (false, false);
            centreAroundComponent (&deck, getWidth(), getHeight());
        }
    };

    class UpdateWin : public PopupWindow
    {
    public:
        using PopupWindow::PopupWindow;
    };

    class AboutWindow : public PopupWindow
    {
    public:
        using PopupWindow::PopupWindow;
    };

    void bringToFront (juce::DocumentWindow& window)
    {
        window.setVisible (true);
        window.toFront (true);
        if (auto* content = window.getContentComponent())
            content->grabKeyboardFocus();
    }

    void requestQuit()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

//==============================================================================
void DeckComponent::showUpdate (const otupdate::Release& release) { impl->showUpdate (release); }
void DeckComponent::showAbout() { impl->showAbout(); }

void DeckComponent::Impl::showUpdate (const otupdate::Release& release)
{
    if (! release.isValid())
        return;
    if (updateWindow != nullptr)
    {
        bringToFront (*updateWindow);
        return;
    }

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    // Takes this window (not one opened after it) off the screen at once and deletes it from the
    // message loop, after the click or key that closed it.
    auto shown = std::make_shared<juce::Component*> (nullptr);
    const auto closeWindow = [safe, shown]
    {
        if (safe == nullptr || safe->impl->updateWindow.get() != *shown)
            return;
        std::shared_ptr<juce::DocumentWindow> closed (safe->impl->updateWindow.release());
        closed->setVisible (false);
        juce::MessageManager::callAsync ([closed]() mutable { closed.reset(); });
        // SKIP THIS VERSION (or anything else the window did to "state.json") shows in the
        // header's pill at once, not only after the next check.
        if (safe->header != nullptr)
            safe->header->updatePill.refresh();
    };

    UpdatePanel::Callbacks callbacks;
    callbacks.confirmRestart = [safe] (std::function<void (bool)> done)
    {
        if (safe != nullptr)
            safe->impl->confirmRestartForUpdate (std::move (done));
        else if (done)
            done (false);
    };
    callbacks.quit = [safe]
    {
        if (safe != nullptr)
            safe->impl->quitForInstaller();
        else
            requestQuit();
    };
    callbacks.close = closeWindow;

    auto* panel = new UpdatePanel (release, otupdate::runningVersion, callbacks);
    updatePanel = panel;

    auto window = std::make_unique<UpdateWin> ("VAZI DODU UPDATE", panel, owner);
    *shown = window.get();
    window->onClose = [safe, closeWindow]
    {
        // The window goes either way; a snooze that could not be stored is said on the deck's line.
        if (safe != nullptr && safe->impl->updatePanel != nullptr)
            if (const auto notKept = safe->impl->updatePanel->snoozeForADay(); notKept.isNotEmpty())
                safe->saveBar->showMessage (notKept, true, false);
        closeWindow();
    };
    bringToFront (*window);
    updateWindow = std::move (window);
}

void DeckComponent::Impl::confirmRestartForUpdate (std::function<void (bool)> done)
{
    const auto answer = [&done] (bool yes) { if (done) done (yes); };

    if (splitBusy())
    {
        answer (false);
        return;
    }

    auto& engine = owner.engine;
    if (engine.transport.load() == TapeEngine::recording)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("Recording")
                                          .withMessage ("Stop the tape first. The update installs as soon as you press RELAUNCH NOW.")
                                          .withButton ("OK"),
                                      [] (int) {});
        answer (false);
        return;
    }
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    // What the restart may drop is what the tape holds now: a change made while the installer is
    // prepared is asked about when it has started (quitForInstaller).
    restartContents = owner.project.captureContents();
    if (! owner.project.hasUnsavedChanges())
    {
        answer (true);
        return;
    }

    // Answered "no" also when the deck has gone meanwhile. SAVE & RESTART keeps the take: Return
    // gives it, as in the quit question.
    const auto message = "VAZI DODU restarts to install the update. Save \"" + owner.project.name + "\" before it does?";
    juce::Component::SafePointer<DeckComponent> safe (&owner);
    launchDeckBox (owner, juce::MessageBoxIconType::QuestionIcon, "Save this tape first?", message,
                   { "SAVE & RESTART", "RESTART", "CANCEL" }, ReturnKey::givesTheFirstAnswer,
                   [safe, done = std::move (done)] (int result)
                   {
                       bool go = false;
                       if (safe != nullptr && result == 1)
                           go = safe->impl->save();
                       else if (safe != nullptr && result == 2)
                           go = true;
                       if (go)
                           safe->impl->restartContents = safe->project.captureContents();
                       if (done)
                           done (go);
                   });
}

// The installer has started and the program is to quit for it. The restart was agreed to for the
// tape as it was then; anything changed since (the deck stays usable while the installer is copied
// and checked) is asked about as a quit is, and a quit question already showing stays for its
// answer.
void DeckComponent::Impl::quitForInstaller()
{
    const bool unchanged = restartContents.has_value() && ! owner.project.changedSince (*restartContents);
    if (unchanged && ! quitQuestionShown)
    {
        requestQuit();
        return;
    }
    confirmQuit (requestQuit);
}

void DeckComponent::Impl::showAbout()
{
    if (aboutWindow != nullptr)
    {
        bringToFront (*aboutWindow);
        return;
    }

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    auto shown = std::make_shared<juce::Component*> (nullptr);
    const auto closeWindow = [safe, shown]
    {
        if (safe == nullptr || safe->impl->aboutWindow.get() != *shown)
            return;
        std::shared_ptr<juce::DocumentWindow> closed (safe->impl->aboutWindow.release());
        closed->setVisible (false);
        juce::MessageManager::callAsync ([closed]() mutable { closed.reset(); });
    };

    auto* about = new AboutComponent (closeWindow);
    about->onShowUpdate = [safe] (const otupdate::Release& release)
    {
        if (safe != nullptr)
            safe->impl->showUpdate (release);
    };
    about->onOpenFailed = [safe] (const juce::String& line)
    {
        if (safe != nullptr)
            safe->saveBar->showMessage (line, true, false);
    };
    aboutComponent = about;

    auto window = std::make_unique<AboutWindow> ("ABOUT VAZI DODU", about, owner);
    *shown = window.get();
    window->onClose = closeWindow;
    bringToFront (*window);
    aboutWindow = std::move (window);
}

//==============================================================================
DeckComponent::Impl::UpdateWatch::UpdateWatch (DeckComponent* o)
    : owner (o), service (otupdate::Service::shared())
{
    service->addListener (this);
    startTimer (firstCheckMs);
}

DeckComponent::Impl::UpdateWatch::~UpdateWatch()
{
    stopTimer();
    service->removeListener (this);
    service.reset();
}

void DeckComponent::Impl::UpdateWatch::timerCallback()
{
    startTimer (checkEveryMs);
    service->checkIfDue (false);
    checkForUpdate();
}

void DeckComponent::Impl::UpdateWatch::updateCheckFinished()
{
    checkForUpdate();
}

void DeckComponent::Impl::UpdateWatch::checkForUpdate()
{
    const auto release = service->findUpdate (otupdate::desktopProductId, otupdate::runningVersion, false);
    if (! release.isValid()
        || shownOnce
        || otupdate::isSnoozed (release.productId, release.version)
        || owner->engine.transport.load() != TapeEngine::stopped
        || owner->project.splitRunning.load()
        || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    shownOnce = true;
    owner->impl->showUpdate (release);
}
