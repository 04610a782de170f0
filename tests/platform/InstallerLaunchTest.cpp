// Starting an installer: a sealed copy of the file is made and started. A stand-in script logs
// the file it runs from, its arguments, where its standard streams point, its session and
// whether a descriptor of ours leaked into it; a real program (a copy of the system's shell) logs
// the file it runs from and the arguments it got. Paths and parameters that a shell would read as
// commands; the copy holding the bytes it was made from whatever is written to the file or put
// at its name afterwards; files that must not be started.
#include "platform/InstallerLaunch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // No bound on the copy's size worth speaking of.
    constexpr juce::int64 anySize = std::numeric_limits<juce::int64>::max();

    // "device:inode" of an open file or of a path, as stat prints them.
    juce::String identity (const struct stat& st)
    {
        return juce::String ((juce::uint64) st.st_dev) + ":" + juce::String ((juce::uint64) st.st_ino);
    }

    juce::String identityOf (const platform::FileHandle& file)
    {
        struct stat st {};
        return ::fstat (file.get(), &st) == 0 ? identity (st) : juce::String();
    }

    mode_t modeOf (const juce::File& file)
    {
        struct stat st {};
        return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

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
                                  "{ printf 'file=%s\\n' \"$(stat -L -c %d:%i \"$0\")\"\n"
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

TEST (InstallerLaunch, StartsASealedCopyWithItsParametersAsSeparateArguments)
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

    const auto copy = platform::makeSealedCopy (installer.open (file), file.getSize());
    ASSERT_TRUE (copy.isOpen());
    ASSERT_TRUE (platform::startInstaller (copy, file.getFullPathName(), parameters));
    ::close (leak);
    ASSERT_TRUE (installer.waitForRun());

    EXPECT_EQ (installer.values ("file"), juce::StringArray (identityOf (copy)));
    EXPECT_EQ (installer.values ("mark"), juce::StringArray ("first"));
    EXPECT_EQ (installer.values ("arg"), parameters);
    EXPECT_EQ (installer.values ("stdin"), juce::StringArray ("/dev/null"));
    EXPECT_EQ (installer.values ("stdout"), juce::StringArray ("/dev/null"));
    EXPECT_NE (installer.values ("session")[0].getIntValue(), (int) ::getsid (0));   // a session of its own
    EXPECT_FALSE (installer.log.loadFileAsString().contains ("leak"));
    EXPECT_EQ (modeOf (file), 0644u);   // the file itself is left as it was

    for (auto name : { "PWNED", "PWNED2", "PWNED3", "PWNED4" })
        EXPECT_FALSE (cwd.dir.getChildFile (name).exists()) << name;

    previous.setAsCurrentWorkingDirectory();
}

TEST (InstallerLaunch, TheCopyHoldsTheBytesItWasMadeFromWhateverBecomesOfTheFile)
{
    Installer installer;
    const auto file = installer.write ("setup.sh", "checked");
    const auto swapped = installer.write ("other.sh", "swapped");

    // Opened, then another file is moved to its name; copied (and, in the program, the copy
    // checked); then the file's owner rewrites it in place and makes it longer.
    auto handle = installer.open (file);
    ASSERT_TRUE (handle.isOpen());
    const auto text = file.loadFileAsString();
    ASSERT_TRUE (swapped.moveFileTo (file));
    const auto copy = platform::makeSealedCopy (handle, anySize);
    ASSERT_TRUE (copy.isOpen());
    const int fd = ::open (("/proc/self/fd/" + juce::String (handle.get())).toRawUTF8(), O_WRONLY);   // the file, now nameless
    ASSERT_GE (fd, 0);
    const juce::String other = juce::String ("#!/bin/sh\necho changed > '") + installer.log.getFullPathName() + "'\n" + text;
    ASSERT_EQ (::pwrite (fd, other.toRawUTF8(), other.getNumBytesAsUTF8(), 0), (ssize_t) other.getNumBytesAsUTF8());
    ::close (fd);

    // The copy is the bytes it was made from, and nobody can change it: not write, grow or shrink it.
    EXPECT_EQ (copy.createInputStream()->readEntireStreamAsString(), text);
    EXPECT_EQ (::pwrite (copy.get(), "x", 1, 0), -1);
    EXPECT_EQ (::pwrite (copy.get(), "x", 1, copy.getSize()), -1);
    EXPECT_NE (::ftruncate (copy.get(), 1), 0);
    const int writable = ::open (("/proc/self/fd/" + juce::String (copy.get())).toRawUTF8(), O_WRONLY);
    EXPECT_TRUE (writable < 0 || ::write (writable, "x", 1) < 0);
    if (writable >= 0)
        ::close (writable);
    EXPECT_EQ (copy.createInputStream()->readEntireStreamAsString(), text);

    ASSERT_TRUE (platform::startInstaller (copy, file.getFullPathName(), { "/SILENT" }));
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.values ("mark"), juce::StringArray ("checked"));
    EXPECT_EQ (installer.values ("arg"), juce::StringArray ("/SILENT"));
}

