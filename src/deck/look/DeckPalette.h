#pragma once
#include <juce_graphics/juce_graphics.h>

// The colour constants of the program's own user interface: the deck, its windows, the
// VST BOX drawer, the update panel and the main window background.
struct DeckPalette
{
    static inline const juce::Colour ink        { 0xff100c09 }; // near-black: tooltips, dark text on light surfaces
    static inline const juce::Colour body       { 0xff1e1813 }; // window, alert window and mixer panel background
    static inline const juce::Colour green      { 0xff2fad44 }; // play green
    static inline const juce::Colour muted      { 0xff6a635a }; // key captions, idle lamps, scroll-bar thumbs
    static inline const juce::Colour text       { 0xffedeae6 }; // light text on dark surfaces
    static inline const juce::Colour cream      { 0xffeeeae0 }; // deck canvas; light text of menus and editors
    static inline const juce::Colour meterFace  { 0xfff4efde }; // face of the VU meter
    static inline const juce::Colour paper      { 0xfff5f1ec }; // light panel (reel panel)
    static inline const juce::Colour red        { 0xfff5322e }; // record red
    static inline const juce::Colour outline    { 0xff332c26 }; // outlines, default button fill
    static inline const juce::Colour wood       { 0xff6b3f16 }; // flat wood when the texture is missing
    static inline const juce::Colour accent     { 0xfffb6400 }; // lit states, focus, highlights
    static inline const juce::Colour accentDark { 0xffce4a00 }; // VST chip, switch track, lit hub ring
    static inline const juce::Colour well       { 0xff15110d }; // strips, text boxes, list boxes
    static inline const juce::Colour labelGrey  { 0xffb9b9bd }; // light grey captions on dark surfaces
    static inline const juce::Colour menu       { 0xff26221e }; // pop-up menu background
    static inline const juce::Colour menuEdge   { 0xff3e3a36 }; // edges of pop-up menus, tooltips and bubbles
    static inline const juce::Colour groove     { 0xff100e0c }; // slider and fader groove
    static inline const juce::Colour capLight   { 0xffcbcbce }; // light top of a fader cap, slider thumb
    static inline const juce::Colour scale      { 0xff6e6a66 }; // knob scale ticks, rotary outline
    static inline const juce::Colour onAccent   { 0xff1a1310 }; // dark text on a lit accent segment
};
