#include "engine/AudioFormats.h"
#include "engine/Mpg123AudioFormat.h"

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();   // built without JUCE's own MP3 decoder
    formats.registerFormat (new Mpg123AudioFormat(), false);
}
