#pragma once
// Where everything sits on the ten unit faceplates: knobs, rotary switches, button banks,
// switches, lamps, meters and the legends printed beside them. One table serves both the
// pictures (AssetGen.cpp draws the hardware from it) and the program's "controls.json" and
// "meters.json" (written from it), so the live controls always land on the printed ones.
// Coordinates are in the layout space: 1600 wide, cropHeight high.
#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace faceplates
{
    struct Box
    {
        float x = 0, y = 0, w = 0, h = 0;
    };

    struct Knob
    {
        const char* id;
        const char* label;                 // printed under the knob
        float cx, cy, r;
        std::vector<const char*> legends {};  // printed round the scale, spread evenly from a0 to a1
        bool stepped = false;              // a switch: one tick per legend, "positions" in the layout
        std::optional<float> a0 {}, a1 {};       // angles of its own (else the group's 225 / 495)
    };

    struct Button
    {
        float x = 0, y = 0, w = 0, h = 0;      // y, w, h unused when the bank gives them
        const char* label = "";            // printed on the button face
    };

    struct Bank
    {
        const char* id;
        const char* label;                 // printed above the bank
        const char* onColor;
        const char* hotColor;              // null: the last button lights like the others
        const char* activeStyle;
        int rest;                          // the choice the unit starts with: lit in the picture
        std::optional<Box> row {};            // shared y, w, h of every button
        bool writeIndices = false;                 // give every button its "i"
        std::vector<Button> buttons {};
    };

    struct Lamp
    {
        float cx, cy, r;
        const char* onColor;
    };

    struct Switch
    {
        const char* type;                  // "paddle", "rocker+lamp", "bat+lamp", "jewel"
        const char* id;
        const char* label;
        std::optional<Box> rect {};         // the paddle, or the rocker's body
        std::optional<Lamp> lamp {};        // as a "lamp" object
        bool lampOnElement = false;        // the lamp's geometry written on the element itself
    };

    struct Meter
    {
        const char* id;
        const char* kind;                  // "vu" or "bar"
        const char* source;
        Box rect {};
        // vu
        float pivotX = 0, pivotY = 0, needle = 0, a0 = 0, a1 = 0, rest = 0;
        // bar
        float lowDb = 0, highDb = 0;
        bool fromRight = false;
    };

    struct Unit
    {
        const char* key;
        int cropHeight;                    // height of the layout space
        int imageHeight;                   // height of the picture (stretched from the layout space)
        std::vector<Knob> knobs {};
        std::vector<Knob> rotarySwitches {};
        std::optional<Bank> buttonBank {};
        std::vector<Bank> buttonBanks {};
        std::vector<Switch> switches {};
        std::vector<Meter> meters {};
    };

    constexpr float knobA0 = 225.0f, knobA1 = 495.0f;   // the pointer sweeps 270 degrees from 7:30

    const std::vector<Unit>& table();
    const Unit* find (const juce::String& key);

    // The documents the program embeds, as JSON text with CR LF line ends.
    juce::String controlsJson();
    juce::String metersJson();
}
