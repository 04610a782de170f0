// Importing an audio file onto a track, and renaming the tape.
#include "app/services/Settings.h"
#include "deck/DeckBoxes.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/AudioFormats.h"
#include "engine/TapeEngine.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"
#include "project/TapeProject.h"

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    // The import choosers offer the files the import reads: the extensions of the registered formats.
    juce::String audioPattern()
    {
        // A manager is built on each call only to read the wildcard of the formats
        // registerAudioFormats adds.
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        return formats.getWildcardForAllFormats();
    }

    // Where the import choosers start: the user's Music folder, or nowhere in particular.
    juce::File importStartFolder()
    {
        const auto music = platform::musicFolder();
        return music.isDirectory() ? music : juce::File();
    }

    juce::File fileFromPath (const juce::String& path)
    {
        // Relative or empty paths give a default File, which isChosenFile rejects.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    // Whether something other than a folder stands at the path, looked at by the bytes of its
    // name (which need not be UTF-8): the import says what it is when it is no file it can read.
    bool isChosenFile (const juce::File& file)
    {
        const auto kind = platform::entryKind (file);
        // Any entry kind other than none and folder passes, so a file the engine cannot read still
        // reaches the import, which then reports the error.
        return file != juce::File() && kind != platform::EntryKind::none && kind != platform::EntryKind::folder;
    }
}

void DeckComponent::Impl::importAudio()
{
    // No import while a split is running.
    if (splitBusy())
        return;
    auto& engine = owner.engine;
    // The transport is stopped before the chooser opens.
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    // The chooser is held in owner.fileChooser so that it outlives launchAsync; a new one replaces
    // any earlier one.
    owner.fileChooser = std::make_unique<juce::FileChooser> ("Import audio onto a track", importStartFolder(), audioPattern(), true);
    owner.fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safe = juce::Component::SafePointer<DeckComponent> (&owner)] (const juce::FileChooser& chooser)
                                    {
                                        // A cancelled chooser gives an empty File, which
                                        // isChosenFile rejects, so nothing happens.
                                        const auto chosen = chooser.getResult();
                                        if (safe != nullptr && isChosenFile (chosen))
                                            safe->impl->showLoadMenu (chosen);
                                    });
}

void DeckComponent::Impl::showLoadMenu (const juce::File& file)
{
    auto& engine = owner.engine;
    // The path is stored for the asynchronous menu, and importOntoTrack reads it back.
    pendingImportFile = file.getFullPathName();

    juce::PopupMenu menu;
    menu.addSectionHeader ("LOAD " + platform::shownName (file.getFileName()).toUpperCase() + " ONTO");
    // Item IDs are one-based because the menu reports 0 when dismissed; choosing Track 3 returns
    // 3, which becomes importOntoTrack (2).
    for (int i = 1; i <= (int) engine.tracks.size(); ++i)
    {
        const auto& track = *engine.tracks[(size_t) i - 1];
        // A track with a recordedLength of 1 or more gets a note that its take will be replaced.
        menu.addItem (i, "Track " + juce::String (i) + "   " + track.name
                             + (track.recordedLength.load() >= 1 ? juce::String ("   (replaces the take)") : juce::String()));
    }

    auto& chip = owner.masterColumn->importChip;
    // The deletion check dismisses the menu if the import chip is deleted while it is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chip).withDeletionCheck (chip),
                        [safe = juce::Component::SafePointer<DeckComponent> (&owner)] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            if (result > 0)
                                safe->impl->importOntoTrack (result - 1);
                            else
                                safe->impl->pendingImportFile.clear();
                        });
}

