#include "engine/AudioFormats.h"

#include "engine/AiffFileFormat.h"
#include "engine/Mpg123AudioFormat.h"
#include "engine/WavFileFormat.h"

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // JUCE's basic formats, in their order, with our own WAV and AIFF readers in place of JUCE's
    // (built without JUCE's own MP3 decoder)
    formats.registerFormat (new WavFileFormat(), true);
    formats.registerFormat (new AiffFileFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}
