// The Music and application-data folders as "~/.config/user-dirs.dirs" names them. The file is
// read as bytes: a line that is not UTF-8 names no folder the program could reach, and is passed
// over for the next one. (JUCE's reading takes "\xf0\xc0\xc0\xc0" for UTF-8, keeps it as it is,
// and then writes past the text it makes of it.)
#include "platform/SpecialFolders.h"
#include "platform/Utf8.h"

#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

TEST (SpecialFolders, UserDirsLinesThatAreNotUtf8ArePassedOver)
{
    struct Case { const char* what; std::string lines; const char* music; const char* appData; };
    const Case cases[] = {
        { "no file", "", "Music", ".config" },
        { "UTF-8 folders", "# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_CONFIG_HOME=\"$HOME/cfg\"\n", "Tunes", "cfg" },
        { "a folder that is not there", "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", "Music", ".config" },
        { "Latin-1", "XDG_MUSIC_DIR=\"$HOME/M\xfcsik\"\r\n", "Music", ".config" },
        { "not UTF-8, then UTF-8", "  XDG_MUSIC_DIR=\"$HOME/\xf0\xc0\xc0\xc0" + std::string (4000, 'A') + "\"\n\tXDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
          "Tunes", ".config" },
        { "Latin-1, then UTF-8", "XDG_CONFIG_HOME=\"$HOME/\xe0" "cfg\"\nXDG_CONFIG_HOME=\"$HOME/cfg\"\n", "Music", "cfg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir home;
        vzdtest::ScopedEnvironment variable ("HOME", home.dir.getFullPathName());
        const auto base = home.dir.getFullPathName().toStdString();
        for (const auto& folder : { std::string ("/Tunes"), std::string ("/cfg"), std::string ("/.config"),
                                    std::string ("/M\xfcsik"), std::string ("/\xe0" "cfg") })
        {
            ASSERT_EQ (::mkdir ((base + folder).c_str(), 0755), 0);
        }
        if (! c.lines.empty())
        {
            ASSERT_TRUE ((home / ".config/user-dirs.dirs").replaceWithData (c.lines.data(), c.lines.size()));
        }

        EXPECT_EQ (platform::musicFolder(), home / c.music);
        EXPECT_EQ (platform::userAppDataFolder(), home / c.appData);
        EXPECT_EQ (platform::appDataFolder(), (home / c.appData).getChildFile ("VAZI DODU"));
    }
}

// The file chooser that IMPORT and OPEN's "Browse" show offers the user's places, which JUCE
// reads from the same file by itself, as text: a file JUCE's reading took for UTF-8 though a
// byte in it starts a character the next bytes do not continue (Latin-1 "Caf\xe9" before a quote
// or at a line's end, "Stra\xdf" before an "e") stayed as it was, and its lines were then
// stepped through past their end. Every place the chooser offers is UTF-8 text.
TEST (SpecialFolders, TheFileChoosersPlacesAreTextWhateverTheFileHolds)
{
    struct Case { const char* what; std::string folder; };
    const Case cases[] = {
        { "UTF-8", "Caf\xc3\xa9" },
        { "Latin-1 before the quote", "Caf\xe9" },
        { "Latin-1 before ASCII", "Stra\xdf" "e" },
        { "a lone continuation byte", "\x80" "Desk" },
        { "0xF0 before ASCII", "\xf0" + std::string (200, 'A') },
        { "0xE0 before ASCII", "Voil\xe0 tout" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir home;
        vzdtest::ScopedEnvironment variable ("HOME", home.dir.getFullPathName());
        const auto base = home.dir.getFullPathName().toStdString();
        ASSERT_EQ (::mkdir ((base + "/.config").c_str(), 0755), 0);
        ASSERT_EQ (::mkdir ((base + "/" + c.folder).c_str(), 0755), 0);
        // quoted as the desktop writes it, and bare as a hand edit may
        const auto lines = "XDG_DESKTOP_DIR=\"$HOME/" + c.folder + "\"\nXDG_DESKTOP_DIR=$HOME/" + c.folder + "\n";
        ASSERT_TRUE ((home / ".config/user-dirs.dirs").replaceWithData (lines.data(), lines.size()));

        juce::StringArray names, paths;
        juce::FileBrowserComponent::getDefaultRoots (names, paths);
        ASSERT_FALSE (paths.isEmpty());
        for (const auto& path : paths)
        {
            const char* bytes = path.toRawUTF8();
            EXPECT_TRUE (platform::isWellFormedUtf8 (bytes, std::strlen (bytes))) << juce::String::toHexString (bytes, (int) std::strlen (bytes));
        }
    }
}
