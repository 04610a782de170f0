/*
 * Shows an update pill only while the shared Service finds a newer release for the pill's product
 * and version, and lays a details card over the whole top-level window. The pill registers as a
 * listener and asks for a check if one is due; refresh() queries the service again after each
 * finished check, toggles visibility and tells the owner through onVisibilityChanged. A click
 * hands the release to onRelease or opens a DetailsPanel that the pill owns through details. The
 * card's close is deferred through the message loop so the pill can delete it. FlatButton draws
 * the card's filled or outlined buttons.
 */
#include "update/UpdatePill.h"

#include "platform/DesktopOpen.h"
#include "update/UpdateState.h"

namespace otupdate
{
    namespace
    {
        juce::Font sized (const juce::Font& font, float height, bool plain = false)
        {
            // Clamps the height to 0.1..10000 so that a zero or negative computed height still
            // gives a usable font; plain drops the style for body text.
            auto f = font.withHeight (juce::jlimit (0.1f, 10000.0f, height));
            return plain ? f.withStyle (juce::Font::plain) : f;
        }
    }

    //==============================================================================
    UpdatePill::UpdatePill (juce::String product, juce::String version, Style s)
        : productId (std::move (product)), currentVersion (std::move (version)), style (std::move (s)),
          service (Service::shared())
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Hidden until refresh finds a release.
        setVisible (false);
        service->addListener (this);
        // Asks for a check if one is due, then shows what the service already knows without
        // waiting for that check to end.
        service->checkIfDue (false);
        refresh();
    }

    UpdatePill::~UpdatePill()
    {
        // The card goes first, while the service is still held; the listener is removed before the
        // shared pointer is dropped, so no check result reaches a dying pill.
        details.reset();
        service->removeListener (this);
        service.reset();
    }

    void UpdatePill::refresh()
    {
        // Visibility before the query, so that onVisibilityChanged fires only when it actually
        // flips.
        const bool wasVisible = isVisible();
        // Found anew each time; an invalid result hides the pill and leaves the old tooltip in
        // place.
        release = service->findUpdate (productId, currentVersion, false);
        const bool valid = release.isValid();
        if (valid)
            setTooltip (release.name + " " + release.version + " is available (you have " + currentVersion
                        + "). Click for details.");
        setVisible (valid);
        repaint();
        if (wasVisible != valid && onVisibilityChanged)
            onVisibilityChanged();
    }

    void UpdatePill::updateCheckFinished()
    {
        refresh();
    }

    juce::String UpdatePill::pillText() const
    {
        // Without a valid release a placeholder version is used, so getIdealWidth still measures a
        // usable width.
        return style.label + " " + (release.isValid() ? release.version : juce::String ("0.0.0"));
    }

    int UpdatePill::getIdealWidth() const
    {
        // Measured at a fixed height of 18.6 whatever the style's own font height is, plus 30
        // pixels of padding.
        return juce::roundToInt (juce::GlyphArrangement::getStringWidth (style.font.withHeight (18.6f), pillText())) + 30;
    }

    // Repaints on hover so that paint can brighten the fill.
    void UpdatePill::mouseEnter (const juce::MouseEvent&) { repaint(); }
    void UpdatePill::mouseExit (const juce::MouseEvent&)  { repaint(); }

    void UpdatePill::mouseUp (const juce::MouseEvent& e)
    {
        const auto p = e.getPosition();
        // Opens only when the button is released inside the pill, so a press dragged out of it
        // does nothing.
        if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight())
            openDetails();
    }

    void UpdatePill::paint (juce::Graphics& g)
    {
        if (! release.isValid())
            return;

        // One pixel smaller and offset by half a pixel so the rounded edge lies on pixel centres;
        // the clamps keep the sizes non-negative.
        const float w = (float) juce::jmax (0, getWidth() - 1), h = (float) juce::jmax (0, getHeight() - 1);
        g.setColour (isMouseOver() ? style.pillColour.brighter (0.15f) : style.pillColour);
        // The corner is capped at half the height, so a large radius gives half-circle ends.
        g.fillRoundedRectangle (0.5f, 0.5f, w, h, juce::jmin (h / 2.0f, style.cornerRadius));

        g.setColour (style.pillTextColour);
        // Text is 62% of the pill's height but never taller than the style's font: a 24 pixel pill
        // has h = 23, giving min(14.26, 12) = 12 with the default font.
        g.setFont (sized (style.font, juce::jmin (0.62f * h, style.font.getHeight())));
        // Four pixels of margin on each side; the text may squeeze to 70% of its width before it
        // is truncated.
        g.drawFittedText (style.label + " " + release.version, 4, 0, juce::jmax (0, getWidth() - 8), getHeight(),
                          juce::Justification::centred, 1, 0.7f);
    }

    void UpdatePill::openDetails()
    {
        if (! release.isValid())
            return;
        // An onRelease set by the owner replaces the card entirely.
        if (onRelease)
        {
            onRelease (release);
            return;
        }
        openCard();
    }

    void UpdatePill::showInCard (const juce::String& line)
    {
        // A card that has closed, or was never opened, is opened first; when that fails (no valid
        // release or no parent) the line is dropped.
        if (details == nullptr || ! details->isVisible())
            openCard();
        if (details != nullptr)
        {
            details->message = line;
            details->repaint();
        }
    }

    void UpdatePill::openCard()
    {
        if (! release.isValid())
            return;
        // Climbs to the topmost parent so that the card covers the whole window, not just the
        // pill's container.
        auto* top = getParentComponent();
        if (top == nullptr)
            return;
        while (top->getParentComponent() != nullptr)
            top = top->getParentComponent();

        juce::Component::SafePointer<UpdatePill> safe (this);
        // Any earlier card is removed before the new one is made, so each pill has at most one.
        details.reset();
        // The close callback, run later from the message loop, frees the card; the skip callback
        // refreshes so that the pill hides after a skip.
        details = showDetailsPanel (*top, release, currentVersion, style,
                                    // only a card that has closed: one opened again meanwhile stays
                                    [safe] { if (safe != nullptr && safe->details != nullptr && ! safe->details->isVisible()) safe->details.reset(); },
                                    [safe] { if (safe != nullptr) safe->refresh(); });
        // The DOWNLOAD click copies this function into its handler's callback, so a failure can
        // still be reported after that card has gone.
        if (details != nullptr)
            details->onOpenFailed = [safe] (const juce::String& line) { if (safe != nullptr) safe->showInCard (line); };
    }

    //==============================================================================
    FlatButton::FlatButton (const juce::String& text, juce::Colour f, juce::Colour t, juce::Font fnt, float radius)
        : juce::Button (text), fill (f), textColour (t), font (std::move (fnt)), cornerRadius (radius)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    FlatButton::~FlatButton() = default;

    void FlatButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        // Pressed darkens and hover brightens; pressed wins when both hold.
        auto f = fill;
        if (down)
            f = f.darker (0.2f);
        else if (highlighted)
            f = f.brighter (0.12f);

        const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1));
        // A fully transparent fill, as for skip and close, draws a thin outline in the text colour
        // instead, stronger on hover.
        if (f.getAlpha() == 0)
        {
            g.setColour (textColour.withAlpha (highlighted ? 0.55f : 0.3f));
            g.drawRoundedRectangle (area, cornerRadius, 1.0f);
        }
        else
        {
            g.setColour (f);
            g.fillRoundedRectangle (area, cornerRadius);
        }

        g.setColour (textColour);
        g.setFont (font);
        // Six pixels of margin on each side; the text may shrink to 80% of its width before it is
        // truncated.
        g.drawFittedText (getButtonText(), 6, 0, juce::jmax (0, getWidth() - 12), getHeight(),
                          juce::Justification::centred, 1, 0.8f);
    }

    //==============================================================================
    DetailsPanel::DetailsPanel (const Release& r, const juce::String& currentVersion, const UpdatePill::Style& s,
                                std::function<void()> closed, std::function<void()> skipped)
        : release (r), style (s), onClose (std::move (closed)), onSkipped (std::move (skipped)),
          downloadButton ("DOWNLOAD " + r.version, s.accentColour, s.pillTextColour, s.font, s.cornerRadius),
          skipButton ("SKIP THIS VERSION", juce::Colours::transparentBlack, s.mutedColour, s.font, s.cornerRadius),
          closeButton (juce::String::fromUTF8 ("\xc3\x97"), juce::Colours::transparentBlack, s.mutedColour, s.font, s.cornerRadius)
    {
        // Title, subtitle and notes are built once here; message later takes the subtitle's place.
        title = release.name + " " + release.version + " is available";
        subtitle = "You have " + currentVersion;
        if (release.date.isNotEmpty())
            subtitle << juce::String::fromUTF8 ("  \xc2\xb7  released ") << release.date;
        notes = release.notes.isEmpty() ? juce::StringArray { "Fixes and improvements." } : release.notes;

        closeButton.setTooltip ("Close");
        addAndMakeVisible (downloadButton);
        addChildComponent (skipButton);
        // A critical release offers no skip; resized then gives DOWNLOAD the card's full width.
        skipButton.setVisible (! release.critical);
        addAndMakeVisible (closeButton);

        downloadButton.onClick = [this]
        {
            const auto what = downloadButton.getButtonText();
            // Opens release.url; the exit callback captures a copy of onOpenFailed rather than
            // this, since the card closes right after a successful start and may be gone when the
            // handler ends.
            const bool started = platform::openWithDefaultHandler (release.url, [report = onOpenFailed, what] (int exitStatus)
            {
                if (report)
                    report (platform::openFailureText (what, exitStatus));
            });
            // No handler could be started: the card stays open with the failure in the subtitle's
            // place.
            if (! started)
            {
                message = platform::openFailureText (what);
                repaint();
                return;
            }
            close();
        };
        skipButton.onClick = [this]
        {
            if (const auto stored = skipVersion (release.productId, release.version); ! stored)
            {
                message = choiceNotKeptMessage (stored, getStateFile().getFileName());
                repaint();
                return;
            }
            // Tells the pill first, then closes.
            if (onSkipped)
                onSkipped();
            close();
        };
        closeButton.onClick = [this] { close(); };

        setWantsKeyboardFocus (true);
    }

    DetailsPanel::~DetailsPanel() = default;

    void DetailsPanel::close()
    {
        // Hidden at once so that the pill's close callback, which frees only a hidden card, can
        // tell this card has closed; onClose is copied into the posted call because the card may
        // be destroyed before it runs.
        setVisible (false);
        juce::MessageManager::callAsync ([closed = onClose] { if (closed) closed(); });
    }

    void DetailsPanel::resized()
    {
        // Fits as many 16 pixel note rows as remain after 138 pixels of fixed content, between 1
        // and 6, but no more than there are notes: a 300 pixel window gives (300 - 138) / 16 = 10,
        // limited to 6, then to 3 for three notes.
        visibleNotes = juce::jmin (juce::jlimit (1, 6, (getHeight() - 138) / 16), notes.size());

        // At most 340 pixels wide, and as tall as its rows need (118 plus 16 per note), both kept
        // 10 pixels inside the window on each side; the card is centred.
        const int cw = juce::jmin (getWidth() - 20, 340);
        const int ch = juce::jmin (getHeight() - 20, visibleNotes * 16 + 118);
        card = { getWidth() / 2 - cw / 2, getHeight() / 2 - ch / 2, cw, ch };

        closeButton.setBounds (card.getX() + cw - 30, card.getY() + 6, 24, 20);

        const int x = card.getX() + 14;
        const int w = juce::jmax (0, cw - 28);
        const int inner = juce::jmax (0, ch - 20);
        // Buttons sit at the bottom inside the card's 10 pixel padding, at most 26 pixels high.
        const int bh = juce::jmin (inner, 26);
        const int by = card.getY() + inner - bh + 10;

        // With skip shown, DOWNLOAD takes half the width, up to 160: w = 312 gives 156, a gap of 8
        // and 148 for skip.
        const int dw = skipButton.isVisible() ? juce::jmin (w, juce::jmin (w / 2, 160)) : w;
        downloadButton.setBounds (x, by, dw, bh);
        const int gap = juce::jmin (w - dw, 8);
        skipButton.setBounds (x + dw + gap, by, w - dw - gap, bh);
    }

    void DetailsPanel::paint (juce::Graphics& g)
    {
        // Dims the whole window behind the card.
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 115));

        const auto c = card.toFloat();
        const float q = style.cornerRadius;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
        // A shadow shifted down and widened, then the card, then a 4 pixel accent strip on its
        // left edge.
        g.fillRoundedRectangle (c.getX() - 2.0f, c.getY() + 1.0f, c.getWidth() + 4.0f, c.getHeight() + 4.0f, q + 4.0f);
        g.setColour (style.cardColour);
        g.fillRoundedRectangle (c, q + 2.0f);
        g.setColour (style.accentColour);
        g.fillRoundedRectangle (c.getX(), c.getY(), 4.0f, c.getHeight(), 2.0f);

        const int x = card.getX() + 14;
        const int w = juce::jmax (0, card.getWidth() - 28);
        // u tracks the height still free in the card; each row takes at most what is left, so a
        // short card squeezes rows down to zero instead of overflowing.
        int u = juce::jmax (0, card.getHeight() - 20);
        int y = card.getY() + 10;

        const int a = juce::jmin (u, 20);
        g.setColour (style.titleColour);
        g.setFont (sized (style.font, 13.5f));
        // The title's width leaves 22 pixels for the close button.
        g.drawFittedText (title, x, y, juce::jmax (0, w - 22), a, juce::Justification::centredLeft, 1, 0.7f);
        y += a;
        u -= a;

        const int b = juce::jmin (u, 16);
        g.setColour (message.isNotEmpty() ? style.accentColour : style.mutedColour);
        g.setFont (sized (style.font, 10.0f, true));
        g.drawFittedText (message.isNotEmpty() ? message : subtitle, x, y, w, b, juce::Justification::centredLeft, 1, 0.8f);
        y += b;
        u -= b;
        const int gap = juce::jmin (u, 10);
        y += gap;
        u -= gap;

        if (visibleNotes >= 1)
        {
            g.setFont (sized (style.font, 11.0f, true));
            // A bullet column of up to 10 pixels, with a 4 pixel dot centred in each row.
            const int k = juce::jmin (w, 10);
            for (int i = 0; i < visibleNotes; ++i)
            {
                const int r = juce::jmin (u, 16);
                g.setColour (style.accentColour);
                g.fillEllipse ((float) x + (float) k / 2.0f - 2.0f, (float) y + (float) r / 2.0f - 2.0f, 4.0f, 4.0f);
                g.setColour (style.titleColour.withAlpha ((juce::uint8) 230));
                g.drawFittedText (notes[i], x + k, y, w - k, r, juce::Justification::centredLeft, 1, 0.7f);
                y += r;
                u -= r;
            }
        }
    }

    bool DetailsPanel::keyPressed (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        // Only a bare Escape closes; with any modifier held, the key is passed on.
        if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
            && ! mods.isCommandDown() && ! mods.isAltDown())
        {
            close();
            return true;
        }
        return false;
    }

    void DetailsPanel::mouseDown (const juce::MouseEvent& e)
    {
        // A click on the dimmed backdrop closes the card; clicks anywhere inside the card, padding
        // included, do not.
        if (! card.contains (e.getPosition()))
            close();
    }

    //==============================================================================
    std::unique_ptr<DetailsPanel> showDetailsPanel (juce::Component& topLevel, const Release& release,
                                                    const juce::String& currentVersion, const UpdatePill::Style& style,
                                                    std::function<void()> onClose, std::function<void()> onSkipped)
    {
        // No card for an invalid release; callers check for null.
        if (! release.isValid())
            return nullptr;

        auto panel = std::make_unique<DetailsPanel> (release, currentVersion, style, std::move (onClose), std::move (onSkipped));
        topLevel.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, topLevel.getWidth(), topLevel.getHeight());
        // Passing true also gives the card the keyboard focus, so Escape reaches keyPressed.
        panel->toFront (true);
        return panel;
    }
}