void DeckComponent::Impl::importOntoTrack (int track)
{
    auto& engine = owner.engine;
    // These returns come before pendingImportFile is cleared, so the path stays stored.
    if (track < 0 || track >= (int) engine.tracks.size() || splitBusy())
        return;

    const auto file = fileFromPath (pendingImportFile);
    // The path is read once and cleared, so a later call cannot reuse it.
    pendingImportFile.clear();
    juce::Component::SafePointer<DeckComponent> safe (&owner);

    if (! isChosenFile (file))
    {
        // The file went away since it was chosen: choose again, for this track.
        owner.fileChooser = std::make_unique<juce::FileChooser> ("Import audio onto track " + juce::String (track + 1),
                                                                 importStartFolder(), audioPattern(), true);
        owner.fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        [safe, track] (const juce::FileChooser& chooser)
                                        {
                                            const auto chosen = chooser.getResult();
                                            if (safe == nullptr || ! isChosenFile (chosen))
                                                return;
                                            // The path is stored again for the deferred call,
                                            // which checks it once more with isChosenFile.
                                            safe->impl->pendingImportFile = chosen.getFullPathName();
                                            // After this chooser's call has ended: the import may
                                            // open a chooser again, which replaces this one.
                                            juce::MessageManager::callAsync ([safe, track]
                                            {
                                                if (safe != nullptr)
                                                    safe->impl->importOntoTrack (track);
                                            });
                                        });
        return;
    }

    // The engine is stopped before its track is replaced.
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    juce::String error;
    // importFile runs on this thread, so the wait cursor covers its whole run.
    juce::MouseCursor::showWaitCursor();
    const bool imported = engine.importFile (track, file, error);
    juce::MouseCursor::hideWaitCursor();
    // If the deck is gone after the import, nothing more is touched.
    if (safe == nullptr)
        return;

    if (imported)
    {
        // refreshStrips runs so the strips show the new take.
        refreshStrips();
        owner.saveBar->showMessage ("Loaded " + platform::shownName (file.getFileName()) + " onto track " + juce::String (track + 1)
                                        + dash + "hit PLAY, or ARM others and overdub",
                                    false, false);
        return;
    }
    // The engine's error text is shown when it gives one; otherwise a fixed line is used.
    showDeckWarning (owner, "Couldn't import " + platform::shownName (file.getFileName()),
                     error.isNotEmpty() ? error : juce::String ("Unsupported file."));
}

void DeckComponent::Impl::renameProject()
{
    // The dialog is owned by impl; making a new one replaces any dialog still open.
    textDialog = makeTextDialog ("Project name",
                                 "SAVE prints this tape into " + shortenHomePath (owner.settings.getProjectsFolder().getFullPathName())
                                     + "/<name>");
    textDialog->addTextEditor ("name", owner.project.name, "PROJECT");
    // Result 1 renames and result 0 cancels; Return and Escape press them.
    textDialog->addButton ("RENAME", 1, juce::KeyPress (juce::KeyPress::returnKey));
    textDialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    textDialog->centreAroundComponent (&owner, textDialog->getWidth(), textDialog->getHeight());

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    auto* dialog = textDialog.get();
    // A dialog that was replaced by a newer one meanwhile leaves the newer one alone.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, dialog] (int result)
    {
        if (safe == nullptr || safe->impl->textDialog.get() != dialog)
            return;
        if (result == 1)
        {
            auto& project = safe->project;
            // The typed name is trimmed, made into a legal file name, then cut to at most 40
            // characters.
            const auto name = juce::File::createLegalFileName (safe->impl->textDialog->getTextEditorContents ("name").trim())
                                  .substring (0, 40);
            // A name of nothing but dots and spaces would make SAVE write into the projects
            // folder itself or its parent: it changes nothing, like an empty one.
            if (! name.containsOnly (". ") && name != project.name)
            {
                project.name = name;
                safe->impl->refreshStrips();
                safe->saveBar->showMessage ("Project renamed" + dash + "SAVE writes to "
                                                + shortenHomePath (project.getProjectFolder().getFullPathName()),
                                            false, false);
            }
        }
        // The reset is deferred until this callback returns, and it happens only if this dialog is
        // still the current one.
        juce::MessageManager::callAsync ([safe, dialog]
        {
            if (safe != nullptr && safe->impl->textDialog.get() == dialog)
                safe->impl->textDialog.reset();
        });
    }), false);
    // Focus goes to the name field, so typing starts there.
    giveFieldTheKeyboard (*dialog);
}
