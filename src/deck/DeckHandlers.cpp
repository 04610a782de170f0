// The deck's handlers: save, the split guard, rewind, the refresh after a change, the progress
// line, erasing a track, the input menu and the track label dialog.
#include "app/services/Settings.h"
#include "deck/DeckFormats.h"
#include "deck/DeckBoxes.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "platform/FileTimes.h"
#include "platform/FolderListing.h"
#include "platform/PaintNow.h"
#include "project/TapeProject.h"

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
}

bool DeckComponent::Impl::save()
{
    if (splitBusy())
        return false;

    auto& engine = owner.engine;
    if (engine.transport.load() != TapeEngine::stopped)
        engine.stop();

    // a tape that has its folder is saved without a take too: its erased takes go from it
    if (! owner.project.hasSomethingToSave())
    {
        owner.saveBar->showMessage ("Nothing recorded yet" + dash + "ARM a track and hit REC", true, false);
        return false;
    }

    const auto t0 = platform::fileClockNowMs();   // the stems' own times are read on this clock
    juce::Component::SafePointer<DeckComponent> safe (&owner);
    juce::MouseCursor::showWaitCursor();
    const auto error = owner.project.save ([safe] (float fraction, const juce::String& text)
    {
        if (safe != nullptr)
            safe->impl->showProgress (fraction, text);
    });
    juce::MouseCursor::hideWaitCursor();

    if (safe == nullptr)
        return false;
    quitAfterSplitIfAsked();   // a split after the save may have been waited for

    auto& project = owner.project;
    owner.saveBar->clearMessage();
    if (error.isNotEmpty())
    {
        showWarning ("SAVE failed", error, { "OK" }, [] (DeckComponent&, int) {});
        return false;
    }

    refreshStrips();

    bool fresh = project.autoSplit;
    for (const auto& path : project.lastSplitFiles)
    {
        const juce::File f (juce::File::isAbsolutePath (path) ? path : juce::String());
        if (path.isEmpty() || platform::entryKind (f) != platform::EntryKind::file || platform::lastModifiedMs (f) < t0)
            fresh = false;
    }
    const bool stems = fresh && ! project.lastSplitFiles.isEmpty();

    auto message = "Saved" + dot + shortenHomePath (project.getProjectFolder().getFullPathName());
    if (project.keptMixReason.isNotEmpty())
        message << dot << "mix.wav kept: " << project.keptMixReason;
    else if (project.bounceOnSave)
        message << dot << "mix.wav printed";
    if (stems)
        message << dot << "4 stems in SPLIT";
    if (! project.clearedLeftovers.isEmpty())
        message << dot << project.clearedLeftoversText();
    owner.saveBar->showMessage (message, false, false);
    return true;
}

bool DeckComponent::Impl::splitBusy()
{
    if (! owner.project.splitRunning.load())
        return false;
    owner.saveBar->showMessage ("Splitting" + dash + "hold on, the stems are still printing", true, false);
    return true;
}

namespace
{
    // Without a running device the tape does not move: REC and PLAY refuse instead of lighting
    // their lamps over a still counter.
    bool refuseWithoutDevice (DeckComponent& deck)
    {
        if (deck.engine.isDeviceRunning())
            return false;
        deck.saveBar->showMessage (deck.impl->noDeviceLine ("REC and PLAY work"), true, false);
        return true;
    }
}

// REC and R. An armed track whose input the device lacks (armed before the device changed, or
// opened so) records silence: the line says so, and the other tracks record.
void DeckComponent::Impl::record()
{
    if (splitBusy() || refuseWithoutDevice (owner))
        return;
    auto& engine = owner.engine;
    const bool wasRecording = engine.transport.load() == TapeEngine::recording;
    engine.record();
    if (wasRecording || engine.transport.load() != TapeEngine::recording)
        return;
    for (int i = 0; i < (int) engine.tracks.size(); ++i)
        if (engine.tracks[(size_t) i]->armed.load())
            if (const auto problem = inputProblem (i); problem.isNotEmpty())
            {
                owner.saveBar->showMessage ("Track " + juce::String (i + 1) + " records silence: " + problem
                                                + dash + "choose another input on the track's input key.",
                                            true, false);
                return;
            }
}

