// Names on disk as bytes: the listing, the text form of names that are not UTF-8, reaching the
// files under such a folder, and creating and deleting through the bytes.
#include <gtest/gtest.h>

#include "platform/FolderAccess.h"
#include "platform/FolderListing.h"
#include "support/MountedImage.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string pathOf (const juce::File& folder, const std::string& name)
    {
        return folder.getFullPathName().toStdString() + "/" + name;
    }

    bool makeFolder (const juce::File& parent, const std::string& name)
    {
        return ::mkdir (pathOf (parent, name).c_str(), 0777) == 0;
    }

    // Strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
    bool isWellFormedUtf8 (const juce::String& text)
    {
        const char* s = text.toRawUTF8();
        std::mbstate_t state {};
        const locale_t locale = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
        if (locale == nullptr)
            return juce::CharPointer_UTF8::isValidString (s, (int) std::strlen (s));
        const auto old = ::uselocale (locale);
        size_t n = std::strlen (s), i = 0;
        bool ok = true;
        while (i < n && ok)
        {
            wchar_t c = 0;
            const auto used = std::mbrtowc (&c, s + i, n - i, &state);
            ok = used != (size_t) -1 && used != (size_t) -2 && used != 0 && ! (c >= 0xd800 && c <= 0xdfff);
            i += ok ? used : 0;
        }
        ::uselocale (old);
        ::freelocale (locale);
        return ok;
    }

    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return true;
        }
        return false;
    }

    // Names as a person's files carry them: UTF-8, Latin-1 from an older system, and byte runs
    // that trip a decoder (overlong forms, cut sequences, encoded surrogates, the three bytes
    // that spell an escape of this very scheme, control characters).
    struct ByteName
    {
        const char* label;
        std::string bytes;
        bool utf8;
    };

    const std::vector<ByteName> byteNames {
        { "ascii",             "Demo take",                          true },
        { "utf-8",             "Caf\xc3\xa9 \xe2\x80\x94 Mix",         true },
        { "control",           "tab\there\x1c",                      true },
        { "latin-1",           "Caf\xe9",                            false },
        { "latin-1 ends",      "R\xe9sum\xe9",                        false },
        { "overlong",          "\xc1\x81\xc1\x81 and \xe0\x80\xaf",     false },
        { "lone continuation", "\x80\xbf",                           false },
        { "cut sequence",      "cut \xe2\x82",                       false },
        { "surrogate bytes",   "\xed\xa0\x80",                       false },
        { "escape look-alike", "Caf\xed\xb3\xa9",                    false },
        { "past U+10FFFF",     "\xf4\x90\x80\x80\xff\xfe",              false },
    };
}

