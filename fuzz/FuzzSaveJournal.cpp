// OPEN of a tape whose folder holds a journal of a save (".changes_pending"), and whose SPLIT
// folder holds one of a split: the input is the two journals and names of a user's files. Its
// sections are the tape's journal, then after a line "@SPLIT@" the SPLIT folder's, then after a
// line "@FILES@" one name a line of a file a user put in the tape's folder (or, as "SPLIT/name",
// in SPLIT). An empty section puts no journal there. In a journal "@T1@" to "@T5@" stand for the
// names of the new files the program itself left in the tape's folder (made by its own
// replacement, as a save cut short leaves them) and "@I1@" to "@I5@" for their size and digest as
// a journal gives them; "@R1@" to "@R6@" for the size and digest of the saved tape's files
// (project.json, the takes of tracks 1 and 2, the mix); in SPLIT "@S1@" to "@S3@", "@J1@" to "@J3@"
// and "@Q1@", "@Q2@" the same for the split's new files and its saved stems. A last line "end\t@@"
// stands for the checksum of the lines before it, so that inputs reach past the checks of the
// text to the steps. The tape's folder (on a memory file system where there is one) holds a saved
// tape of two tracks with its mix, those new files (the first four a save of track 2, the mix and
// project.json, the fifth one of a file no tape has), a user's files with names like the
// program's, a folder and a link to a file outside; SPLIT holds two saved stems and three new
// files (two stems', one of a file no split has); beside the tape stands an outside folder.
//
// The checks are what OPEN may do to files, not how it does it:
// - every file of the user's is as it was, byte for byte, at its name; nothing outside changed;
// - a new file of the program's own goes only onto its own target: wherever it is found
//   afterwards, it is at its temporary name or at its target's, never anywhere else;
// - each of the tape's names (and SPLIT's) holds afterwards what it held, or the program's new file
//   for it, or (a take, the mix, never project.json, nothing in SPLIT) nothing, and then only when
//   the journal was followed;
// - a journal left standing is byte for byte as it was, and then nothing in its folder changed;
//   a journal set aside (".changes_pending.damaged...") holds the journal's bytes, and then no
//   name of the folder's own changed.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "platform/ContentDigest.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/MessageLoop.h"
#include "platform/ReplacementSet.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"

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
    // What an entry of a folder is: its kind, inode and bytes (a link's target).
    struct Entry
    {
        mode_t kind = 0;
        ino_t inode = 0;
        std::string bytes;
        bool operator== (const Entry& o) const { return kind == o.kind && inode == o.inode && bytes == o.bytes; }
        bool operator!= (const Entry& o) const { return ! operator== (o); }
    };

    std::string readAll (const std::string& path)
    {
        std::string bytes;
        if (FILE* f = std::fopen (path.c_str(), "rb"))
        {
            char block[65536];
            for (size_t n; (n = std::fread (block, 1, sizeof (block), f)) > 0;)
                bytes.append (block, n);
            std::fclose (f);
        }
        return bytes;
    }

    // Every entry of the folder by name, the folders in it entered.
    void listInto (const std::string& folder, const std::string& prefix, std::map<std::string, Entry>& entries)
    {
        DIR* d = ::opendir (folder.c_str());
        if (d == nullptr)
            return;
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
                entry.bytes = readAll (path);
            else if (S_ISLNK (st.st_mode))
            {
                char target[4096];
                const auto n = ::readlink (path.c_str(), target, sizeof (target));
                entry.bytes.assign (target, (size_t) std::max<ssize_t> (0, n));
            }
            entries[prefix + name] = entry;
            if (S_ISDIR (st.st_mode))
                listInto (path, prefix + name + "/", entries);
        }
        ::closedir (d);
    }

    std::map<std::string, Entry> listing (const juce::File& folder)
    {
        std::map<std::string, Entry> entries;
        listInto (folder.getFullPathName().toStdString(), {}, entries);
        return entries;
    }

    std::string replaceAll (std::string text, const std::string& from, const std::string& to)
    {
        for (size_t at = 0; (at = text.find (from, at)) != std::string::npos; at += to.size())
            text.replace (at, from.size(), to);
        return text;
    }

    std::string checksumLine (const std::string& lines)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : lines)
        {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        char text[32];
        std::snprintf (text, sizeof (text), "end\t%016llx\n", (unsigned long long) h);
        return text;
    }

    // The size and digest of the bytes, as a journal names a file.
    std::string identityText (const std::string& bytes)
    {
        return std::to_string (bytes.size()) + "\t" + platform::ContentDigest::ofBytes (bytes.data(), bytes.size()).toText();
    }

    // The text up to the line (and the rest after it), or all of it and nothing.
    std::pair<std::string, std::string> splitAt (const std::string& text, const std::string& line)
    {
        if (text.compare (0, line.size() + 1, line + "\n") == 0)
            return { {}, text.substr (line.size() + 1) };
        const auto at = text.find ("\n" + line + "\n");
        if (at == std::string::npos)
            return { text, {} };
        return { text.substr (0, at), text.substr (at + line.size() + 2) };
    }

    // The journal with its checksum in place of a last "end\t@@".
    std::string withChecksum (std::string text)
    {
        const std::string endMark = "end\t@@";
        if (text.size() >= endMark.size() && text.compare (text.size() - endMark.size(), endMark.size(), endMark) == 0)
        {
            text.resize (text.size() - endMark.size());
            text += checksumLine (text);
        }
        return text;
    }

    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::File home, root, tape, outside;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<PluginHost> host;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
    };

    World* world = nullptr;
    char homePath[] = "/tmp/vzd-fuzz-journal-XXXXXX";

    juce::AudioBuffer<float> take (int samples, float level)
    {
        juce::AudioBuffer<float> audio (1, samples);
        for (int i = 0; i < samples; ++i)
            audio.setSample (0, i, level * (float) ((i % 50) - 25) / 25.0f);
        return audio;
    }

    const char* const projectJson = R"({"app": "VAZI DODU", "version": 1, "name": "Tape", "sampleRate": 48000,
 "tracks": [{"name": "A", "raw": "track1_raw.wav", "fx": "track1_FX.wav"}, {"name": "B", "raw": "track2_raw.wav", "fx": "track2_FX.wav"}],
 "master": {"level": 0.8, "chain": ""}})";
    const char* const newProjectJson = R"({"app": "VAZI DODU", "version": 1, "name": "Tape", "sampleRate": 48000,
 "tracks": [{"name": "A", "raw": "", "fx": ""}, {"name": "B", "raw": "track2_raw.wav", "fx": "track2_FX.wav"}],
 "master": {"level": 0.5, "chain": ""}})";

    const char* const userFiles[] = { "mix_temp1.wav", ".mix_temp1.wav", "project_temp1.json", "track1_raw_temp2024.wav",
                                      "mix_tempfade.wav", "notes.txt", "stuff/inside.txt" };
    const char* const tapeNames[] = { "project.json", "track1_raw.wav", "track1_FX.wav", "track2_raw.wav", "track2_FX.wav", "mix.wav" };

    // The new files the program leaves, by target.
    const char* const newTargets[] = { "track2_raw.wav", "track2_FX.wav", "mix.wav", "project.json", "notes.txt" };

    // SPLIT's saved stems, and its new files by target.
    const char* const splitNames[] = { "mix_DRUMS.wav", "mix_BASS.wav", "mix_VOCALS.wav" };
    const char* const newSplitTargets[] = { "mix_DRUMS.wav", "mix_VOCALS.wav", "notes.txt" };

    // A user's file may be named anything that is one name in the tape's folder or in SPLIT, but
    // the names the program keeps there, its journal's and the form of its temporary files.
    bool isUsersName (const std::string& name)
    {
        const auto inSplit = name.compare (0, 6, "SPLIT/") == 0;
        const auto own = inSplit ? name.substr (6) : name;
        const auto kept = inSplit ? splitFolderFileNames() : tapeFileNames();
        return ! own.empty() && own != "." && own != ".." && own.size() <= 255 && own.find ('/') == std::string::npos
            && own.find ('\0') == std::string::npos && own.compare (0, std::strlen (platform::ReplacementSet::journalName),
                                                                    platform::ReplacementSet::journalName) != 0
            && ! platform::FileReplacement::isTemporaryName (own)
            && ! kept.contains (platform::nameFromBytes (own.data(), own.size()));
    }

    // The program's new files left in the folder for the targets: their names and inodes; the
    // placeholders of their names and identities replaced in the journal.
    bool leaveNewFiles (const juce::File& folder, const char* const* targets, size_t count, const std::string& nameMark,
                        const std::string& identityMark, std::string& journal, std::vector<std::string>& names, std::vector<ino_t>& inodes)
    {
        for (size_t i = 0; i < count; ++i)
        {
            platform::FileReplacement replacement (folder.getChildFile (targets[i]));
            const std::string content = std::strcmp (targets[i], "project.json") == 0 ? std::string (newProjectJson)
                                                                                        : "new " + std::string (targets[i]);
            bool written = false;
            if (i % 2 == 0)
            {
                auto stream = replacement.createStream();
                written = stream != nullptr && stream->write (content.data(), content.size());
                stream.reset();
                written = written && replacement.finish();
            }
            else
            {
                written = replacement.writeAndFinish (content.data(), content.size());
            }
            if (! written)
                return false;
            replacement.keepTemporaryFile();
            const auto name = replacement.getTemporaryFile().getFileName().toStdString();
            struct stat st {};
            if (::lstat (replacement.getTemporaryFile().getFullPathName().toRawUTF8(), &st) != 0)
                return false;
            names.push_back (name);
            inodes.push_back (st.st_ino);
            journal = replaceAll (journal, nameMark + std::to_string (i + 1) + "@", name);
            journal = replaceAll (journal, identityMark + std::to_string (i + 1) + "@", identityText (content));
        }
        return true;
    }

    bool writeJournal (const juce::File& folder, const std::string& text)
    {
        juce::FileOutputStream out (folder.getChildFile (platform::ReplacementSet::journalName));
        return ! out.failedToOpen() && out.write (text.data(), text.size());
    }

    bool writeText (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one, removed when the fuzzer ends the process
    if (mkdtemp (homePath) == nullptr)
        std::abort();
    const std::string config = std::string (homePath) + "/.config";
    setenv ("HOME", homePath, 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    world = new World();
    world->home = juce::File (homePath);
    const juce::File memory ("/dev/shm");
    world->root = memory.isDirectory() ? memory.getNonexistentChildFile ("vzd-fuzz-journal", {}, false)
                                       : world->home.getChildFile ("work");
    if (! world->root.createDirectory())
        std::abort();
    std::atexit ([]
    {
        platform::deleteRecursively (world->root);
        platform::deleteRecursively (world->home);
    });
    world->tape = world->root.getChildFile ("projects/Tape");
    world->outside = world->root.getChildFile ("outside");
    world->settings = std::make_unique<Settings>();
    world->settings->getUserSettings()->setValue ("projectsFolder", world->tape.getParentDirectory().getFullPathName());
    world->host = std::make_unique<PluginHost>();
    world->engine = std::make_unique<TapeEngine> (world->host.get());
    world->engine->setTrackCount (2);
    world->project = std::make_unique<TapeProject> (*world->engine, *world->settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = *world;
    const auto split = w.tape.getChildFile ("SPLIT");
    if (! platform::deleteRecursively (w.tape.getParentDirectory()) || ! platform::deleteRecursively (w.outside))
        std::abort();
    if (! w.tape.createDirectory() || ! w.outside.createDirectory() || ! w.tape.getChildFile ("stuff").createDirectory()
        || ! split.createDirectory())
        std::abort();

    // the saved tape and its stems, the user's files, a link to a file outside
    if (! writeText (w.tape.getChildFile ("project.json"), projectJson)
        || ! writeWavFile (w.tape.getChildFile ("track1_raw.wav"), take (300, 0.2f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track1_FX.wav"), take (300, 0.3f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track2_raw.wav"), take (200, 0.4f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track2_FX.wav"), take (200, 0.5f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("mix.wav"), take (300, 0.6f), 48000.0, 2)
        || ! writeWavFile (split.getChildFile (splitNames[0]), take (100, 0.1f), 48000.0, 2)
        || ! writeWavFile (split.getChildFile (splitNames[1]), take (100, 0.2f), 48000.0, 2)
        || ! writeText (w.outside.getChildFile ("kept.wav"), "outside"))
        std::abort();
    std::vector<std::string> users;
    for (const auto* name : userFiles)
    {
        if (! writeText (w.tape.getChildFile (name), juce::String ("a user's ") + name))
            std::abort();
        users.push_back (name);
    }

    // the input: the tape's journal, SPLIT's, the user's files
    const std::string input (reinterpret_cast<const char*> (data), size);
    auto [tapeText, rest] = splitAt (input, "@SPLIT@");
    auto [splitText, files] = splitAt (rest, "@FILES@");
    for (size_t from = 0, made = 0; from < files.size() && made < 16;)
    {
        auto end = files.find ('\n', from);
        if (end == std::string::npos)
            end = files.size();
        const auto name = files.substr (from, end - from);
        from = end + 1;
        struct stat st {};
        const auto path = w.tape.getFullPathName().toStdString() + "/" + name;
        if (! isUsersName (name) || ::lstat (path.c_str(), &st) == 0)
            continue;
        if (FILE* f = std::fopen (path.c_str(), "wb"))
        {
            const auto content = "a user's " + name;
            std::fwrite (content.data(), 1, content.size(), f);
            std::fclose (f);
            users.push_back (name);
            ++made;
        }
    }
    if (::symlink ("../../outside/kept.wav", w.tape.getChildFile ("elsewhere.wav").getFullPathName().toRawUTF8()) != 0)
        std::abort();

    // the saved files' identities, and the program's own new files, left as a save and a split cut short leave them
    for (size_t i = 0; i < std::size (tapeNames); ++i)
        tapeText = replaceAll (tapeText, "@R" + std::to_string (i + 1) + "@", identityText (readAll (w.tape.getChildFile (tapeNames[i]).getFullPathName().toStdString())));
    for (size_t i = 0; i < 2; ++i)
        splitText = replaceAll (splitText, "@Q" + std::to_string (i + 1) + "@", identityText (readAll (split.getChildFile (splitNames[i]).getFullPathName().toStdString())));
    std::vector<std::string> temporaries, splitTemporaries;
    std::vector<ino_t> inodes, splitInodes;
    if (! leaveNewFiles (w.tape, newTargets, std::size (newTargets), "@T", "@I", tapeText, temporaries, inodes)
        || ! leaveNewFiles (split, newSplitTargets, std::size (newSplitTargets), "@S", "@J", splitText, splitTemporaries, splitInodes))
        std::abort();
    tapeText = withChecksum (tapeText);
    splitText = withChecksum (splitText);
    if ((! tapeText.empty() && ! writeJournal (w.tape, tapeText)) || (! splitText.empty() && ! writeJournal (split, splitText)))
        std::abort();

    const auto before = listing (w.tape);
    const auto outsideBefore = listing (w.outside);

    // a later run: what the killed save left is older than it
    struct timespec now {};
    ::clock_gettime (CLOCK_REALTIME_COARSE, &now);
    platform::FileReplacement::setRunStartNs ((juce::int64) (now.tv_sec + 60) * 1000000000);
    platform::FileReplacement::setSweepTimeNs ((juce::int64) (now.tv_sec + 60) * 1000000000 + platform::FileReplacement::leftoverAgeNs);

    const auto result = w.project->open (w.tape);
    platform::runMessageLoopFor (0);

    const auto after = listing (w.tape);
    if (listing (w.outside) != outsideBefore)
        std::abort();
    for (const auto& name : users)
        if (after.count (name) == 0 || after.at (name) != before.at (name))
            std::abort();
    if (after.count ("elsewhere.wav") == 0 || after.at ("elsewhere.wav") != before.at ("elsewhere.wav")
        || after.count ("stuff") == 0 || after.at ("stuff").kind != S_IFDIR || after.count ("SPLIT") == 0 || after.at ("SPLIT").kind != S_IFDIR)
        std::abort();

    // the program's new files: at their own names, or their targets', or gone
    const auto onlyAtItsNames = [&] (const std::vector<std::string>& names, const std::vector<ino_t>& madeInodes,
                                     const char* const* targets, const std::string& prefix, size_t followable)
    {
        for (size_t i = 0; i < names.size(); ++i)
            for (const auto& [name, entry] : after)
                if (entry.inode == madeInodes[i] && entry.kind == S_IFREG && name != prefix + names[i]
                    && (i >= followable || name != prefix + targets[i]))
                    std::abort();
    };
    onlyAtItsNames (temporaries, inodes, newTargets, {}, 4);
    onlyAtItsNames (splitTemporaries, splitInodes, newSplitTargets, "SPLIT/", 2);

    // each folder's journal: followed, left as it was, or set aside whole; its folder's names as the rules say
    const auto checkFolder = [&] (const std::string& prefix, const std::string& journalText, const std::vector<std::string>& names,
                                  const std::vector<std::string>& targets, const std::vector<ino_t>& newInodes, bool removes)
    {
        const auto journal = prefix + platform::ReplacementSet::journalName;
        const bool stands = after.count (journal) > 0;
        if (stands && (before.count (journal) == 0 || after.at (journal) != before.at (journal)))
            std::abort();
        bool setAside = false;
        for (const auto& [name, entry] : after)
            if (before.count (name) == 0 && name.compare (0, journal.size() + 8, journal + ".damaged") == 0)
            {
                if (entry.bytes != journalText || setAside || stands)
                    std::abort();
                setAside = true;
            }
        const bool followed = before.count (journal) > 0 && ! stands && ! setAside;
        for (const auto& n : names)
        {
            const auto name = prefix + n;
            const bool was = before.count (name) > 0, is = after.count (name) > 0;
            if (was && ! is)
            {
                // taken away only by a journal followed, never project.json, nothing in SPLIT
                if (! removes || n == "project.json" || ! followed)
                    std::abort();
                continue;
            }
            if (! is || (was && after.at (name) == before.at (name)))
                continue;
            // anything else there is its new file, put there by a journal followed
            bool itsNewFile = false;
            for (size_t i = 0; i < targets.size(); ++i)
                itsNewFile = itsNewFile || (targets[i] == n && newInodes[i] == after.at (name).inode);
            if (! itsNewFile || ! followed)
                std::abort();
        }
        // a journal not followed changes nothing of the folder's own names
        if (stands)
            for (const auto& [name, entry] : before)
                if (name.compare (0, prefix.size(), prefix) == 0 && (after.count (name) == 0 || after.at (name) != entry))
                    std::abort();
        return stands;
    };
    const bool tapeStands = checkFolder ({}, tapeText, { std::begin (tapeNames), std::end (tapeNames) },
                                         { newTargets, newTargets + 4 }, { inodes.begin(), inodes.begin() + 4 }, true);
    checkFolder ("SPLIT/", splitText, { std::begin (splitNames), std::end (splitNames) }, { newSplitTargets, newSplitTargets + 2 },
                 { splitInodes.begin(), splitInodes.begin() + 2 }, false);
    if (tapeStands && result.isEmpty())
        std::abort();
    return 0;
}