juce::String DeckComponent::Impl::inputProblem (int track) const
{
    auto& engine = owner.engine;
    if (track < 0 || track >= (int) engine.tracks.size())
        return {};
    const int input = engine.tracks[(size_t) track]->input.load();
    const auto inputName = "IN " + juce::String (input + 1);
    switch (engine.getInputState (input))
    {
        case TapeEngine::InputState::off:
            return inputName + " is off in SETUP";
        case TapeEngine::InputState::missing:
        {
            auto* device = engine.deviceManager.getCurrentAudioDevice();
            const auto deviceName = device != nullptr ? device->getName() : juce::String ("the audio device");
            const int count = engine.getDeviceInputChannels();
            return deviceName + " has no " + inputName + " ("
                 + (count == 0 ? juce::String ("no inputs") : count == 1 ? juce::String ("1 input") : juce::String (count) + " inputs") + ")";
        }
        case TapeEngine::InputState::present:
        case TapeEngine::InputState::unknown:
            break;
    }
    return {};
}

// PLAY and Space.
void DeckComponent::Impl::play()
{
    if (! refuseWithoutDevice (owner))
        owner.engine.play();
}

void DeckComponent::Impl::rewind()
{
    if (owner.engine.transport.load() == TapeEngine::recording)
    {
        owner.saveBar->showMessage ("STOP before rewinding" + dash + "the take is still printing", true, false);
        return;
    }
    owner.engine.rewind();
}

void DeckComponent::Impl::refreshStrips()
{
    for (auto& strip : owner.strips)
        strip->refresh();
    owner.masterColumn->refresh();
    owner.saveBar->refresh();
    owner.header->nameKey.setText (owner.project.name.toUpperCase());
    owner.header->setInputText (formatInputLabel (owner.engine));
    // ARRANGE draws the names and ARM/MUTE states too; its own timer repaints only for the
    // transport and the takes, so whatever changed them shows there now.
    if (owner.trackingShown)
        owner.trackingView->repaint();
}

void DeckComponent::Impl::showProgress (float fraction, const juce::String& text)
{
    const int percent = juce::roundToInt (juce::jlimit (0.0f, 1.0f, fraction) * 100.0f);
    auto& bar = *owner.saveBar;
    const auto line = text.toUpperCase() + "   " + juce::String (percent) + "%";

    // The job holds the message thread, so every report that changes the line is painted here
    // and now: the screen is never behind the job. A report that would paint the line already
    // on the screen paints nothing, so a job paints at most once per step and per percent,
    // however finely it reports.
    if (line == progressPainted && bar.message == line && ! bar.messageIsError && bar.messageExpiry == 0)
        return;

    bar.message = line;
    bar.messageIsError = false;
    bar.messageExpiry = 0;
    bar.repaint (bar.textArea);
    bar.repaint();
    platform::paintPendingNow (owner);
    progressPainted = line;
}

void DeckComponent::Impl::eraseTrack (int track)
{
    auto& engine = owner.engine;
    if (track < 0 || track >= (int) engine.tracks.size() || splitBusy())
        return;
    const auto number = juce::String (track + 1);
    if (engine.transport.load() != TapeEngine::stopped)
    {
        owner.saveBar->showMessage ("Stop the tape first", true, false);
        return;
    }
    if (engine.tracks[(size_t) track]->recordedLength.load() <= 0)
    {
        owner.saveBar->showMessage ("Track " + number + " is empty", true, false);
        return;
    }

    showWarning ("Erase track " + number + "?", "This wipes the track's audio from the tape. There is no undo.",
                 { "ERASE", "CANCEL" },
                 [track, number] (DeckComponent& deck, int result)
                 {
                     if (result != 1 || track >= (int) deck.engine.tracks.size())
                         return;
                     if (deck.engine.transport.load() != TapeEngine::stopped)
                         deck.engine.stop();
                     deck.engine.eraseTrack (track);
                     deck.saveBar->showMessage ("Track " + number + " erased", false, false);
                 });
}

