#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/look/DeckPalette.h"

// A round indicator lamp. The owner writes colour and on, then repaints.
class Lamp : public juce::Component
{
public:
    Lamp() = default;
    ~Lamp() override = default;

    juce::Colour colour { DeckPalette::muted };
    bool on = false;

    void paint (juce::Graphics&) override;
};