TEST (FolderListing, NamesOfAnyBytesAreListedAndComeBackAsTheSameBytes)
{
    vzdtest::TempDir dir;
    for (auto& n : byteNames)
        ASSERT_TRUE (makeFolder (dir.dir, n.bytes)) << n.label;
    ASSERT_EQ (::close (::open (pathOf (dir.dir, "plain file").c_str(), O_CREAT | O_WRONLY, 0644)), 0);

    const auto entries = platform::listFolder (dir.dir);
    ASSERT_EQ (entries.size(), byteNames.size() + 1);

    std::set<std::string> listed;
    for (auto& entry : entries)
    {
        const auto bytes = platform::bytesOfName (entry.name);
        listed.insert (bytes);
        const auto* known = std::find_if (byteNames.data(), byteNames.data() + byteNames.size(),
                                          [&] (const ByteName& n) { return n.bytes == bytes; });
        SCOPED_TRACE (bytes);
        EXPECT_EQ (entry.isFolder, bytes != "plain file");
        EXPECT_EQ (platform::holdsEscapedBytes (entry.name), known != byteNames.data() + byteNames.size() && ! known->utf8);
        // the shown form is safe to draw
        EXPECT_TRUE (isWellFormedUtf8 (platform::shownName (entry.name)));
        EXPECT_FALSE (hasControlCharacters (platform::shownName (entry.name)));
        // and the name reaches its own entry, no other
        EXPECT_EQ (platform::entryKind (dir.dir.getChildFile (entry.name)),
                   entry.isFolder ? platform::EntryKind::folder : platform::EntryKind::file);
    }
    for (auto& n : byteNames)
        EXPECT_EQ (listed.count (n.bytes), 1u) << n.label;

    EXPECT_EQ (platform::shownName (platform::nameFromBytes ("Caf\xe9", 4)), juce::String::fromUTF8 ("Caf\xef\xbf\xbd"));
    EXPECT_EQ (platform::shownName (juce::String::fromUTF8 ("a\x1c" "b\xc2\x85" "c")),
               juce::String::fromUTF8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"));
    EXPECT_TRUE (platform::listFolder (dir / "missing").empty());

    // a child of exactly its name, also when the name starts with '~' (JUCE's getChildFile
    // reads that as the home folder)
    EXPECT_EQ (platform::childOf (dir.dir, "~Demo").getParentDirectory(), dir.dir);
    EXPECT_EQ (platform::childOf (dir.dir, "~Demo").getFileName(), "~Demo");
}

// JUCE lists folders by itself too: the file chooser of IMPORT and OPEN's "Browse" shows the
// Music and projects folders through it, and its font list walks the font folders
// (~/.local/share/fonts among them) as the deck draws its first text. It made each name text as
// UTF-8 without a check, writing past that text for a name that is not (a Latin-1 "Voil\xe0.wav"
// in the Music folder, a font file so named). Its names come in the program's text form.
TEST (FolderListing, JucesOwnListingGivesNamesInTheSameTextForm)
{
    vzdtest::TempDir dir;
    for (auto& n : byteNames)
        ASSERT_TRUE (makeFolder (dir.dir, n.bytes)) << n.label;
    const std::string longName = "\xf0" + std::string (250, 'A');
    ASSERT_EQ (::close (::open (pathOf (dir.dir, longName).c_str(), O_CREAT | O_WRONLY, 0644)), 0);

    std::set<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (dir.dir, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto name = entry.getFile().getFileName();
        const auto bytes = platform::bytesOfName (name);
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), juce::jmin (16, (int) bytes.size())));
        listed.insert (bytes);
        EXPECT_EQ (name, platform::nameFromBytes (bytes.data(), bytes.size()));
        // what the system says of the entry is said of it, read by its bytes
        EXPECT_EQ (entry.isDirectory(), bytes != longName);
    }
    for (auto& n : byteNames)
        EXPECT_EQ (listed.count (n.bytes), 1u) << n.label;
    EXPECT_EQ (listed.count (longName), 1u);
    EXPECT_EQ (listed.size(), byteNames.size() + 1);
}

// JUCE's file chooser asks JUCE whether a listed name stands and whether it is a folder before it
// lets the name be chosen or opened: it asked with the bytes of the text form, so a Latin-1 file
// could not be chosen nor such a folder opened, and a name whose bytes spell the escape answered
// in the other's place. JUCE's looks take the text form by the bytes it stands for.
TEST (FolderListing, JucesLooksAtANameInTextFormReachTheNamedEntry)
{
    vzdtest::TempDir dir;
    for (size_t i = 0; i < byteNames.size(); ++i)
    {
        ASSERT_TRUE (makeFolder (dir.dir, byteNames[i].bytes)) << byteNames[i].label;
        const int fd = ::open (pathOf (dir.dir, byteNames[i].bytes + "/take.wav").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0);
        EXPECT_EQ (::write (fd, "0123456789abcdef", i + 1), (ssize_t) (i + 1));   // a size of its own
        ::close (fd);
    }

    for (size_t i = 0; i < byteNames.size(); ++i)
    {
        const auto& n = byteNames[i];
        SCOPED_TRACE (n.label);
        const auto folder = dir.dir.getChildFile (platform::nameFromBytes (n.bytes.data(), n.bytes.size()));
        struct stat own {};
        ASSERT_EQ (::stat (pathOf (dir.dir, n.bytes).c_str(), &own), 0);
        EXPECT_TRUE (folder.exists());
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getFileIdentifier(), (juce::uint64) own.st_ino);
        const auto take = folder.getChildFile ("take.wav");
        EXPECT_TRUE (take.existsAsFile());
        EXPECT_EQ (take.getSize(), (juce::int64) (i + 1));
        EXPECT_TRUE (take.hasReadAccess());

        // and the folder's own listing, as the chooser shows it once the folder is opened
        std::vector<juce::String> listed;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            listed.push_back (entry.getFile().getFileName());
            EXPECT_EQ (entry.getFileSize(), (juce::int64) (i + 1));
        }
        EXPECT_EQ (listed, std::vector<juce::String> { "take.wav" });
    }
    EXPECT_FALSE (dir.dir.getChildFile (platform::nameFromBytes ("gone\xe9", 5)).exists());
}

