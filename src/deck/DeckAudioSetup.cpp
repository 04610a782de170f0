// The audio device choices of the deck: the AUDIO SETUP window around JUCE's device selector,
// delay compensation on or off, the buffer size, and their settings.
#include "app/services/Settings.h"
#include "deck/DeckFormats.h"
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/look/SmallWindow.h"
#include "deck/DeckParts.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    // The program's look with dark captions: the selector's labels stand on the window's cream
    // background, where the program's light label text would not show.
    struct SetupLookAndFeel : OrvoLookAndFeel
    {
        SetupLookAndFeel() { setColour (juce::Label::textColourId, DeckPalette::ink); }
    };

    // The close button and Escape run onClose (SmallWindow).
    class SetupWindow : public SmallWindow
    {
    public:
        SetupWindow() : SmallWindow ("AUDIO SETUP", DeckPalette::cream, juce::DocumentWindow::closeButton) {}

        // The selector goes before the look it uses.
        ~SetupWindow() override { clearContentComponent(); }

        SetupLookAndFeel look;
    };

    // Saves the user settings file now when it has changes waiting.
    void saveSettingsNow (Settings& settings)
    {
        settings.saveIfNeeded();
    }
}

void DeckComponent::showSetup()
{
    if (impl->setupWindow != nullptr)
    {
        impl->setupWindow->toFront (true);
        return;
    }
    // The device's types reach the manager, which SETUP shows, once the device is made.
    if (engine.isOpeningDevice())
    {
        saveBar->showMessage (impl->noDeviceLine ("SETUP opens"), true, false);
        return;
    }

    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager, 0, 16, 2, 2,
                                                                          false, false, false, true);
    selector->setSize (520, 440);

    auto window = std::make_unique<SetupWindow>();
    selector->setLookAndFeel (&window->look);
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (selector.release(), true);
    window->setResizable (false, false);
    window->centreAroundComponent (this, window->getWidth(), window->getHeight());

    window->onClose = [safe = juce::Component::SafePointer<DeckComponent> (this)]
    {
        if (safe == nullptr)
            return;
        auto& deck = *safe;
        if (auto* file = deck.settings.getUserSettings())
        {
            if (auto state = deck.engine.createDeviceStateXml())   // the device that runs, as the engine stores it
                file->setValue ("audioDevice", state.get());
            else
                file->removeValue ("audioDevice");
        }
        saveSettingsNow (deck.settings);
        deck.header->setInputText (formatInputLabel (deck.engine));
        deck.masterColumn->refreshBufferChip();
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->impl->setupWindow.reset();
        });
    };

    window->setVisible (true);
    window->toFront (true);
    impl->setupWindow = std::move (window);
}

void DeckComponent::Impl::saveAudioSettings()
{
    auto& engine = owner.engine;
    if (auto* file = owner.settings.getUserSettings())
    {
        file->setValue ("pdc", engine.pdcEnabled.load());
        if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr && device->getCurrentBufferSizeSamples() > 0)
            file->setValue ("bufferSize", device->getCurrentBufferSizeSamples());
    }
    saveSettingsNow (owner.settings);
}

void DeckComponent::Impl::applyStoredBufferSize()
{
    auto& engine = owner.engine;
    if (storedBufferSizeApplied || engine.isOpeningDevice())
        return;
    storedBufferSizeApplied = true;
    const int wantedBuffer = owner.settings.getBufferSize();
    if (wantedBuffer > 0 && wantedBuffer != engine.getBufferSize()
        && engine.getAvailableBufferSizes().contains (wantedBuffer))
        engine.setBufferSize (wantedBuffer);
}

juce::String DeckComponent::Impl::noDeviceLine (const juce::String& whatWaits) const
{
    if (owner.engine.isOpeningDevice())
        return "The audio device is still being opened" + dash + whatWaits + " once it is ready.";
    return "No audio device" + dash + "open SETUP to choose one.";
}

void DeckComponent::Impl::togglePdc (bool on)
{
    auto& engine = owner.engine;
    engine.pdcEnabled = on;
    engine.updateDelayCompensation();

    const int slowest = engine.trackLatency;
    const auto offText = "PDC off" + dash + "tracks play as their VST BOX delivers them";
    if (on)
        owner.saveBar->showMessage (slowest > 0 ? "PDC on" + dash + "tracks aligned to the slowest VST BOX ("
                                                      + formatLatency (slowest, engine.sampleRate) + ")"
                                                : juce::String ("PDC on"),
                                    false, false);
    else
        owner.saveBar->showMessage (offText, slowest > 0, false);
    saveAudioSettings();   // after the line: one saying the setting was not kept stays
}

void DeckComponent::Impl::cycleBufferSize()
{
    auto& engine = owner.engine;
    const auto sizes = engine.getAvailableBufferSizes();
    if (sizes.isEmpty())
    {
        owner.saveBar->showMessage (noDeviceLine ("BUFFER works"), true, false);
        return;
    }
    if (engine.transport.load() == TapeEngine::recording)
    {
        owner.saveBar->showMessage ("Stop the take before changing the buffer size", true, false);
        return;
    }

    const int current = engine.getBufferSize();
    int c = -1;
    for (int i = 0; i < sizes.size(); ++i)
        if (sizes[i] == current)
            c = i;
    const int next = sizes[(c + 1) % sizes.size()];

    const auto result = engine.setBufferSize (next);
    if (result.isNotEmpty())
    {
        owner.saveBar->showMessage (result, true, false);
        return;
    }

    owner.masterColumn->refreshBufferChip();
    owner.header->setInputText (formatInputLabel (engine));
    auto text = "Buffer " + juce::String (engine.getBufferSize()) + " samples";
    const auto latency = engine.getLatencyText();
    if (latency.isNotEmpty())
        text << juce::String::fromUTF8 (" \xc2\xb7 round trip ") << latency;
    owner.saveBar->showMessage (text, false, false);
    saveAudioSettings();   // after the line: one saying the setting was not kept stays
}
