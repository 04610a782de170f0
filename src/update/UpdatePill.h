#pragma once
#include "update/UpdateService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace otupdate
{
    class DetailsPanel;

    // The small rounded button that shows only while the update service knows a newer release
    // of the product that the user has not skipped (a critical one even when skipped; snoozing
    // does not hide it). Its text is the style's label and the new version. A click hands the
    // release to onRelease when that is set, else lays the details card over the whole window.
    // It listens to the shared service and asks it again after every finished check.
    // Message thread only.
    class UpdatePill : public juce::Component,
                       public juce::SettableTooltipClient,
                       public Service::Listener
    {
    public:
        struct Style
        {
            juce::Colour pillColour, pillTextColour, cardColour, titleColour, mutedColour, accentColour;
            juce::Font font { juce::FontOptions (12.0f) };
            float cornerRadius = 6.0f;
            juce::String label;
        };

        UpdatePill (juce::String productId, juce::String currentVersion, Style style);
        ~UpdatePill() override;

        // Asks the service; shows the pill exactly while it found a release.
        void refresh();
        // The width the owner should give the pill.
        int getIdealWidth() const;
        // The click action.
        void openDetails();
        // Shows a failure in the card, opening the card again when it has closed (DOWNLOAD
        // closes it before the handler is heard of); nothing without a valid release or a parent.
        void showInCard (const juce::String& line);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void updateCheckFinished() override;

        // The text the pill shows.
        juce::String pillText() const;

        std::function<void (const Release&)> onRelease;
        std::function<void()> onVisibilityChanged;
        juce::String productId;
        juce::String currentVersion;
        Style style;
        Release release;
        std::shared_ptr<Service> service;
        std::unique_ptr<DetailsPanel> details;

    private:
        void openCard();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePill)
    };

    // A flat rounded button of the card: filled, or outlined when its fill is transparent.
    class FlatButton : public juce::Button
    {
    public:
        FlatButton (const juce::String& text, juce::Colour fill, juce::Colour textColour, juce::Font font, float cornerRadius);
        ~FlatButton() override;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::Colour fill, textColour;
        juce::Font font;
        float cornerRadius;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButton)
    };

    // The details card: a dimmed backdrop over the whole window with a card holding the
    // release's name and version, the running version, the notes and DOWNLOAD, SKIP THIS
    // VERSION and close. Escape or a click outside the card closes it. A skip that cannot be
    // stored, or a DOWNLOAD that no handler could be started for, leaves the card open and says
    // so where the running version stands; a handler that later ends having opened nothing is
    // reported through onOpenFailed.
    class DetailsPanel : public juce::Component
    {
    public:
        DetailsPanel (const Release& release, const juce::String& currentVersion, const UpdatePill::Style& style,
                      std::function<void()> onClose, std::function<void()> onSkipped);
        ~DetailsPanel() override;

        // Hides the card at once, then calls onClose from the message loop (it may delete it).
        void close();

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        Release release;
        UpdatePill::Style style;
        std::function<void()> onClose, onSkipped;
        std::function<void (const juce::String& line)> onOpenFailed;
        juce::String title, subtitle;
        // A failure shown in the subtitle's place, in the accent colour (empty: none).
        juce::String message;
        juce::StringArray notes;
        int visibleNotes = 0;
        juce::Rectangle<int> card;
        FlatButton downloadButton, skipButton, closeButton;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailsPanel)
    };

    // Lays a card for the release over the top-level component (its whole area, in front, with
    // the keyboard focus); null for a release that is not valid.
    std::unique_ptr<DetailsPanel> showDetailsPanel (juce::Component& topLevel, const Release& release,
                                                    const juce::String& currentVersion, const UpdatePill::Style& style,
                                                    std::function<void()> onClose, std::function<void()> onSkipped);
}
