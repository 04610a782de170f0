// The clean-up of what saves cut short left in a tape's folder, as OPEN and SAVE run it in a later
// run: the input names entries of the folder (64 at most), one to a line, each line's first byte
// saying what it is ('d' a folder, 'l' a link to a file outside, 'p' a pipe, anything else a
// regular file) and the rest its name, in any bytes; a line "!" has a journal stand in the
// folder. Beside them the folder holds what the program itself left (new files of its own
// replacement, kept as a save cut short keeps them) and one such file that a replacement still
// holds.
//
// The checks are the rule of what may go, written here on their own, not taken from the code:
// only a regular file named "." + one of the tape's names (or the journal's, ".changes_pending") +
// ".vazidodu-" + 16 lowercase hex digits + ".tmp" may go, never while a journal stands, never one a replacement still holds;
// everything else stays, byte for byte; nothing outside the folder changes; the count given is
// the count that went.
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/ReplacementSet.h"
#include "project/TapeProject.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    struct Entry
    {
        mode_t kind = 0;
        ino_t inode = 0;
        std::string bytes;
        bool operator== (const Entry& o) const { return kind == o.kind && inode == o.inode && bytes == o.bytes; }
        bool operator!= (const Entry& o) const { return ! operator== (o); }
    };

    std::map<std::string, Entry> listing (const std::string& folder)
    {
        std::map<std::string, Entry> entries;
        DIR* d = ::opendir (folder.c_str());
        if (d == nullptr)
            return entries;
        while (const auto* e = ::readdir (d))
        {
            const std::string name (e->d_name);
            if (name == "." || name == "..")
                continue;
            const auto path = folder + "/" + name;
            struct stat st {};
            if (::lstat (path.c_str(), &st) != 0)
                continue;
            Entry entry { (mode_t) (st.st_mode & S_IFMT), st.st_ino, {} };
            if (S_ISREG (st.st_mode))
            {
                if (FILE* f = std::fopen (path.c_str(), "rb"))
                {
                    char block[4096];
                    for (size_t n; (n = std::fread (block, 1, sizeof (block), f)) > 0;)
                        entry.bytes.append (block, n);
                    std::fclose (f);
                }
            }
            entries[name] = entry;
        }
        ::closedir (d);
        return entries;
    }

    // The one form the clean-up may take, for the given targets.
    bool hasTheProgramsForm (const std::string& name, const juce::StringArray& targets)
    {
        for (const auto& t : targets)
        {
            const std::string target (t.toRawUTF8());
            const std::string head = "." + target + ".vazidodu-";
            if (name.size() != head.size() + 16 + 4 || name.compare (0, head.size(), head) != 0
                || name.compare (name.size() - 4, 4, ".tmp") != 0)
                continue;
            bool hex = true;
            for (size_t i = head.size(); i < head.size() + 16; ++i)
                hex = hex && ((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'));
            if (hex)
                return true;
        }
        return false;
    }

    juce::File root;
    juce::StringArray targets, sweepable;

    // Entries made of one input at most: the names are what is tried, not their number.
    constexpr int maxEntries = 64;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    const juce::File memory ("/dev/shm");
    root = memory.isDirectory() ? memory.getNonexistentChildFile ("vzd-fuzz-sweep", {}, false)
                                : juce::File::createTempFile ("sweep");
    if (! root.createDirectory())
        std::abort();
    std::atexit ([] { platform::deleteRecursively (root); });
    targets = tapeFileNames();
    sweepable = targets;
    sweepable.add (platform::ReplacementSet::journalName);   // a journal written under a temporary name
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = root.getChildFile ("Tape"), outside = root.getChildFile ("outside");
    // (through the bytes of every name: the names of the input need not be UTF-8)
    if (! platform::deleteRecursively (folder) || ! platform::deleteRecursively (outside))
        std::abort();
    if (! folder.createDirectory() || ! outside.createDirectory() || ! outside.getChildFile ("kept.wav").replaceWithText ("outside"))
        std::abort();
    const auto path = folder.getFullPathName().toStdString();

    // what the program left, and one file a replacement still holds
    for (const auto* target : { "track1_raw.wav", "mix.wav", "project.json" })
    {
        platform::FileReplacement left (folder.getChildFile (target));
        if (! left.writeAndFinish ("half", 4))
            std::abort();
        left.keepTemporaryFile();
    }
    platform::FileReplacement held (folder.getChildFile ("track2_FX.wav"));
    if (! held.writeAndFinish ("being saved", 11))
        std::abort();
    const auto heldName = held.getTemporaryFile().getFileName().toStdString();

    // the input's entries
    bool journal = false;
    const std::string text (reinterpret_cast<const char*> (data), size);
    int made = 0;
    for (size_t from = 0; from < text.size() && made < maxEntries;)
    {
        auto end = text.find ('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const auto line = text.substr (from, end - from);
        from = end + 1;
        if (line == "!")
        {
            journal = true;
            continue;
        }
        if (line.size() < 2)
            continue;
        const auto name = line.substr (1);
        if (name == "." || name == ".." || name.find ('/') != std::string::npos || name.find ('\0') != std::string::npos
            || name.size() > 255 || name == platform::ReplacementSet::journalName)
            continue;
        const auto at = path + "/" + name;
        struct stat st {};
        if (::lstat (at.c_str(), &st) == 0)
            continue;
        ++made;
        switch (line[0])
        {
            case 'd': ::mkdir (at.c_str(), 0755); break;
            case 'l': ::symlink ((outside.getFullPathName() + "/kept.wav").toRawUTF8(), at.c_str()); break;
            case 'p': ::mkfifo (at.c_str(), 0644); break;
            default:
                if (FILE* f = std::fopen (at.c_str(), "wb"))
                {
                    std::fwrite (line.data(), 1, line.size(), f);
                    std::fclose (f);
                }
                break;
        }
    }
    if (journal && ! folder.getChildFile (platform::ReplacementSet::journalName).replaceWithText ("a change under way"))
        std::abort();

    const auto before = listing (path);
    const auto outsideBefore = listing (outside.getFullPathName().toStdString());

    // a later run, past the age the clean-up waits for: everything here was changed before it
    struct timespec now {};
    ::clock_gettime (CLOCK_REALTIME_COARSE, &now);
    platform::FileReplacement::setRunStartNs ((juce::int64) (now.tv_sec + 60) * 1000000000);
    platform::FileReplacement::setSweepTimeNs ((juce::int64) (now.tv_sec + 60) * 1000000000 + platform::FileReplacement::leftoverAgeNs);
    const int removed = platform::ReplacementSet::removeLeftovers (folder, targets).size();

    const auto after = listing (path);
    if (listing (outside.getFullPathName().toStdString()) != outsideBefore)
        std::abort();
    int gone = 0;
    for (const auto& [name, entry] : before)
    {
        if (after.count (name) > 0)
        {
            if (after.at (name) != entry)
                std::abort();
            continue;
        }
        ++gone;
        if (journal || name == heldName || entry.kind != S_IFREG || ! hasTheProgramsForm (name, sweepable))
            std::abort();
    }
    if (after.size() + (size_t) gone != before.size() || removed != gone)
        std::abort();
    return 0;
}
