#pragma once
#include <juce_core/juce_core.h>

// The per-user folders the program uses, in their Linux places.
namespace platform
{
    // The user's application-data folder itself, found as JUCE finds it: the folder named by the
    // first XDG_CONFIG_HOME line of ~/.config/user-dirs.dirs that names one which is there, else
    // ~/.config. The environment variable of that name is not read.
    juce::File userAppDataFolder();

    // The program's own folder in it: userAppDataFolder() + "VAZI DODU".
    juce::File appDataFolder();

    // The user's Music folder (XDG music folder, else ~/Music).
    juce::File musicFolder();

    // The user's home folder (paths under it are shown with a leading tilde).
    juce::File homeFolder();
}
