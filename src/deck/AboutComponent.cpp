/*
 * Builds the About window's content and keeps its update status in step with the shared update
 * service. The constructor styles the buttons and connects each link to the desktop's default
 * handler. It also registers as the service's listener, and the destructor removes that
 * registration. refreshUpdateStatus derives the status line and the update button from the
 * service, and it runs again after each click and each finished check. resized cuts rows from one
 * inner rectangle from the top down and stores the areas that paint then draws into.
 */
#include "deck/AboutComponent.h"

#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "platform/DesktopOpen.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

namespace
{
    // Both web addresses are built on the update site's root, so they follow wherever that root
    // points.
    juce::String manualUrl()  { return juce::String (otupdate::makerSiteRoot) + "/orvo-tape/manual/"; }
    juce::String productUrl() { return juce::String (otupdate::makerSiteRoot) + "/orvo-tape/desktop/"; }
    juce::String supportUrl()
    {
        // The subject is already percent-encoded (spaces as %20, the ampersand as %26), so the
        // address reaches the mail handler unchanged.
        return "mailto:" + juce::String (otupdate::supportMailbox) + "?subject=ORVO%20TAPE%20for%20Mac%20%26%20PC";
    }
}

juce::StringArray AboutComponent::linkAddresses()
{
    // The order must match the link buttons and the tooltips in the constructor: entry i belongs
    // to button i there.
    return { manualUrl(), productUrl(), supportUrl(), otupdate::tipPageUrl };
}

AboutComponent::AboutComponent (std::function<void()> closeAction)
    : onClose (std::move (closeAction)), service (otupdate::Service::shared())
{
    styleWindowButton (updateButton, DeckPalette::ink, juce::Colours::white);
    updateButton.onClick = [this] { updateButtonClicked(); };
    addAndMakeVisible (updateButton);

    // The switch starts from the stored setting without a notification, so autoCheckToggleClicked
    // does not run during construction.
    autoCheckToggle.setToggleState (otupdate::isAutoCheckEnabled(), juce::dontSendNotification);
    autoCheckToggle.setTooltip ("Look for a new VAZI DODU (and new Orvotech plug-ins) once a day. "
                                "Nothing is sent but a request for the version list.");
    autoCheckToggle.onClick = [this] { autoCheckToggleClicked(); };
    autoCheckToggle.setColour (juce::ToggleButton::textColourId, DeckPalette::muted);   // on the cream face
    // The switch never takes keyboard focus, so clicking it does not pull focus away from this
    // component, whose keyPressed handles Escape.
    autoCheckToggle.setWantsKeyboardFocus (false);
    autoCheckToggle.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (autoCheckToggle);

    // Matched by removeListener in the destructor, since the shared service can outlive this
    // window.
    service->addListener (this);
    addAndMakeVisible (badge);

    const auto addresses = linkAddresses();
    // The website's tooltip is the product address with its scheme cut off.
    const juce::StringArray tooltips {
        "Open the user manual in your browser",
        productUrl().fromFirstOccurrenceOf ("://", false, false),
        "Email " + juce::String (otupdate::supportMailbox),
        juce::String::fromUTF8 ("Leave a tip \xe2\x80\x94 it keeps the tape rolling")
    };
    juce::TextButton* links[] = { &manualButton, &websiteButton, &supportButton, &tipButton };
    // The count of four ties together the links array, the addresses and the tooltips.
    for (int i = 0; i < 4; ++i)
    {
        // Only the last key (tip) gets the accent colour.
        styleWindowButton (*links[i], i == 3 ? DeckPalette::accent : DeckPalette::ink, juce::Colours::white);
        links[i]->setTooltip (tooltips[i]);
        // The address goes to the desktop's handler as one argument; a handler that cannot be
        // started, or that ends having opened nothing, is reported through onOpenFailed
        // (the deck's, so the line comes even when this window has closed by then).
        links[i]->onClick = [this, address = addresses[i],
                             name = links[i]->getButtonText().fromLastOccurrenceOf (juce::String::fromUTF8 ("\xe2\x99\xa5 "), false, false)]
        {
            // The callback is copied into the lambda so the exit-status handler never touches
            // this, which may be destroyed before the handler ends.
            const auto report = onOpenFailed;
            const bool started = platform::openWithDefaultHandler (address, [report, name] (int exitStatus)
            {
                if (report)
                    report (platform::openFailureText (name, exitStatus));
            });
            // If the handler could not be started, the exit callback never comes, so the failure
            // is reported here without an exit status.
            if (! started && report)
                report (platform::openFailureText (name));
        };
        addAndMakeVisible (*links[i]);
    }

    styleWindowButton (closeButton, DeckPalette::labelGrey, DeckPalette::ink);
    closeButton.onClick = [this] { if (onClose) onClose(); };
    addAndMakeVisible (closeButton);

    // Without keyboard focus, keyPressed would never see Escape.
    setWantsKeyboardFocus (true);
    refreshUpdateStatus();
    setSize (600, 344);
}

