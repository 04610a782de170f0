/*
 * Drives the update window for one release. The constructor wires the three buttons, and the
 * AppUpdater's onStateChanged, to refreshButtons. refreshButtons relabels the buttons from the
 * updater's state and, once a download is ready on an installed copy, posts install() through the
 * message loop. install() asks the owner through confirmRestart; finishInstall() hands off to the
 * updater's launchInstaller and quits the program once the installer has started. LATER and SKIP
 * store the choice through the update state functions and close the window only when it was
 * stored; otherwise a notice stays on the status line.
 */
#include "update/UpdatePanel.h"

#include "deck/look/DeckDrawing.h"
#include "platform/DesktopOpen.h"
#include "update/UpdateState.h"

namespace
{
    constexpr juce::int64 laterMs = 259200000;   // three days
    constexpr juce::int64 dayMs = 86400000;

    juce::String ellipsis() { return juce::String::fromUTF8 ("\xe2\x80\xa6"); }
    juce::String dot() { return juce::String::fromUTF8 ("   \xc2\xb7   "); }

    // Falls back to one fixed line when the release carries no notes, so paint always draws at
    // least one bullet, matching noteRows(), which never goes below 1.
    juce::StringArray shownNotes (const otupdate::Release& r)
    {
        return r.notes.isEmpty() ? juce::StringArray { "Fixes and improvements." } : r.notes;
    }
}

UpdatePanel::UpdatePanel (const otupdate::Release& r, juce::String version, Callbacks cb)
    : release (r), currentVersion (std::move (version)), callbacks (std::move (cb))
{
    // Fills portableReason when this is not an installed copy; the flag then picks between running
    // the updater and opening the release page in every handler below.
    installedCopy = AppUpdater::isInstalledCopy (&portableReason);

    styleWindowButton (mainButton, DeckPalette::accent, juce::Colours::white);
    styleWindowButton (laterButton, DeckPalette::ink, juce::Colours::white);
    styleWindowButton (skipButton, DeckPalette::labelGrey, DeckPalette::ink);
    laterButton.setButtonText ("LATER");
    skipButton.setButtonText ("SKIP THIS VERSION");
    addAndMakeVisible (mainButton);
    addAndMakeVisible (laterButton);
    addChildComponent (skipButton);
    // A critical release cannot be skipped, so its skip button stays hidden; resized still gives
    // it bounds, so the other buttons keep their places.
    skipButton.setVisible (! release.critical);

    mainButton.onClick = [this] { mainButtonClicked(); };
    laterButton.onClick = [this] { laterClicked(); };
    skipButton.onClick = [this] { skipClicked(); };
    updater.onStateChanged = [this] { refreshButtons(); };

    setWantsKeyboardFocus (true);
    // The height grows by 20 pixels per note row: three notes give 20 * (10 + 3) = 260, and no
    // notes still count as one row.
    setSize (600, 20 * (10 + noteRows()));
    // Sets the first labels, which already tell an installed copy (INSTALL & RELAUNCH) from a
    // portable one (DOWNLOAD).
    refreshButtons();
}

UpdatePanel::~UpdatePanel()
{
    // Cleared first so that a state change during teardown cannot reach refreshButtons on a panel
    // being destroyed.
    updater.onStateChanged = nullptr;
    // A launch under way stops with the window; an installer it started before the stop reached
    // it still has the program quit.
    if (updater.stopLaunch() && ! installerStarted && callbacks.quit)
        callbacks.quit();
}

int UpdatePanel::noteRows() const
{
    // Counts release.notes itself: zero notes still give one row for the fallback line, and more
    // than six are cut to six, the same cap as the loop in paint.
    return juce::jlimit (1, 6, release.notes.size());
}

//==============================================================================
void UpdatePanel::resized()
{
    // Rows are cut from the top in the order they are drawn; each cut whose result is dropped is a
    // gap.
    auto area = getLocalBounds().reduced (26, 20);
    // Keeps the area from going negative when the window is smaller than its margins.
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    titleArea = cutTop (area, 36);
    cutTop (area, 4);
    subtitleArea = cutTop (area, 16);
    cutTop (area, 12);
    // Reserves 20 pixels per note row, the same step that paint cuts per line.
    notesArea = cutTop (area, 20 * noteRows());
    cutTop (area, 14);
    barArea = cutTop (area, 8);
    cutTop (area, 6);
    statusArea = cutTop (area, 32);
    cutTop (area, 10);

    auto row = cutTop (area, 36);
    // Buttons keep fixed widths from the left, with 10 pixel gaps between them.
    mainButton.setBounds (cutLeft (row, 220));
    cutLeft (row, 10);
    laterButton.setBounds (cutLeft (row, 110));
    cutLeft (row, 10);
    skipButton.setBounds (cutLeft (row, 180));
}

