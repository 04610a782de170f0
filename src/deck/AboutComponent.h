#pragma once
// The content of the About window: the product's name, version and description, four links,
// the state of the update check with a button to check now or to see the available update,
// and the switch for the daily automatic check. It follows the shared update service.
#include "deck/WordmarkBadge.h"
#include "update/UpdateService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AboutComponent : public juce::Component,
                       public otupdate::Service::Listener
{
public:
    explicit AboutComponent (std::function<void()> onClose);
    ~AboutComponent() override;

    // Recomputes the status line and the update button from the service.
    void refreshUpdateStatus();
    void updateButtonClicked();
    void autoCheckToggleClicked();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void updateCheckFinished() override;

    // The link buttons' addresses, in their order.
    static juce::StringArray linkAddresses();

    // The face of the status line, and the smallest height it shrinks to when a long status
    // wraps in its area.
    static juce::Font statusCaptionFont();
    static constexpr float statusMinHeight = 7.0f;

    std::function<void (const otupdate::Release&)> onShowUpdate;
    // A link that nothing could open (no handler started, or it found no program for the
    // address; the latter may come after this component is gone): the line that says so.
    std::function<void (const juce::String&)> onOpenFailed;
    std::function<void()> onClose;
    WordmarkBadge badge;
    juce::TextButton manualButton { "USER MANUAL" }, websiteButton { "WEBSITE" }, supportButton { "SUPPORT" },
                     tipButton { juce::String::fromUTF8 ("\xe2\x99\xa5 SUPPORT ORVOTECH") };
    juce::TextButton closeButton { "CLOSE" };
    juce::Rectangle<int> titleArea, captionArea, descriptionArea, statusArea;
    std::shared_ptr<otupdate::Service> service;
    juce::TextButton updateButton { "CHECK FOR UPDATES" };
    juce::ToggleButton autoCheckToggle { "CHECK AUTOMATICALLY" };
    juce::String statusText;
    // Said on the status line while the switch's last change could not be stored.
    juce::String choiceNotice;
    bool checkRequested = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