AboutComponent::~AboutComponent()
{
    service->removeListener (this);
}

void AboutComponent::autoCheckToggleClicked()
{
    // A setting that cannot be stored is not shown as changed: the switch goes back and the
    // status line says why, until a later click stores it.
    const bool wanted = autoCheckToggle.getToggleState();
    // When the setting is not stored, the same result and the state file's name build the notice
    // shown on the status line.
    if (const auto stored = otupdate::setAutoCheckEnabled (wanted))
        choiceNotice.clear();
    else
    {
        // The switch is set back without a notification, so this method is not entered again.
        autoCheckToggle.setToggleState (! wanted, juce::dontSendNotification);
        choiceNotice = otupdate::choiceNotKeptMessage (stored, otupdate::getStateFile().getFileName());
    }
    refreshUpdateStatus();
}

void AboutComponent::updateButtonClicked()
{
    // If an update is already known and someone shows it, the click opens it instead of starting
    // another check.
    const auto release = service->findUpdate (otupdate::desktopProductId, otupdate::runningVersion, true);
    if (release.isValid() && onShowUpdate)
    {
        onShowUpdate (release);
        return;
    }
    // checkRequested lets a fetch error appear on the status line, but only after the user asked
    // for a check.
    checkRequested = true;
    choiceNotice.clear();
    service->loadCachedFeed();
    // A check already running is not started twice.
    if (! service->isChecking())
        service->startCheck();
    refreshUpdateStatus();
}

void AboutComponent::refreshUpdateStatus()
{
    const auto release = service->findUpdate (otupdate::desktopProductId, otupdate::runningVersion, true);
    const bool checking = service->isChecking();
    const auto error = service->getLastError();
    const auto fetched = service->getLastFetchTime();

    // The choices go in priority order: notice, checking, update available, error, never fetched,
    // up to date. For example, with a fetch time above 0, no release, no error and no check
    // running, the line says up to date with the fetch's date and time (12-hour, no seconds).
    if (choiceNotice.isNotEmpty())
        statusText = choiceNotice;
    else if (checking)
        statusText = juce::String::fromUTF8 ("CHECKING FOR UPDATES\xe2\x80\xa6");
    else if (release.isValid())
        statusText = "VAZI DODU " + release.version + " IS AVAILABLE";
    else if (checkRequested && error.isNotEmpty())
        statusText = error.toUpperCase();
    else if (fetched <= 0)
        statusText = "NOT CHECKED YET";
    else
        statusText = juce::String::fromUTF8 ("UP TO DATE  \xc2\xb7  CHECKED ")
                   + juce::Time (fetched).toString (true, true, false, false).toUpperCase();

    if (release.isValid())
    {
        updateButton.setButtonText ("SEE UPDATE " + release.version);
        updateButton.setColour (juce::TextButton::buttonColourId, DeckPalette::accent);
    }
    else
    {
        updateButton.setButtonText ("CHECK FOR UPDATES");
        updateButton.setColour (juce::TextButton::buttonColourId, DeckPalette::ink);
    }
    // The button is disabled while a check runs, so there is no second click during a check.
    updateButton.setEnabled (! checking);
    repaint();
}