juce::String UpdatePanel::statusText() const
{
    // A notice of the panel's own outranks everything the updater says, until showNotice ({})
    // clears it at the next button press.
    if (notice.isNotEmpty())
        return notice;
    const auto text = updater.getMessage();
    // Only while idle does the panel add text of its own: the portable reason on a portable copy,
    // or a description of the install when the updater has nothing to say.
    if (updater.state.load() == AppUpdater::idle)
    {
        if (! installedCopy)
            return portableReason;
        if (text.isEmpty())
            return "Downloads, checks and installs the new version, then reopens VAZI DODU. Your tapes are not touched.";
    }
    return text;
}

void UpdatePanel::paint (juce::Graphics& g)
{
    drawWindowFace (g, getLocalBounds());
    drawWindowTitle (g, repairUtf8Text (release.name + " " + release.version + " is here"), titleArea, false);

    // Date and size are each added only when present; a size of 0 or less is left out.
    auto subtitle = "YOU HAVE " + currentVersion;
    if (release.date.isNotEmpty())
        subtitle << dot() << "RELEASED " << release.date;
    if (release.size > 0)
        subtitle << dot() << juce::File::descriptionOfSizeInBytes (release.size).toUpperCase();
    drawCaption (g, subtitle, subtitleArea, DeckPalette::muted, 10.0f, juce::Justification::centredLeft);

    auto notes = notesArea;
    const auto lines = shownNotes (release);
    g.setFont (uiFont (14.0f));
    for (int i = 0; i < juce::jmin (6, lines.size()); ++i)
    {
        auto line = cutTop (notes, 20);
        // The bullet column is narrowed to the line's width, so a very narrow panel cannot leave
        // the text a negative width.
        const auto bulletColumn = cutLeft (line, juce::jmin (16, line.getWidth()));
        g.setColour (DeckPalette::accent);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (bulletColumn.toFloat().getCentre()));
        g.setColour (DeckPalette::ink.withAlpha ((juce::uint8) 0xd9));
        g.drawFittedText (repairUtf8Text (lines[i]), line, juce::Justification::centredLeft, 1, 0.8f);
    }

    // State is read once here, so the bar and the status colour agree within one paint.
    const int s = updater.state.load();
    const auto bar = barArea.toFloat();
    const float radius = bar.getHeight() * 0.5f;
    g.setColour (DeckPalette::labelGrey.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (bar, radius);

    float fraction = 0.0f;
    juce::Colour fill = DeckPalette::accent;
    if (s == AppUpdater::downloading)
    {
        const float p = updater.progress.load();
        // A negative progress is drawn as a tenth of the bar rather than as nothing.
        fraction = p < 0.0f ? 0.1f : p;
    }
    else if (s == AppUpdater::checking || s == AppUpdater::reserved)
        fraction = 1.0f;
    else if (s == AppUpdater::ready)
    {
        fraction = 1.0f;
        fill = DeckPalette::green;
    }
    if (fraction > 0.0f && ! bar.isEmpty())
    {
        // The fill is at least as wide as the bar is high, so a small fraction still shows a round
        // cap: on a 548 by 8 bar, 0.1 gives 54.8 pixels but 0.005 gives 8.
        const float w = juce::jmax (bar.getHeight(), juce::jlimit (0.0f, 1.0f, fraction) * bar.getWidth());
        g.setColour (fill);
        // Clamped back to the bar's width for a bar narrower than it is high.
        g.fillRoundedRectangle (bar.withWidth (juce::jmin (w, bar.getWidth())), radius);
    }

    // Up to two lines at 12.5; a longer message (a failure naming a file) is shown whole in
    // smaller lines rather than cut off.
    drawWindowStatus (g, statusText(), statusArea,
                      s == AppUpdater::failed || notice.isNotEmpty() ? DeckPalette::red : DeckPalette::muted,
                      uiFont (12.5f), 9.0f);
}

void UpdatePanel::showNotice (const juce::String& text)
{
    // Empty text clears the notice, and statusText falls back to the updater.
    notice = text;
    repaint();
}

//==============================================================================
void UpdatePanel::refreshButtons()
{
    const int s = updater.state.load();
    const bool busy = updater.isBusy();

    // Idle, busy and ready each have a label; any other state, a failure among them, offers a
    // retry.
    if (s == AppUpdater::idle)
        mainButton.setButtonText (installedCopy ? "INSTALL & RELAUNCH" : "DOWNLOAD");
    else if (busy)
        mainButton.setButtonText ("WORKING" + ellipsis());
    else if (s == AppUpdater::ready)
        mainButton.setButtonText ("RELAUNCH NOW");
    else
        mainButton.setButtonText ("TRY AGAIN");

    // While busy, main and skip are disabled, and LATER becomes CANCEL, which laterClicked routes
    // to updater.cancel.
    mainButton.setEnabled (! busy);
    skipButton.setEnabled (! busy);
    laterButton.setButtonText (busy ? "CANCEL" : "LATER");

    // installPosted keeps repeated calls in the ready state from posting the restart question more
    // than once; mainButtonClicked clears it before a new start.
    if (s == AppUpdater::ready && installedCopy && ! installerStarted && ! installPosted)
    {
        installPosted = true;
        // Posted rather than called, so install runs after this state callback returns; the safe
        // pointer and the state check cover a panel destroyed, or an updater that left ready,
        // meanwhile.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<UpdatePanel> (this)]
        {
            if (safe != nullptr && ! safe->installerStarted && safe->updater.state.load() == AppUpdater::ready)
                safe->install();
        });
    }

    repaint();
}

