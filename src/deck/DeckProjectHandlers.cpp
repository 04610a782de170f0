// The deck's whole-tape handlers: a new tape, the project list and chooser, opening a project,
// bounce and share, and the stem split of the mix or of one track.
#include "app/services/Settings.h"
#include "deck/DeckBoxes.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "host/ui/VstBoxComponent.h"
#include "platform/FolderListing.h"
#include "project/ProjectJson.h"
#include "project/TapeProject.h"

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const juce::String stemNames = "DRUMS BASS VOCALS INSTR";

    juce::String trackName (const TapeTrack& track)
    {
        return track.name.isNotEmpty() ? track.name : "IN " + juce::String (track.input.load() + 1);
    }

    // A project folder's name as the deck shows it (it may not be UTF-8).
    juce::String shownName (const juce::File& folder)
    {
        return platform::shownName (folder.getFileName());
    }

    bool isFile (const juce::File& path)
    {
        return platform::entryKind (path) == platform::EntryKind::file;
    }
}

bool DeckComponent::Impl::hasRecordedTake() const
{
    for (auto& track : owner.engine.tracks)
        if (track->recordedLength.load() > 0)
            return true;
    return false;
}

bool DeckComponent::hasUnsavedChanges() const
{
    return project.hasUnsavedChanges();
}

//==============================================================================
void DeckComponent::Impl::newTape()
{
    if (! owner.project.hasUnsavedChanges())
    {
        clearTape();
        return;
    }
    askDeckQuestion (owner, juce::MessageBoxIconType::QuestionIcon, "New tape?",
                     "This clears every track. Unsaved takes are lost.", "NEW RIRI", "CANCEL",
                     [] (DeckComponent& deck) { deck.impl->clearTape(); });
}

// Quitting loses what a new tape does: with anything SAVE would keep (a take, the mix, a chain, a
// label changed since the tape was saved, opened or started anew), or while the tape records, the
// program asks first and offers to save. Only one question shows at a time.
void DeckComponent::closeRequested (std::function<void()> quit)
{
    impl->confirmQuit (std::move (quit));
}

void DeckComponent::quitRequestedBySession (std::function<void()> quit, std::function<void()> endNow)
{
    if (impl->quitQuestionShown)
    {
        if (endNow)
            endNow();
        return;
    }
    impl->confirmQuit (std::move (quit));
}

void DeckComponent::Impl::confirmQuit (std::function<void()> quit)
{
    if (quitQuestionShown)
    {
        if (auto* question = juce::Component::getCurrentlyModalComponent())
            question->toFront (true);
        return;
    }

    if (! owner.project.hasUnsavedChanges())
    {
        if (quit)
            quit();
        return;
    }

    quitQuestionShown = true;
    showDeckBox (owner, juce::MessageBoxIconType::QuestionIcon, "Quit VAZI DODU?",
                 "Save \"" + owner.project.name + "\" before VAZI DODU closes? Unsaved changes are lost.",
                 { "SAVE & QUIT", "QUIT", "CANCEL" },
                 [quit = std::move (quit)] (DeckComponent& deck, int result)
                 {
                     auto& impl = *deck.impl;
                     impl.quitQuestionShown = false;
                     if (result == 1)
                     {
                         // A recording stops first; a new tape that then holds nothing has nothing
                         // to save. A save that fails keeps the program running (its alert says why).
                         if (deck.engine.transport.load() != TapeEngine::stopped)
                             deck.engine.stop();
                         if (deck.project.splitRunning.load())
                         {
                             // A stem split holds the tape: the save and the quit follow it (Esc
                             // stops it), and its progress line says so meanwhile.
                             impl.quitAfterSplit = quit;
                             impl.showSplitProgress (impl.splitShownFraction, impl.splitShownText);
                             return;
                         }
                         if (deck.project.hasSomethingToSave() && ! impl.save())
                             return;
                     }
                     else if (result != 2)
                     {
                         return;
                     }
                     if (quit)
                         quit();
                 },
                 ReturnKey::givesTheFirstAnswer);   // SAVE & QUIT keeps the take
}

