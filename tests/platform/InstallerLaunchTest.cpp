// Starting an installer file: a stand-in script that logs the file it runs from, its arguments,
// where its standard streams point, its session and whether a descriptor of ours leaked into it;
// paths and parameters that a shell would read as commands; the open file started whatever
// became of its name; files that must not be started.
#include "platform/InstallerLaunch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct Installer
    {
        vzdtest::TempDir dir;
        juce::File log = dir / "log.txt";

        juce::File write (const juce::String& name, const juce::String& mark = "first")
        {
            const auto file = dir / name;
            const auto l = log.getFullPathName();
            file.replaceWithText ("#!/bin/sh\n"
                                  "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                                  "{ printf 'program=%s\\n' \"$(readlink -f \"$0\")\"\n"
                                  "  printf 'mark=" + mark + "\\n'\n"
                                  "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                  "  printf 'stdin=%s\\nstdout=%s\\n' \"$in\" \"$out\"\n"
                                  "  printf 'session=%s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                                  "  [ -e /proc/$$/fd/57 ] && printf 'leak\\n'\n"
                                  "} > '" + l + ".part'; mv '" + l + ".part' '" + l + "'\n",
                                  false, false, "\n");
            return file;
        }

        // The file as the program holds it: its folder opened, then the file in it.
        platform::FileHandle open (const juce::File& file) const
        {
            return platform::FileHandle::openRegularFile (platform::FileHandle::openFolder (file.getParentDirectory()),
                                                          file.getFileName());
        }

        bool waitForRun() const { return vzdtest::runMessageLoopUntil ([this] { return log.existsAsFile(); }, 20000); }

        juce::StringArray values (const juce::String& key) const
        {
            juce::StringArray result;
            for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
                if (line.startsWith (key + "="))
                    result.add (line.fromFirstOccurrenceOf ("=", false, false));
            return result;
        }
    };
}

TEST (InstallerLaunch, StartsTheFileWithItsParametersAsSeparateArguments)
{
    Installer installer;
    vzdtest::TempDir cwd;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    // Not executable as downloaded; a name and parameters full of shell syntax.
    const auto file = installer.write ("Setup $(touch PWNED) `touch PWNED2`.exe");
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    const juce::StringArray parameters { "/SILENT", "$(touch PWNED3)", "a b;touch PWNED4", "" };

    // A descriptor of ours without close-on-exec must not reach the installer.
    const int leak = ::dup2 (::open ("/dev/null", O_RDONLY), 57);
    ASSERT_EQ (leak, 57);

    ASSERT_TRUE (platform::startInstaller (installer.open (file), file.getFullPathName(), parameters));
    ::close (leak);
    ASSERT_TRUE (installer.waitForRun());

    EXPECT_EQ (installer.values ("program"), juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (installer.values ("arg"), parameters);
    EXPECT_EQ (installer.values ("stdin"), juce::StringArray ("/dev/null"));
    EXPECT_EQ (installer.values ("stdout"), juce::StringArray ("/dev/null"));
    EXPECT_NE (installer.values ("session")[0].getIntValue(), (int) ::getsid (0));   // a session of its own
    EXPECT_FALSE (installer.log.loadFileAsString().contains ("leak"));

    for (auto name : { "PWNED", "PWNED2", "PWNED3", "PWNED4" })
        EXPECT_FALSE (cwd.dir.getChildFile (name).exists()) << name;

    previous.setAsCurrentWorkingDirectory();
}

TEST (InstallerLaunch, StartsTheOpenFileWhateverBecameOfItsName)
{
    Installer installer;
    const auto file = installer.write ("setup.sh", "checked");
    const auto swapped = installer.write ("other.sh", "swapped");

    // Opened (and, in the program, checked), then another file is moved to its name.
    auto handle = installer.open (file);
    ASSERT_TRUE (handle.isOpen());
    ASSERT_TRUE (swapped.moveFileTo (file));
    ASSERT_TRUE (platform::startInstaller (handle, file.getFullPathName(), { "/SILENT" }));
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.values ("mark"), juce::StringArray ("checked"));
    EXPECT_EQ (installer.values ("arg"), juce::StringArray ("/SILENT"));
}

TEST (InstallerLaunch, StartsNothingThatIsNotARunnableFile)
{
    Installer installer;
    vzdtest::TempDir cwd;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    // Nothing open, a folder.
    EXPECT_FALSE (platform::startInstaller ({}, "/x", {}));
    EXPECT_FALSE (platform::startInstaller (platform::FileHandle::openFolder (installer.dir.dir), "/x", {}));

    // Plain text without an interpreter line is not handed to a shell instead.
    const auto text = installer.dir / "notes.exe";
    text.replaceWithText ("touch RAN\n");
    EXPECT_FALSE (platform::startInstaller (installer.open (text), text.getFullPathName(), {}));

    vzdtest::pumpMessages (300);
    EXPECT_FALSE (installer.log.exists());
    EXPECT_FALSE (cwd.dir.getChildFile ("RAN").exists());
    EXPECT_FALSE (installer.dir.dir.getChildFile ("RAN").exists());
    previous.setAsCurrentWorkingDirectory();
}