namespace
{
    // The keys of a box's buttons, after the rule in DeckBoxes.h.
    void setBoxKeys (juce::AlertWindow& box, ReturnKey returnKey)
    {
        const int count = box.getNumButtons();
        for (int i = 0; i < count; ++i)
        {
            auto* button = box.getButton (i);
            button->clearShortcuts();
            const bool last = i == count - 1;
            const bool returnGivesIt = count == 1 || (i == 0 && returnKey == ReturnKey::givesTheFirstAnswer);
            if (last)
                button->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
            if (returnGivesIt)
                button->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
            // a focused button takes Return itself: only one that a key may answer ever has the focus
            button->setWantsKeyboardFocus (last || returnGivesIt);
        }
        // No button has the focus as the box shows: the box takes the keys and its shortcuts answer.
        box.setWantsKeyboardFocus (true);
    }
}

void launchDeckBox (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                    const juce::String& message, const juce::StringArray& buttons, ReturnKey returnKey,
                    std::function<void (int)> whenAnswered)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const int screenWidth = display != nullptr ? display->userArea.getWidth() : 1920;

    // Made as JUCE makes an asynchronous message box (by the deck's look, associated with the
    // deck), then given the deck's keys; always with a callback of our own.
    auto& laf = deck.getLookAndFeel();
    std::unique_ptr<juce::AlertWindow> box (laf.createAlertWindow (title, alertMessageText (message, title, laf.getAlertWindowMessageFont(), screenWidth),
                                                                   buttons[0], buttons[1], buttons[2], icon,
                                                                   juce::jmin (3, buttons.size()), &deck));
    if (box == nullptr)
    {
        if (whenAnswered)
            whenAnswered (0);
        return;
    }
    setBoxKeys (*box, returnKey);
    box.release()->enterModalState (true, juce::ModalCallbackFunction::create ([whenAnswered = std::move (whenAnswered)] (int result)
    {
        if (whenAnswered)
            whenAnswered (result);
    }), true);
}

void showDeckBox (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                  const juce::String& message, const juce::StringArray& buttons,
                  std::function<void (DeckComponent&, int)> onResult, ReturnKey returnKey)
{
    juce::Component::SafePointer<DeckComponent> safe (&deck);
    launchDeckBox (deck, icon, title, message, buttons, returnKey, [safe, onResult = std::move (onResult)] (int result)
    {
        if (safe != nullptr && onResult)
            onResult (*safe, result);
    });
}

void DeckComponent::Impl::showWarning (const juce::String& title, const juce::String& message,
                                       const juce::StringArray& buttons,
                                       std::function<void (DeckComponent&, int)> onResult)
{
    showDeckBox (owner, juce::MessageBoxIconType::WarningIcon, title, message, buttons, std::move (onResult));
}