void DeckComponent::Impl::clearTape()
{
    if (splitBusy())
        return;
    auto& engine = owner.engine;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();
    owner.project.newTape();   // nothing on the new tape to lose
    refreshStrips();
    if (owner.vstBox != nullptr)
        owner.vstBox->setTarget (owner.vstBox->getTarget());   // the drawer shows the emptied chain
    owner.saveBar->showMessage ("New tape" + dot + owner.project.name, false, false);
}

//==============================================================================
void DeckComponent::Impl::showProjects()
{
    const auto names = owner.project.listProjects();
    const auto current = owner.project.name;

    juce::PopupMenu menu;
    menu.addSectionHeader ("PROJECTS IN " + shortenHomePath (owner.settings.getProjectsFolder().getFullPathName()).toUpperCase());
    for (int i = 0; i < names.size(); ++i)
    {
        // names that are not UTF-8 are shown with U+FFFD for their undecodable bytes; the item
        // still opens the folder of that very name
        const auto shown = platform::shownName (names[i]);
        menu.addItem (i + 1, shown, true, shown == current);
    }
    if (names.isEmpty())
        menu.addItem (999, "No saved projects yet" + dash + "SAVE prints the first one", false);
    menu.addSeparator();
    menu.addItem (1000, juce::String::fromUTF8 ("Browse\xe2\x80\xa6"));

    auto& key = owner.reelPanel->openKey;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&key).withDeletionCheck (key),
                        [safe = juce::Component::SafePointer<DeckComponent> (&owner), names] (int result)
                        {
                            if (safe == nullptr || result == 0)
                                return;
                            if (result == 1000)
                                safe->impl->browseForProject();
                            else if (result >= 1 && result <= names.size())
                                safe->impl->confirmOpen (platform::childOf (safe->settings.getProjectsFolder(), names[result - 1]));
                        });
}

void DeckComponent::Impl::browseForProject()
{
    owner.fileChooser = std::make_unique<juce::FileChooser> ("Open a VAZI DODU project folder",
                                                             owner.settings.getProjectsFolder(), "*.json", true);
    owner.fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::canSelectDirectories,
                                    [safe = juce::Component::SafePointer<DeckComponent> (&owner)] (const juce::FileChooser& chooser)
                                    {
                                        const auto chosen = chooser.getResult();
                                        if (safe != nullptr && chosen != juce::File())
                                            safe->impl->projectChosen (chosen);
                                    });
}

void DeckComponent::Impl::projectChosen (const juce::File& chosen)
{
    const auto kind = platform::entryKind (chosen);
    const auto folder = kind == platform::EntryKind::file || kind == platform::EntryKind::other ? chosen.getParentDirectory() : chosen;
    // a project.json that stands but cannot be read is the open's to name (a link to a disk not
    // mounted, a folder, a pipe): only a folder without one has none
    if (! platform::entryStands (folder.getChildFile ("project.json")))
    {
        showDeckWarning (owner, "Not a VAZI DODU project", shownName (folder) + " has no project.json.");
        return;
    }
    confirmOpen (folder);
}

void DeckComponent::Impl::confirmOpen (const juce::File& folder)
{
    if (! owner.project.hasUnsavedChanges())
    {
        openProject (folder);
        return;
    }
    askDeckQuestion (owner, juce::MessageBoxIconType::QuestionIcon, "Open " + shownName (folder) + "?",
                     "The current tape is replaced. Unsaved takes are lost.", "OPEN", "CANCEL",
                     [folder] (DeckComponent& deck) { deck.impl->openProject (folder); });
}