TEST (FolderListing, FilesUnderAFolderNamedInLatin1AreReachedWrittenAndDeleted)
{
    vzdtest::TempDir dir;
    const std::string latin1 = "Caf\xe9";
    const std::string lookAlike = "Caf\xed\xb3\xa9";   // a different folder whose bytes spell the escape
    ASSERT_TRUE (makeFolder (dir.dir, latin1));
    ASSERT_TRUE (makeFolder (dir.dir, lookAlike));

    const auto named = dir.dir.getChildFile (platform::nameFromBytes (latin1.data(), latin1.size()));
    {
        const platform::FolderAccess access (named);
        ASSERT_TRUE (access.isReachable());
        EXPECT_NE (access.get(), named);
        ASSERT_TRUE (access.get().getChildFile ("project.json").replaceWithText ("{}"));
        ASSERT_TRUE (access.get().getChildFile ("SPLIT").createDirectory());
        EXPECT_EQ (access.toNamed (access.get().getChildFile ("SPLIT/mix_DRUMS.wav")),
                   named.getChildFile ("SPLIT/mix_DRUMS.wav"));
        EXPECT_EQ (access.toNamed (juce::File ("/elsewhere")), juce::File ("/elsewhere"));
    }
    // written into the Latin-1 folder itself, not into the look-alike
    struct stat info {};
    EXPECT_EQ (::stat (pathOf (dir.dir, latin1 + "/project.json").c_str(), &info), 0);
    EXPECT_NE (::stat (pathOf (dir.dir, lookAlike + "/project.json").c_str(), &info), 0);
    EXPECT_EQ (platform::entryKind (named.getChildFile ("project.json")), platform::EntryKind::file);

    // a path without escapes is reached as it is; a missing one with escapes not at all
    const platform::FolderAccess plain (dir.dir);
    EXPECT_TRUE (plain.isReachable());
    EXPECT_EQ (plain.get(), dir.dir);
    const platform::FolderAccess missing (dir.dir.getChildFile (platform::nameFromBytes ("gone\xe9", 5)));
    EXPECT_FALSE (missing.isReachable());
    EXPECT_EQ (missing.get(), juce::File());

    // created and deleted through the bytes
    const auto fresh = dir.dir.getChildFile (platform::nameFromBytes ("new\xe9/deeper\xff", 12));
    ASSERT_TRUE (platform::createFolder (fresh));
    EXPECT_EQ (::stat (pathOf (dir.dir, "new\xe9/deeper\xff").c_str(), &info), 0);
    EXPECT_TRUE (platform::deleteRecursively (named));
    EXPECT_NE (::stat (pathOf (dir.dir, latin1).c_str(), &info), 0);
    EXPECT_EQ (::stat (pathOf (dir.dir, lookAlike).c_str(), &info), 0);
}

namespace
{
    // What a person or another program puts at a ".damaged" name while the set-aside is under
    // way: the first time the set-aside is about to take a name (or, overStandIn, the first
    // time it has its own empty stand-in there), a file of its own goes there, over the stand-in.
    struct Intruder
    {
        static inline bool overStandIn = false;
        static inline juce::File at;