void DeckComponent::Impl::showInputMenu (int track, juce::Component* key)
{
    auto& engine = owner.engine;
    if (track < 0 || track >= (int) engine.tracks.size() || key == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addSectionHeader ("INPUT FOR TRACK " + juce::String (track + 1));
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        const auto names = device->getInputChannelNames();
        const auto active = device->getActiveInputChannels();
        const int current = engine.tracks[(size_t) track]->input.load();
        for (int i = 0; i < names.size(); ++i)
            menu.addItem (100 + i, "IN " + juce::String (i + 1) + "   " + names[i]
                                       + (active[i] ? juce::String() : juce::String ("   (off in SETUP)")),
                          true, i == current);
        if (names.isEmpty())
            menu.addItem (1, "No inputs on " + device->getName(), false);
    }
    else if (engine.isOpeningDevice())
    {
        menu.addItem (1, juce::String::fromUTF8 ("Opening the audio device\xe2\x80\xa6"), false);
    }
    else
    {
        menu.addItem (1, "No audio device" + dash + "open SETUP", false);
    }
    menu.addSeparator();
    menu.addItem (2, juce::String::fromUTF8 ("Label track\xe2\x80\xa6"));
    menu.addItem (3, juce::String::fromUTF8 ("Audio setup\xe2\x80\xa6"));

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (key).withDeletionCheck (*key),
                        [safe, track] (int result)
                        {
                            if (result == 0 || safe == nullptr || track >= (int) safe->engine.tracks.size())
                                return;
                            if (result == 2)
                            {
                                safe->impl->labelTrack (track);
                                return;
                            }
                            if (result == 3)
                            {
                                safe->showSetup();
                                return;
                            }
                            if (result >= 100)
                            {
                                auto& t = *safe->engine.tracks[(size_t) track];
                                t.input = result - 100;
                                if (t.name.isEmpty() || t.name.startsWith ("IN "))
                                    t.name = "IN " + juce::String (result - 99);
                                safe->impl->refreshStrips();
                            }
                        });
}

class DeckComponent::Impl::TextDialog : public juce::AlertWindow
{
public:
    TextDialog (const juce::String& title, const juce::String& message)
        : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon)
    {
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (juce::AlertWindow::keyPressed (key))
            return true;
        auto* field = getTextEditor ("name");
        if (field == nullptr || field->hasKeyboardFocus (false))
            return false;
        field->grabKeyboardFocus();
        return field->keyPressed (key);
    }
};

std::unique_ptr<juce::AlertWindow> DeckComponent::Impl::makeTextDialog (const juce::String& title, const juce::String& message)
{
    return std::make_unique<TextDialog> (title, message);
}

void DeckComponent::Impl::labelTrack (int track)
{
    auto& engine = owner.engine;
    if (track < 0 || track >= (int) engine.tracks.size())
        return;

    const auto& current = engine.tracks[(size_t) track]->name;
    textDialog = makeTextDialog ("Label track " + juce::String (track + 1),
                                 juce::String::fromUTF8 ("Up to 8 characters \xe2\x80\x94 VOX, GTR, KEYS\xe2\x80\xa6 Leave empty to show the input again."));
    textDialog->addTextEditor ("name", current.startsWith ("IN ") ? juce::String() : current, "LABEL");
    textDialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    textDialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    textDialog->centreAroundComponent (&owner, textDialog->getWidth(), textDialog->getHeight());

    juce::Component::SafePointer<DeckComponent> safe (&owner);
    auto* dialog = textDialog.get();
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, track, dialog] (int result)
    {
        if (safe == nullptr || safe->impl->textDialog.get() != dialog)
            return;
        if (result == 1 && track < (int) safe->engine.tracks.size())
        {
            auto& t = *safe->engine.tracks[(size_t) track];
            auto text = safe->impl->textDialog->getTextEditorContents ("name")
                            .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-")
                            .trim().toUpperCase().substring (0, 8);
            t.name = text.isNotEmpty() ? text : "IN " + juce::String (t.input.load() + 1);
            safe->impl->refreshStrips();
        }
        juce::MessageManager::callAsync ([safe, dialog]
        {
            if (safe != nullptr && safe->impl->textDialog.get() == dialog)
                safe->impl->textDialog.reset();
        });
    }), false);
    giveFieldTheKeyboard (*dialog);
}

void DeckComponent::Impl::giveFieldTheKeyboard (juce::AlertWindow& dialog)
{
    auto* field = dialog.getTextEditor ("name");
    if (field == nullptr)
        return;
    // The window gives the keyboard to the first part in its focus order when it gets the
    // display's focus, which it has only once it is mapped: the buttons come first unless the
    // field is ranked with them (then the field, above them, comes first).
    field->setExplicitFocusOrder (1);
    field->grabKeyboardFocus();
}
