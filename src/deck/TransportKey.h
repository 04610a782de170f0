#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The kind of picture a TransportKey draws.
enum class GlyphKind { record, play, rewind, fastForward, stop, add, share, open, text };

// Classifies a key by its glyph (one or two characters) and, failing that, by its label.
GlyphKind glyphKindFor (const juce::String& glyph, const juce::String& label);

// Draws the picture of the key's kind centred on the point, at size c, in the colour.
void drawTransportGlyph (juce::Graphics&, const juce::String& glyph, const juce::String& label,
                         juce::Point<float> centre, float size, juce::Colour);

// A square light key with a drawn glyph and a caption strip below it.
class TransportKey : public juce::Button
{
public:
    TransportKey (const juce::String& glyph, const juce::String& label, juce::Colour colour);
    ~TransportKey() override = default;

    juce::String glyph;
    juce::String label;
    juce::Colour colour;
    bool lit = false;   // written by the owner (PLAY and REC follow the transport)

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportKey)
};
