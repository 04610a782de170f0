// OPEN of a tape whose folder holds a journal of a save (".changes_pending"): the input is the
// journal. In it "@T1@" to "@T5@" stand for the names of the new files the program itself left in
// the folder (made by its own replacement, as a save cut short leaves them), "@I1@" to "@I5@" for
// their size, inode and modification time as a journal gives them, and a last line "end\t@@" for
// the checksum of the lines before it, so that inputs reach past the checks of the text to the
// steps. The folder (on a memory file system where there is one) holds a saved tape of two tracks
// with its mix, those new files (the first four a save of track 2, the mix and project.json, the
// fifth one of a file no tape has), a user's files with names like the program's, a folder and a
// link to a file outside; beside it stands an outside folder.
//
// The checks are what OPEN may do to files, not how it does it:
// - every file of the user's is as it was, byte for byte, at its name; nothing outside changed;
// - a new file of the program's own goes only onto its own target: wherever it is found
//   afterwards, it is at its temporary name or at its target's, never anywhere else;
// - each of the tape's names holds afterwards what it held, or the program's new file for it, or
//   (a take, the mix, never project.json) nothing, and then only when the journal was followed;
// - a journal left standing is byte for byte as it was, and then nothing in the folder changed.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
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

    std::string identityText (const struct stat& st)
    {
        char text[96];
        std::snprintf (text, sizeof (text), "%lld\t%llu\t%lld.%09ld", (long long) st.st_size, (unsigned long long) st.st_ino,
                       (long long) st.st_mtim.tv_sec, (long) st.st_mtim.tv_nsec);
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
    if (! platform::deleteRecursively (w.tape.getParentDirectory()) || ! platform::deleteRecursively (w.outside))
        std::abort();
    if (! w.tape.createDirectory() || ! w.outside.createDirectory() || ! w.tape.getChildFile ("stuff").createDirectory())
        std::abort();

    // the saved tape, the user's files, a link to a file outside
    if (! writeText (w.tape.getChildFile ("project.json"), projectJson)
        || ! writeWavFile (w.tape.getChildFile ("track1_raw.wav"), take (300, 0.2f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track1_FX.wav"), take (300, 0.3f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track2_raw.wav"), take (200, 0.4f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("track2_FX.wav"), take (200, 0.5f), 48000.0, 2)
        || ! writeWavFile (w.tape.getChildFile ("mix.wav"), take (300, 0.6f), 48000.0, 2)
        || ! writeText (w.outside.getChildFile ("kept.wav"), "outside"))
        std::abort();
    for (const auto* name : userFiles)
        if (! writeText (w.tape.getChildFile (name), juce::String ("a user's ") + name))
            std::abort();
    if (::symlink ("../../outside/kept.wav", w.tape.getChildFile ("elsewhere.wav").getFullPathName().toRawUTF8()) != 0)
        std::abort();

    // the program's own new files, left as a save cut short leaves them
    std::vector<std::string> temporaries;
    std::vector<ino_t> inodes;
    std::string text (reinterpret_cast<const char*> (data), size);
    for (size_t i = 0; i < std::size (newTargets); ++i)
    {
        platform::FileReplacement replacement (w.tape.getChildFile (newTargets[i]));
        const juce::String content = i == 3 ? juce::String (newProjectJson) : "new " + juce::String (newTargets[i]);
        bool written = false;
        if (i < 3)
        {
            auto stream = replacement.createStream();
            written = stream != nullptr && stream->writeText (content, false, false, nullptr);
            stream.reset();
            written = written && replacement.finish();
        }
        else
        {
            written = replacement.writeAndFinish (content.toRawUTF8(), content.getNumBytesAsUTF8());
        }
        if (! written)
            std::abort();
        replacement.keepTemporaryFile();
        const auto name = replacement.getTemporaryFile().getFileName().toStdString();
        struct stat st {};
        if (::lstat (replacement.getTemporaryFile().getFullPathName().toRawUTF8(), &st) != 0)
            std::abort();
        temporaries.push_back (name);
        inodes.push_back (st.st_ino);
        text = replaceAll (text, "@T" + std::to_string (i + 1) + "@", name);
        text = replaceAll (text, "@I" + std::to_string (i + 1) + "@", identityText (st));
    }
    const std::string endMark = "end\t@@";
    if (text.size() >= endMark.size() && text.compare (text.size() - endMark.size(), endMark.size(), endMark) == 0)
    {
        text.resize (text.size() - endMark.size());
        text += checksumLine (text);
    }
    const auto journal = w.tape.getChildFile (platform::ReplacementSet::journalName);
    {
        juce::FileOutputStream out (journal);
        if (out.failedToOpen() || ! out.write (text.data(), text.size()))
            std::abort();
    }

    const auto before = listing (w.tape);
    const auto outsideBefore = listing (w.outside);
    std::map<std::string, ino_t> tapeInodes;
    for (const auto* name : tapeNames)
        tapeInodes[name] = before.at (name).inode;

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
    for (const auto* name : userFiles)
        if (after.count (name) == 0 || after.at (name) != before.at (name))
            std::abort();
    if (after.count ("elsewhere.wav") == 0 || after.at ("elsewhere.wav") != before.at ("elsewhere.wav")
        || after.count ("stuff") == 0 || after.at ("stuff").kind != S_IFDIR)
        std::abort();

    // the program's new files: at their own names, or their targets', or gone
    for (size_t i = 0; i < temporaries.size(); ++i)
        for (const auto& [name, entry] : after)
            if (entry.inode == inodes[i] && entry.kind == S_IFREG && name != temporaries[i]
                && (i == 4 || name != newTargets[i]))
                std::abort();

    const bool journalStands = after.count (platform::ReplacementSet::journalName) > 0;
    for (const auto* name : tapeNames)
    {
        const std::string n (name);
        if (after.count (n) == 0)
        {
            // taken away only by a journal followed, and never project.json
            if (n == "project.json" || journalStands)
                std::abort();
            continue;
        }
        const auto inode = after.at (n).inode;
        bool itsNewFile = false;
        for (size_t i = 0; i < 4; ++i)
            itsNewFile = itsNewFile || (newTargets[i] == n && inodes[i] == inode);
        if (inode != tapeInodes[n] && ! itsNewFile)
            std::abort();
    }

    // a journal not followed changes nothing
    if (journalStands && after != before)
        std::abort();
    if (journalStands && result.isEmpty())
        std::abort();
    return 0;
}