void DeckComponent::Impl::openProject (const juce::File& folder)
{
    if (splitBusy())
        return;
    auto& engine = owner.engine;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    juce::MouseCursor::showWaitCursor();
    const auto error = owner.project.open (folder);
    juce::MouseCursor::hideWaitCursor();

    if (error.isNotEmpty())
    {
        showDeckWarning (owner, "Couldn't open " + shownName (folder), error);
        return;
    }
    refreshStrips();   // the tape is the one on disk now
    if (owner.vstBox != nullptr)
        owner.vstBox->setTarget (owner.vstBox->getTarget());   // the drawer shows the opened chain

    // Takes and plug-ins that could not be loaded, and temporary files a save cut short had left
    // and the open cleared away, are named on the line by the open itself ("Opened ..., but
    // couldn't load ...", "Opened ... cleared away ..."): that line stays.
    bool leftOut = ! owner.project.clearedLeftovers.isEmpty() || ! unloadedPlugins (engine).isEmpty();
    for (int i = 0; i < (int) engine.tracks.size(); ++i)
        leftOut = leftOut || owner.project.keepsTakeFiles (i);
    if (! leftOut)
        owner.saveBar->showMessage ("Opened" + dot + owner.project.name, false, false);
}

//==============================================================================
void DeckComponent::Impl::bounce (bool share)
{
    if (splitBusy())
        return;
    if (! hasRecordedTake())
    {
        owner.saveBar->showMessage ("Nothing recorded yet" + dash + "ARM a track and hit REC", true, false);
        return;
    }
    auto& engine = owner.engine;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    juce::MouseCursor::showWaitCursor();
    juce::String error;
    const auto mix = owner.project.bounce (error, [safe] (float fraction, const juce::String& text)
    {
        if (safe != nullptr)
            safe->impl->showProgress (fraction, text);
    });
    juce::MouseCursor::hideWaitCursor();
    if (safe == nullptr)
        return;

    owner.saveBar->clearMessage();
    if (error.isNotEmpty())
    {
        showDeckWarning (owner, share ? "SHARE failed" : "BOUNCE failed", error);
        return;
    }
    owner.saveBar->showMessage ("Bounced" + dot + shortenHomePath (mix.getFullPathName()), false, false);
    if (share && mix != juce::File() && isFile (mix))
        revealOnDesktop (mix, [safe] (const juce::String& failure)
        {
            if (safe != nullptr)
                safe->saveBar->showMessage (failure, true, false);
        });
}

//==============================================================================
void DeckComponent::Impl::showSplitMenu()
{
    if (splitBusy())
        return;
    auto& engine = owner.engine;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();
    if (! hasRecordedTake())
    {
        owner.saveBar->showMessage ("Nothing to split yet" + dash + "ARM a track and hit REC", true, false);
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("SPLIT " + owner.project.name.toUpperCase() + " INTO STEMS");
    menu.addItem (2, juce::String::fromUTF8 ("DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR"), false);
    menu.addSeparator();
    menu.addItem (1, "Mix (bounce first)");
    for (int i = 0; i < (int) engine.tracks.size(); ++i)
        if (engine.tracks[(size_t) i]->recordedLength.load() > 0)
            menu.addItem (100 + i, "Track " + juce::String (i + 1) + "   " + trackName (*engine.tracks[(size_t) i]));

    auto& chip = owner.masterColumn->splitChip;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chip).withDeletionCheck (chip),
                        [safe = juce::Component::SafePointer<DeckComponent> (&owner)] (int result)
                        {
                            if (safe == nullptr || result == 0)
                                return;
                            if (result == 1)
                                safe->impl->startSplit (-1);
                            else if (result >= 100)
                                safe->impl->startSplit (result - 100);
                        });
}