void AboutComponent::updateCheckFinished()
{
    refreshUpdateStatus();
}

bool AboutComponent::keyPressed (const juce::KeyPress& key)
{
    // Keys other than Escape return false so they pass on to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void AboutComponent::resized()
{
    // The margins are 26 px at the sides and 20 px at the top and bottom, clamped at zero. At
    // 600×344 the inner area is 548×304, and the rows below take 300 of its height.
    auto inner = juce::Rectangle<int> (26, 20, juce::jmax (0, getWidth() - 52), juce::jmax (0, getHeight() - 40));

    auto top = cutTop (inner, 40);
    // The badge is 36 px tall, centred in the 40 px band and at most 150 px wide; the title starts
    // 14 px after it.
    badge.setBounds (top.getX(), top.getCentreY() - 18, juce::jmin (150, top.getWidth()), 36);
    cutLeft (top, 150 + 14);
    titleArea = top;

    cutTop (inner, 8);
    captionArea = cutTop (inner, 16);
    cutTop (inner, 6);
    descriptionArea = cutTop (inner, 40);
    cutTop (inner, 60);

    auto links = cutTop (inner, 34);
    // The four keys share the width less three 8 px gaps: (548 − 24) / 4 = 131 px each.
    const int linkW = (inner.getWidth() - 24) / 4;
    for (auto* b : { &manualButton, &websiteButton, &supportButton, &tipButton })
    {
        b->setBounds (cutLeft (links, linkW));
        cutLeft (links, 8);
    }

    cutTop (inner, 14);
    auto row = cutTop (inner, 34);
    // Cut from the right: 180 button, 10 gap, 190 switch, 8 gap; at 548 px the status keeps 548 −
    // 388 = 160 px.
    updateButton.setBounds (cutRight (row, 180));
    cutRight (row, 10);
    const auto toggleSlot = cutRight (row, 190);
    // The switch is at most 24 px tall and centred in its slot.
    autoCheckToggle.setBounds (toggleSlot.withSizeKeepingCentre (toggleSlot.getWidth(), juce::jmin (24, toggleSlot.getHeight())));
    cutRight (row, 8);
    statusArea = row;

    cutTop (inner, 14);
    auto closeRow = cutTop (inner, 34);
    closeButton.setBounds (cutRight (closeRow, 120));
}

void AboutComponent::paint (juce::Graphics& g)
{
    drawWindowFace (g, getLocalBounds());
    drawWindowTitle (g, "VAZI DODU for Mac & PC", titleArea, true);

    drawCaption (g, "VERSION " + juce::String (otupdate::runningVersion), captionArea, DeckPalette::muted, 10.0f,
                 juce::Justification::centredLeft);

    g.setColour (DeckPalette::muted);
    g.setFont (uiFont (13.5f));
    g.drawFittedText (juce::String::fromUTF8 ("The four-track tape machine \xe2\x80\x94 same deck as the phone app, plus a VST BOX."),
                      descriptionArea, juce::Justification::centredLeft, 2, 1.0f);

    // The status shares its row with the switch and the update button: a line too long for its
    // 160 pixels (a date, an error) wraps in the caption's own face, smaller when it must, and
    // is shown whole, never cut off.
    const auto captionFont = statusCaptionFont();
    // The measuring font is 9.5 pt, the same size as the one-line caption below, so a text that
    // measures as fitting is drawn on one line.
    if (juce::GlyphArrangement::getStringWidth (captionFont, statusText) <= (float) statusArea.getWidth())
    {
        drawCaption (g, statusText, statusArea, DeckPalette::muted, 9.5f, juce::Justification::centredLeft);
    }
    else
    {
        drawWindowStatus (g, statusText, statusArea, DeckPalette::muted, captionFont, statusMinHeight);
    }
}

juce::Font AboutComponent::statusCaptionFont()
{
    // Measuring in paint depends on this font; a change here changes when the status wraps.
    return juce::Font (juce::FontOptions (9.5f, juce::Font::bold).withKerningFactor (0.12f));
}