TEST (InstallerLaunch, StartsAProgramFromItsSealedCopy)
{
    // A real executable (the system's shell, copied, not executable as downloaded) as the
    // installer: it runs from the copy and gets its name and parameters.
    Installer installer;
    const auto file = installer.dir / "setup";
    ASSERT_TRUE (juce::File ("/usr/bin/dash").copyFileTo (file));
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);

    const auto copy = platform::makeSealedCopy (installer.open (file), file.getSize());
    ASSERT_TRUE (copy.isOpen());
    EXPECT_EQ (copy.getSize(), file.getSize());
    const auto l = installer.log.getFullPathName();
    const juce::StringArray parameters {
        "-c",
        "{ printf 'file=%s\\n' \"$(stat -L -c %d:%i /proc/$$/exe)\"\n"
        "  printf 'name=%s\\n' \"$(tr '\\0' '\\n' < /proc/$$/cmdline | head -n 1)\"\n"
        "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" + l + ".part'; mv '" + l + ".part' '" + l + "'",
        "setup", "/SILENT", "/NORESTART"
    };
    ASSERT_TRUE (platform::startInstaller (copy, file.getFullPathName(), parameters));
    ASSERT_TRUE (installer.waitForRun());

    EXPECT_EQ (installer.values ("file"), juce::StringArray (identityOf (copy)));
    EXPECT_EQ (installer.values ("name"), juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (installer.values ("arg"), juce::StringArray ({ "/SILENT", "/NORESTART" }));
    EXPECT_EQ (modeOf (file), 0644u);
}

TEST (InstallerLaunch, StartsNothingButARunnableSealedCopy)
{
    Installer installer;
    vzdtest::TempDir cwd;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.dir.setAsCurrentWorkingDirectory();

    // Nothing open, a folder: no copy, nothing started.
    EXPECT_FALSE (platform::makeSealedCopy ({}, anySize).isOpen());
    EXPECT_FALSE (platform::makeSealedCopy (platform::FileHandle::openFolder (installer.dir.dir), anySize).isOpen());
    EXPECT_FALSE (platform::startInstaller ({}, "/x", {}));
    EXPECT_FALSE (platform::startInstaller (platform::FileHandle::openFolder (installer.dir.dir), "/x", {}));

    // The file on disk itself, runnable as it is: anyone who can write it could change it
    // between a check and the start.
    const auto script = installer.write ("setup.sh");
    ::chmod (script.getFullPathName().toRawUTF8(), 0700);
    EXPECT_FALSE (platform::startInstaller (installer.open (script), script.getFullPathName(), {}));

    // Plain text without an interpreter line is not handed to a shell instead.
    const auto text = installer.dir / "notes.exe";
    text.replaceWithText ("touch RAN\n", false, false, "\n");   // a shell run on CR LF would make "RAN\r"
    const auto copy = platform::makeSealedCopy (installer.open (text), anySize);
    ASSERT_TRUE (copy.isOpen());
    EXPECT_FALSE (platform::startInstaller (copy, text.getFullPathName(), {}));

    vzdtest::pumpMessages (300);
    EXPECT_FALSE (installer.log.exists());
    EXPECT_FALSE (cwd.dir.getChildFile ("RAN").exists());
    EXPECT_FALSE (installer.dir.dir.getChildFile ("RAN").exists());
    previous.setAsCurrentWorkingDirectory();
}

// The copy goes no further than it is asked to, however large the file is (a sparse file of
// 1 GiB costs no more than the bytes asked for), and stops when told to.
TEST (InstallerLaunch, TheCopyGoesNoFurtherThanAskedAndStopsWhenTold)
{
    Installer installer;
    const auto file = installer.dir / "huge.exe";
    ASSERT_TRUE (file.replaceWithText ("MZ"));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);
    const auto handle = installer.open (file);
    ASSERT_TRUE (handle.isOpen());

    for (const juce::int64 maxBytes : { 0, 1, 65536, 200001 })
    {
        const auto copy = platform::makeSealedCopy (handle, maxBytes);
        ASSERT_TRUE (copy.isOpen()) << maxBytes;
        EXPECT_EQ (copy.getSize(), maxBytes);
    }

    // A file smaller than the bound is copied whole.
    const auto text = installer.write ("setup.sh");
    const auto whole = platform::makeSealedCopy (installer.open (text), text.getSize() + 100);
    ASSERT_TRUE (whole.isOpen());
    EXPECT_EQ (whole.createInputStream()->readEntireStreamAsString(), text.loadFileAsString());

    int asked = 0;
    EXPECT_FALSE (platform::makeSealedCopy (handle, 1 << 20, [&] { return ++asked > 3; }).isOpen());
    EXPECT_EQ (asked, 4);   // between pieces of 64 KiB
    EXPECT_FALSE (platform::makeSealedCopy (handle, -1).isOpen());
}
