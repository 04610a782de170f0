#include "platform/SpecialFolders.h"

namespace platform
{
    juce::File userAppDataFolder()
    {
        auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
        if (base == juce::File())
            base = homeFolder().getChildFile (".config");
        return base;
    }

    juce::File appDataFolder()
    {
        return userAppDataFolder().getChildFile ("VAZI DODU");
    }

    juce::File musicFolder()
    {
        auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        if (music == juce::File())
            music = homeFolder().getChildFile ("Music");
        return music;
    }

    juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
}