void DeckComponent::Impl::startSplit (int track)
{
    if (splitBusy())
        return;
    auto& engine = owner.engine;
    if (track >= (int) engine.tracks.size())
        return;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    if (track < 0 && ! hasRecordedTake())
    {
        owner.saveBar->showMessage ("Nothing to split yet" + dash + "ARM a track and hit REC", true, false);
        return;
    }
    if (track >= 0 && engine.tracks[(size_t) track]->recordedLength.load() < 1)
    {
        owner.saveBar->showMessage ("Track " + juce::String (track + 1) + " is empty", true, false);
        return;
    }

    splitShownFraction = 0.0f;
    splitShownText = {};
    owner.saveBar->showMessage ("SPLITTING 0%" + dot + stemNames, false, true);

    // The split keeps the message loop running until it ends: the deck stays live, Escape
    // cancels it, and the deck may even be closed meanwhile.
    juce::Component::SafePointer<DeckComponent> safe (&owner);
    const ProgressCallback progress = [safe] (float fraction, const juce::String& text)
    {
        if (safe != nullptr)
            safe->impl->showSplitProgress (fraction, text);
    };
    const auto error = track < 0 ? owner.project.splitMix (progress) : owner.project.splitTrack (track, progress);
    if (safe != nullptr)
        safe->impl->onSplitResult (track, error);
    if (safe != nullptr)
        safe->impl->quitAfterSplitIfAsked();
}

void DeckComponent::Impl::quitAfterSplitIfAsked()
{
    if (! quitAfterSplit)
        return;
    // From the message loop, once the split's own call has returned.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<DeckComponent> (&owner)]
    {
        if (safe == nullptr || safe->project.splitRunning.load())
            return;
        auto& impl = *safe->impl;
        auto quit = std::exchange (impl.quitAfterSplit, {});
        if (! quit)
            return;
        // A split after a save leaves nothing to save again; a save that fails keeps the program
        // running (its alert says why).
        if (safe->project.hasUnsavedChanges() && ! impl.save())
            return;
        quit();
    });
}

void DeckComponent::Impl::showSplitProgress (float fraction, const juce::String& text)
{
    splitShownFraction = fraction;
    splitShownText = text;
    const int percent = juce::roundToInt (juce::jlimit (0.0f, 1.0f, fraction) * 100.0f);
    const auto label = text.isNotEmpty() ? text.toUpperCase() : stemNames;
    auto& bar = *owner.saveBar;
    bar.message = "SPLITTING " + juce::String (percent) + "%" + dot + label
                + (quitAfterSplit ? dash + "then SAVE & QUIT   (Esc stops the split)" : juce::String ("   (Esc cancels)"));
    bar.messageIsError = false;
    bar.messageExpiry = 0;
    bar.repaint (bar.textArea);
    bar.repaint();
    if (auto* peer = owner.getPeer())
        peer->performAnyPendingRepaintsNow();
}

void DeckComponent::Impl::onSplitResult (int track, const juce::String& error)
{
    owner.saveBar->clearMessage();
    const auto label = track < 0 ? juce::String ("mix") : "track " + juce::String (track + 1);

    if (error == "Cancelled")
    {
        owner.saveBar->showMessage ("Split cancelled" + dash + "no stems written", true, false);
        return;
    }
    if (error.isNotEmpty())
    {
        showDeckWarning (owner, "SPLIT failed", error);
        return;
    }

    refreshStrips();
    const auto files = owner.project.lastSplitFiles;
    const auto projectFolder = owner.project.getProjectFolder();
    const auto folder = projectFolder.getChildFile ("SPLIT");
    owner.saveBar->showMessage ("Split " + label + dot
                                    + juce::String::fromUTF8 ("DRUMS \xc2\xb7 BASS \xc2\xb7 VOCALS \xc2\xb7 INSTR in ")
                                    + shortenHomePath (folder.getFullPathName()),
                                false, false);

    const juce::File first (files.isEmpty() || ! juce::File::isAbsolutePath (files[0]) ? juce::String() : files[0]);
    const auto shown = first != juce::File() && isFile (first) ? first
                     : platform::entryKind (folder) == platform::EntryKind::folder ? folder : projectFolder;
    revealOnDesktop (shown, [safe = juce::Component::SafePointer<DeckComponent> (&owner)] (const juce::String& failure)
    {
        if (safe != nullptr)
            safe->saveBar->showMessage (failure, true, false);
    });
}