void UpdatePanel::mainButtonClicked()
{
    showNotice ({});
    const int s = updater.state.load();
    // A failed run is started again the same way as the first.
    if (s == AppUpdater::idle || s == AppUpdater::failed)
    {
        if (installedCopy)
        {
            installPosted = false;
            updater.start (release);
        }
        else
        {
            // Nothing to open it with is said on the status line, at once or when the handler
            // has ended having opened nothing (with its reason).
            const auto what = mainButton.getButtonText();
            // Prefers the release's page over its download url; the exit callback goes through the
            // safe pointer, as it may arrive after the panel is gone.
            const bool started = platform::openWithDefaultHandler (release.page.isNotEmpty() ? release.page : release.url,
                                                                   [safe = juce::Component::SafePointer<UpdatePanel> (this), what] (int exitStatus)
                                                                   {
                                                                       if (safe != nullptr)
                                                                           safe->showNotice (platform::openFailureText (what, exitStatus));
                                                                   });
            if (! started)
                showNotice (platform::openFailureText (what));
        }
    }
    else if (s == AppUpdater::ready && ! updater.isBusy())
    {
        // RELAUNCH NOW goes through the same confirmation as the automatic post.
        install();
    }
}

void UpdatePanel::install()
{
    // Without a confirmRestart callback the restart counts as confirmed.
    if (callbacks.confirmRestart)
    {
        callbacks.confirmRestart ([safe = juce::Component::SafePointer<UpdatePanel> (this)] (bool confirmed)
        {
            if (safe != nullptr)
                safe->finishInstall (confirmed);
        });
    }
    else
    {
        finishInstall (true);
    }
}

void UpdatePanel::finishInstall (bool confirmed)
{
    if (! confirmed)
    {
        // A declined restart keeps the ready download; installPosted is still set, so
        // refreshButtons does not ask again by itself.
        refreshButtons();
        return;
    }

    // The installer runs already (the quit for it was called off, the tape having changed while
    // it was prepared): the program quits for it again, and it is never started a second time.
    if (installerStarted)
    {
        if (callbacks.quit)
            callbacks.quit();
        return;
    }

    // The installer is copied, checked and started away from the message thread; the panel
    // reads WORKING meanwhile, and CANCEL stops it.
    updater.launchInstaller ([safe = juce::Component::SafePointer<UpdatePanel> (this)] (bool started, const juce::String& error)
    {
        if (safe == nullptr)
            return;
        if (started)
        {
            // Once set, the flag keeps a second launch from happening, and the destructor and
            // snoozeForADay leave things alone.
            safe->installerStarted = true;
            if (safe->callbacks.quit)
                safe->callbacks.quit();
            return;
        }
        if (error.isEmpty())   // cancelled
            return;
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Update not installed")
                                          .withMessage (error)
                                          .withButton ("OK"),
                                      [] (int) {});
    });
    refreshButtons();
}

void UpdatePanel::laterClicked()
{
    showNotice ({});
    // While busy this button is CANCEL: it cancels and keeps the window open.
    if (updater.isBusy())
    {
        updater.cancel();
        return;
    }
    // A choice that was not stored would be lost with the window: it stays open and says so.
    if (const auto stored = otupdate::snoozeUntil (release.productId, release.version, juce::Time::currentTimeMillis() + laterMs);
        ! stored)
    {
        showNotice (otupdate::choiceNotKeptMessage (stored, otupdate::getStateFile().getFullPathName()));
        return;
    }
    if (callbacks.close)
        callbacks.close();
}

void UpdatePanel::skipClicked()
{
    showNotice ({});
    // A running download is cancelled before the skip is stored, even when the store then fails.
    updater.cancel();
    if (const auto stored = otupdate::skipVersion (release.productId, release.version); ! stored)
    {
        showNotice (otupdate::choiceNotKeptMessage (stored, otupdate::getStateFile().getFullPathName()));
        return;
    }
    if (callbacks.close)
        callbacks.close();
}

juce::String UpdatePanel::snoozeForADay()
{
    // Once the installer runs, nothing is stored and no line is returned.
    if (installerStarted)
        return {};
    // A close at time t stores t + 86400000 milliseconds, one day later.
    const auto stored = otupdate::snoozeUntil (release.productId, release.version, juce::Time::currentTimeMillis() + dayMs);
    return stored ? juce::String() : otupdate::choiceNotKeptMessage (stored, otupdate::getStateFile().getFullPathName());
}

bool UpdatePanel::keyPressed (const juce::KeyPress& key)
{
    // Escape closes whatever the modifiers; any other key is passed on.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (callbacks.close)
        callbacks.close();
    return true;
}