        static void step (const juce::File& aside)
        {
            const auto native = platform::nativePath (aside);
            struct stat info {};
            const bool standIn = ::lstat (native.c_str(), &info) == 0;
            if (at != juce::File() || (overStandIn && ! standIn))
                return;
            at = aside;
            if (standIn && S_ISDIR (info.st_mode))
                ::rmdir (native.c_str());
            const auto theirs = aside.getParentDirectory().getChildFile ("theirs.tmp");
            theirs.replaceWithText ("theirs\n", false, false, "\n");
            ::rename (platform::nativePath (theirs).c_str(), native.c_str());
        }
    };
}

// What stands at a ".damaged" name when the set-aside is about to take it, put there at that very
// moment, stays as it is: the set-aside goes on to the next free name, or leaves the path where
// it is. On a file system that cannot refuse to replace in a rename (exFAT, FAT), and on one that
// can, with that rename left unused too.
TEST (FolderListing, SettingAsideNeverReplacesWhatAppearsAtTheName)
{
    enum class Place { local, localWithoutNoReplace, exfat, fat };
    struct Case
    {
        const char* what;
        Place place;
        bool folder;
        bool overStandIn;
        bool moved;   // to the next name
    };
    const Case cases[] = {
        { "a file, local",                        Place::local,                 false, false, true },
        { "a file, local without the rename",     Place::localWithoutNoReplace, false, false, true },
        { "a folder, local without the rename",   Place::localWithoutNoReplace, true,  true,  true },
        { "a file on exFAT",                      Place::exfat,                 false, true,  true },
        { "a folder on exFAT",                    Place::exfat,                 true,  true,  true },
        { "a file on FAT",                        Place::fat,                   false, true,  true },
        // fusefat renames a folder only where nothing stands, not over an empty one: it stays
        { "a folder on FAT",                      Place::fat,                   true,  true,  false },
    };

    vzdtest::TempDir local;
    std::map<Place, std::unique_ptr<vzdtest::MountedImage>> images;
    images[Place::exfat] = std::make_unique<vzdtest::MountedImage> (vzdtest::MountedImage::Kind::exfat);
    images[Place::fat] = std::make_unique<vzdtest::MountedImage> (vzdtest::MountedImage::Kind::fat);
    for (auto& [place, image] : images)
        ASSERT_EQ (image->getProblem(), "");

    const auto previousStep = platform::setSetAsideStep (Intruder::step);
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = (c.place == Place::exfat || c.place == Place::fat ? images[c.place]->getFolder() : local.dir)
                                .getChildFile ("case" + juce::String (++n));
        ASSERT_TRUE (folder.createDirectory());
        const auto path = folder.getChildFile ("VAZI DODU.settings");
        const auto content = c.folder ? path.getChildFile ("inside.txt") : path;
        ASSERT_TRUE (! c.folder || path.createDirectory());
        ASSERT_TRUE (content.replaceWithText ("damaged\n", false, false, "\n"));

        Intruder::overStandIn = c.overStandIn;
        Intruder::at = juce::File();
        platform::setNoReplaceRenameUsed (c.place != Place::localWithoutNoReplace);
        const bool moved = platform::setAsideAsDamaged (path);
        platform::setNoReplaceRenameUsed (true);

        const auto first = folder.getChildFile ("VAZI DODU.settings.damaged");
        const auto second = folder.getChildFile ("VAZI DODU.settings.damaged-2");
        EXPECT_EQ (Intruder::at, first) << "no one came in between";
        EXPECT_TRUE (first.existsAsFile());
        EXPECT_EQ (first.loadFileAsString(), "theirs\n");
        EXPECT_EQ (moved, c.moved);
        const auto now = c.moved ? second : path;
        EXPECT_EQ ((c.folder ? now.getChildFile ("inside.txt") : now).loadFileAsString(), "damaged\n");
        EXPECT_EQ (platform::entryStands (path), ! c.moved);
        EXPECT_EQ (platform::entryStands (second), c.moved);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
    platform::setSetAsideStep (previousStep);
}
