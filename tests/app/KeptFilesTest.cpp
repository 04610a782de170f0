// Every file the program keeps is written whole or not at all. Each writer, as the program calls
// it, meets a file-size limit (a session's "ulimit -f") or a full disk part way through its new
// file: at the file's last byte, inside its last buffered bytes, in its header, in its middle;
// a read-only folder; a folder, a link or a write-protected file at the file's name. It must
// say that it failed and leave the earlier file byte for byte, with its permissions and nothing
// beside it. Killed at any step of its write, it leaves its files all as they were or all new,
// and nothing of the killed write survives the program's next start or the tape's next open.
// Each case runs in a child process of its own, so that the limit, the full disk and whatever
// the writer holds stay there.
#include "app/KeptFileLeftovers.h"
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/CrashListEntry.h"
#include "host/PluginHost.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/Session.h"
#include "project/AudioFiles.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"
#include "project/TapeProject.h"
#include "update/UpdateState.h"

#include "support/LaterRun.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A kept file's writer as the program calls it, in a home folder of the case's own.
    struct Writer
    {
        const char* name;
        // The file it keeps.
        std::function<juce::File (const juce::File& home)> target;
        // Everything the new write needs, the earlier file included; true when all was written.
        std::function<bool (const juce::File& home)> prepare;
        // The new content; what the writer answered.
        std::function<bool (const juce::File& home)> write;
        // What the program does before it next reads or writes the file: open the tape it is
        // in, or start (the files of the settings folder); nothing where the writer itself sees
        // to what an earlier write left.
        std::function<void (const juce::File& home)> reopen;
        // Whether its files change as one: not a track's split, whose print is a file of its own,
        // written before its stems are.
        bool oneStep = true;
        // Whether it adds to the end of its file in place (the scan log) rather than writing a
        // new one: it needs room for its new bytes alone.
        bool appends = false;
    };

    // Opens the tape in the folder as the program opens one.
    void openTape (const juce::File& folder)
    {
        Settings settings;
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (TapeEngine::maxTracks);
        TapeProject project (engine, settings);
        project.open (folder);
    }

    // The program starting in the home folder.
    void start (const juce::File&)
    {
        removeLeftoversOfKeptFiles();
    }

    juce::AudioBuffer<float> tone (int channels, int samples, double hz)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                audio.setSample (c, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (c + 1) * i / 48000.0)
                                           + 0.05f * (random.nextFloat() - 0.5f));
        return audio;
    }

    // Three blocks of the take writer and a short last one: JUCE's file stream held that last
    // one in its buffer.
    constexpr int takeSamples = 3 * 65536 + 3001;

    juce::var projectDocument (int tracks);

    // A take of a tape (its project.json beside it).
    Writer takeWriter (const char* name, int quality)
    {
        return { name,
                 [] (const juce::File& home) { return home.getChildFile ("TAPE/track1_raw.wav"); },
                 [quality] (const juce::File& home)
                 {
                     return home.getChildFile ("TAPE").createDirectory() && writeProjectJson (home.getChildFile ("TAPE"), projectDocument (1))
                         && writeWavFile (home.getChildFile ("TAPE/track1_raw.wav"), tone (1, 24000, 220.0), 48000.0, quality);
                 },
                 [quality] (const juce::File& home)
                 {
                     return writeWavFile (home.getChildFile ("TAPE/track1_raw.wav"), tone (1, takeSamples, 440.0), 48000.0, quality);
                 },
                 [] (const juce::File& home) { openTape (home.getChildFile ("TAPE")); } };
    }

    juce::var projectDocument (int tracks)
    {
        juce::String text ("{\"app\": \"VAZI DODU\", \"version\": 1, \"name\": \"KEPT\", \"tracks\": [");
        for (int i = 0; i < tracks; ++i)
            text << (i > 0 ? ", " : "") << "{\"name\": \"TRACK " << (i + 1) << "\", \"input\": " << i
                 << ", \"level\": 0.8, \"pan\": 0, \"mute\": false, \"chain\": \"\", \"raw\": \"track" << (i + 1)
                 << "_raw.wav\", \"fx\": \"track" << (i + 1) << "_fx.wav\"}";
        text << "], \"master\": {\"level\": 0.8, \"chain\": \"\"}}";
        return juce::JSON::parse (text);
    }

    juce::PluginDescription plugin (int i)
    {
        juce::PluginDescription d;
        d.name = "Plug " + juce::String (i);
        d.manufacturerName = "Maker";
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.fileOrIdentifier = "/usr/lib/vst3/Plug" + juce::String (i) + ".vst3";
        d.uniqueId = 1000 + i;
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    bool savePlugins (int count)
    {
        PluginHost host;
        for (int i = 0; i < count; ++i)
            host.getKnownPlugins().addType (plugin (i));
        return host.saveKnownPlugins();
    }

    juce::StringArray crashLines (int count)
    {
        juce::StringArray lines;
        for (int i = 0; i < count; ++i)
            lines.add ("/home/user/.vst3/Crashing Plug " + juce::String (i) + ".vst3");
        return lines;
    }

    bool storeDevice (int inputs)
    {
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "JACK");
        state.setAttribute ("audioOutputDeviceName", "system");
        state.setAttribute ("audioInputDeviceName", "system");
        state.setAttribute ("audioDeviceRate", 48000);
        state.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", inputs));
        return TapeEngine::storeDeviceState (TapeEngine::getDeviceSettingsFile(), state);
    }

    bool storeJson (const juce::File& file, int entries)
    {
        return (bool) otupdate::rewriteJsonFile (file, [entries] (juce::var& object)
        {
            for (int i = 0; i < entries; ++i)
                object.getDynamicObject()->setProperty ("product" + juce::String (i), "skipped 1.2." + juce::String (i));
        });
    }

    bool saveSettings (int length)
    {
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", "/home/user/" + juce::String::repeatedString ("tapes/", length));
        settings.getUserSettings()->setValue ("bufferSize", 256);
        return settings.saveIfNeeded();
    }

    // A saved tape with takes on tracks 1 and 2 and its mix; then opened, track 1 erased, a longer
    // take recorded on track 2 and saved: the save changes the folder as one step or not at all.
    // The save's answer: empty when saved, "OPEN: " and the open's answer when the tape did not open.
    juce::String saveTapeSaying (const juce::File& home, bool changed)
    {
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", home.getChildFile ("TAPES").getFullPathName());
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (3);
        TapeProject project (engine, settings);
        project.name = "STEP";
        project.bounceOnSave = true;
        if (! changed)
        {
            engine.writeTrack (0, tone (1, 24000, 220.0));
            engine.writeTrack (1, tone (1, 24000, 330.0));
            return project.save ({});
        }
        if (const auto error = project.open (home.getChildFile ("TAPES/STEP")); error.isNotEmpty())
            return "OPEN: " + error;
        engine.eraseTrack (0);
        engine.writeTrack (1, tone (1, takeSamples, 440.0));
        return project.save ({});
    }

    bool saveTape (const juce::File& home, bool changed)
    {
        return saveTapeSaying (home, changed).isEmpty();
    }

    // A saved tape with a take on track 1, bounced (or its track 1 printed and split into stems);
    // then opened, a longer take recorded on track 1 and bounced (split) again.
    bool bounceOrSplit (const juce::File& home, bool changed, bool split)
    {
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", home.getChildFile ("TAPES").getFullPathName());
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (2);
        TapeProject project (engine, settings);
        project.name = "MIX";
        if (! changed)
        {
            engine.writeTrack (0, tone (1, 24000, 220.0));
            if (project.save ({}).isNotEmpty())
                return false;
        }
        else
        {
            if (project.open (home.getChildFile ("TAPES/MIX")).isNotEmpty())
                return false;
            engine.writeTrack (0, tone (1, takeSamples, 440.0));
        }
        if (split)
            return project.splitTrack (0, {}).isEmpty();
        juce::String error;
        return project.bounce (error, {}) != juce::File() && error.isEmpty();
    }

    // One line of scan.log, of about five times length bytes.
    bool logScan (int length)
    {
        return appDataFolder().createDirectory() && appendScanLog ("ok        " + juce::String::repeatedString ("type ", length));
    }

    const std::vector<Writer>& writers()
    {
        static const std::vector<Writer> all {
            takeWriter ("take32bit", 0),
            takeWriter ("take24bit", 1),
            takeWriter ("take16bit", 2),
            { "stems",
              [] (const juce::File& home) { return home.getChildFile ("SPLIT/mix_DRUMS.wav"); },
              [] (const juce::File& home)
              {
                  // stems of an earlier, shorter mix of the tape, then the mix to split now
                  const auto mix = home.getChildFile ("mix.wav");
                  return writeProjectJson (home, projectDocument (0)) && writeWavFile (mix, tone (2, 24000, 110.0), 48000.0, 0)
                      && splitIntoStems (mix, home.getChildFile ("SPLIT"), {}, nullptr).error.isEmpty()
                      && writeWavFile (mix, tone (2, 96000 + 777, 330.0), 48000.0, 0);
              },
              [] (const juce::File& home)
              {
                  return splitIntoStems (home.getChildFile ("mix.wav"), home.getChildFile ("SPLIT"), {}, nullptr).error.isEmpty();
              },
              openTape },
            { "projectJson",
              [] (const juce::File& home) { return home.getChildFile ("TAPE/project.json"); },
              [] (const juce::File& home)
              {
                  return home.getChildFile ("TAPE").createDirectory() && writeProjectJson (home.getChildFile ("TAPE"), projectDocument (1));
              },
              [] (const juce::File& home) { return writeProjectJson (home.getChildFile ("TAPE"), projectDocument (10)); },
              [] (const juce::File& home) { openTape (home.getChildFile ("TAPE")); } },
            { "updateState",
              [] (const juce::File&) { return otupdate::getStateFile(); },
              [] (const juce::File&) { return storeJson (otupdate::getStateFile(), 2); },
              [] (const juce::File&) { return storeJson (otupdate::getStateFile(), 60); },
              [] (const juce::File&) {} },
            { "feedCache",
              [] (const juce::File&) { return otupdate::getFeedCacheFile(); },
              [] (const juce::File&) { return storeJson (otupdate::getFeedCacheFile(), 3); },
              [] (const juce::File&) { return storeJson (otupdate::getFeedCacheFile(), 80); },
              [] (const juce::File&) {} },
            { "settings",
              [] (const juce::File&) { return Settings::makeOptions().getDefaultFile(); },
              [] (const juce::File&) { return saveSettings (2); },
              [] (const juce::File&) { return saveSettings (300); },
              start },
            { "pluginsXml",
              [] (const juce::File&) { return PluginHost::getKnownPluginsFile(); },
              [] (const juce::File&) { return savePlugins (2); },
              [] (const juce::File&) { return savePlugins (12); },
              start },
            { "crashList",
              [] (const juce::File&) { return PluginHost::getCrashedListFile(); },
              [] (const juce::File&)
              {
                  return PluginHost::getCrashedListFile().getParentDirectory().createDirectory()
                      && writeCrashList (PluginHost::getCrashedListFile(), crashLines (1));
              },
              [] (const juce::File&) { return writeCrashList (PluginHost::getCrashedListFile(), crashLines (40)); },
              start },
            { "tapeSave",
              [] (const juce::File& home) { return home.getChildFile ("TAPES/STEP/mix.wav"); },
              [] (const juce::File& home) { return saveTape (home, false); },
              [] (const juce::File& home) { return saveTape (home, true); },
              [] (const juce::File& home) { openTape (home.getChildFile ("TAPES/STEP")); } },
            { "scanLog",
              [] (const juce::File&) { return scanLogFile(); },
              [] (const juce::File&) { return logScan (10) && logScan (20); },
              [] (const juce::File&) { return logScan (4000); },
              start, true, true },
            { "bounce",
              [] (const juce::File& home) { return home.getChildFile ("TAPES/MIX/mix.wav"); },
              [] (const juce::File& home) { return bounceOrSplit (home, false, false); },
              [] (const juce::File& home) { return bounceOrSplit (home, true, false); },
              [] (const juce::File& home) { openTape (home.getChildFile ("TAPES/MIX")); } },
            { "trackSplit",
              [] (const juce::File& home) { return home.getChildFile ("TAPES/MIX/SPLIT/track1_FX.wav"); },
              [] (const juce::File& home) { return bounceOrSplit (home, false, true); },
              [] (const juce::File& home) { return bounceOrSplit (home, true, true); },
              [] (const juce::File& home) { openTape (home.getChildFile ("TAPES/MIX")); },
              false },
            { "audioDeviceXml",
              [] (const juce::File&) { return TapeEngine::getDeviceSettingsFile(); },
              [] (const juce::File&) { return storeDevice (2); },
              [] (const juce::File&) { return storeDevice (1500); },
              start },
        };
        return all;
    }

    // Where the new file's bytes stop fitting, from its full size.
    struct Limit
    {
        const char* what;
        std::function<juce::int64 (juce::int64 size)> at;
    };

    const Limit limits[] = {
        { "at the file's last byte", [] (juce::int64 size) { return size - 1; } },
        { "inside its last buffered bytes", [] (juce::int64 size) { return size - juce::jmin (size / 4, (juce::int64) 12000); } },
        { "in its header", [] (juce::int64) { return (juce::int64) 20; } },
        { "in its middle", [] (juce::int64 size) { return size / 2; } },
    };

    // Every file under the folder with its bytes, by its path inside it.
    std::map<juce::String, juce::MemoryBlock> contents (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> all;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            entry.getFile().loadFileAsData (bytes);
            all[entry.getFile().getRelativePathFrom (folder)] = bytes;
        }
        return all;
    }

    juce::String differences (const std::map<juce::String, juce::MemoryBlock>& before,
                              const std::map<juce::String, juce::MemoryBlock>& after)
    {
        juce::StringArray changed;
        for (const auto& [name, bytes] : before)
            if (after.count (name) == 0 || after.at (name) != bytes)
                changed.add (name + (after.count (name) == 0 ? " (gone)" : " (changed)"));
        for (const auto& [name, bytes] : after)
            if (before.count (name) == 0)
                changed.add (name + " (new)");
        return changed.joinIntoString (", ");
    }

    bool setFileSizeLimit (rlim_t bytes)
    {
        struct rlimit limit {};
        if (::getrlimit (RLIMIT_FSIZE, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    // How the new file is cut short: the size it may reach.
    using Constraint = std::function<juce::String (const juce::File& home, juce::int64 size)>;

    // In a child of inChild: where it tells the test process that it is still at work.
    int progressPipe = -1;
    constexpr char stillAtWork = '\x01';

    // Tells the test process that the child is still at work: it waits on that, not on a time
    // for the whole of a long body.
    void reportProgress()
    {
        if (progressPipe >= 0)
            [[maybe_unused]] const auto written = ::write (progressPipe, &stillAtWork, 1);
    }

    // Runs body in a child process, in home (a fresh folder, or a tmpfs mounted there when
    // tmpfsBytes > 0, seen by the child only), with HOME and the configuration folder in it. What
    // body reports; "skip: ..." when the tmpfs could not be mounted.
    juce::String inChild (const juce::File& home, juce::int64 tmpfsBytes,
                          const std::function<juce::String()>& body)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return "no pipe";
        std::fflush (nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::close (fds[0]);
            progressPipe = fds[1];
            const auto report = [&] (const juce::String& text)
            {
                const auto* p = text.toRawUTF8();
                for (size_t left = text.getNumBytesAsUTF8(); left > 0;)
                {
                    const auto n = ::write (fds[1], p, left);
                    if (n <= 0)
                        break;
                    p += n;
                    left -= (size_t) n;
                }
                std::_Exit (0);
            };

            // A message queue of its own (a split runs the message loop while it waits): the
            // one it was forked with is shared with the test process and every other child.
            juce::MessageManager::deleteInstance();
            platform::ignoreFileSizeSignal();   // as the program does first thing
            if (tmpfsBytes > 0)
            {
                const auto options = "size=" + juce::String (tmpfsBytes);
                if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount ("tmpfs", home.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) != 0)
                    report ("skip: a tmpfs could not be mounted here (" + juce::String (std::strerror (errno)) + ")");
            }
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("ORVOTECH_UPDATE_DIR");
            report (body());
        }

        ::close (fds[1]);
        if (child < 0)
        {
            ::close (fds[0]);
            return "no child process";
        }
        juce::MemoryOutputStream text;
        char buffer[4096];
        for (;;)
        {
            pollfd p { fds[0], POLLIN, 0 };
            if (::poll (&p, 1, 240000) <= 0)
                break;   // a child silent that long hangs (a step takes well under a second): it is ended below
            const auto n = ::read (fds[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            text.write (buffer, (size_t) n);
        }
        ::close (fds[0]);
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);
        if (WIFSIGNALED (status) && WTERMSIG (status) != SIGKILL)
            return "the child ended with signal " + juce::String (WTERMSIG (status));
        const auto answer = text.toString().removeCharacters (juce::String::charToString (stillAtWork));
        if (answer.isEmpty() && WIFSIGNALED (status))
            return "the child hung";
        return answer;
    }

    // Empties the folder.
    void emptyFolder (const juce::File& home)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (home, false, "*", juce::File::findFilesAndDirectories))
            entry.getFile().deleteRecursively();
    }

    // The writer's new content once, to learn its size, then, in an emptied home, the earlier
    // content, the constraint, and the new content again. What went wrong, or "" when the writer
    // failed as it should and left everything as it was.
    juce::String runCase (const Writer& writer, const juce::File& home, juce::int64 tmpfsBytes,
                          const Constraint& constrain, const std::function<void()>& release)
    {
        return inChild (home, tmpfsBytes, [&]() -> juce::String
        {
            if (! writer.prepare (home) || ! writer.write (home))
                return "the writer failed without a limit";
            const auto size = writer.target (home).getSize();
            if (size < 100)
                return "the new file is only " + juce::String (size) + " bytes";
            emptyFolder (home);
            if (! writer.prepare (home))
                return "the earlier content could not be written";
            const auto earlier = contents (home);
            if (earlier.count (writer.target (home).getRelativePathFrom (home)) == 0)
                return "no earlier file";

            const auto constraint = constrain (home, size);
            if (constraint.isNotEmpty())
                return constraint;
            const bool answered = writer.write (home);
            release();

            juce::String problems;
            if (answered)
                problems << "the writer reported success. ";
            const auto changes = differences (earlier, contents (home));
            if (changes.isNotEmpty())
                problems << "changed: " << changes;
            return problems.trim();
        });
    }

    class KeptFiles : public ::testing::TestWithParam<size_t>
    {
    protected:
        const Writer& writer() const { return writers()[GetParam()]; }
    };
}

TEST_P (KeptFiles, UnderAFileSizeLimitTheWriterFailsAndTheEarlierFileStays)
{
    for (const auto& limit : limits)
    {
        SCOPED_TRACE (limit.what);
        vzdtest::TempDir home;
        const auto result = runCase (writer(), home.dir, 0,
                                     [&] (const juce::File&, juce::int64 size)
                                     {
                                         return setFileSizeLimit ((rlim_t) limit.at (size)) ? juce::String()
                                                                                            : juce::String ("no file-size limit");
                                     },
                                     [] { setFileSizeLimit (RLIM_INFINITY); });
        EXPECT_EQ (result, "");
    }
}

// The disk fills up (a small tmpfs) with room left for all of the new file but its last page, or
// for half of it.
TEST_P (KeptFiles, OnAFullDiskTheWriterFailsAndTheEarlierFileStays)
{
    struct Room { const char* what; juce::int64 (*of) (juce::int64 size); };
    const Room rooms[] = {
        { "room for all but the last page", [] (juce::int64 size) { return (size - 1) / 4096 * 4096; } },
        { "room for half of it", [] (juce::int64 size) { return size / 2 / 4096 * 4096; } },
    };
    for (const auto& room : rooms)
    {
        SCOPED_TRACE (room.what);
        vzdtest::TempDir home;
        juce::File filler;
        const auto result = runCase (writer(), home.dir, 16 << 20,
                                     [&] (const juce::File& dir, juce::int64 size) -> juce::String
                                     {
                                         struct statvfs fs {};
                                         if (::statvfs (dir.getFullPathName().toRawUTF8(), &fs) != 0)
                                             return "no statvfs";
                                         const auto free = (juce::int64) fs.f_bavail * (juce::int64) fs.f_frsize;
                                         // an appending writer needs the pages past those its
                                         // earlier content fills; any other, a whole new file
                                         const auto pages = [] (juce::int64 bytes) { return (bytes + 4095) / 4096; };
                                         const auto needed = writer().appends
                                                               ? (pages (size) - pages (writer().target (dir).getSize())) * 4096
                                                               : size;
                                         const auto fill = free - room.of (needed);
                                         if (fill <= 0)
                                             return "the tmpfs is too small";
                                         filler = dir.getChildFile ("filler");
                                         const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                                         const bool filled = fd >= 0 && ::posix_fallocate (fd, 0, (off_t) fill) == 0;
                                         if (fd >= 0)
                                             ::close (fd);
                                         return filled ? juce::String() : juce::String ("the tmpfs could not be filled");
                                     },
                                     [&] { filler.deleteFile(); });
        if (result.startsWith ("skip: "))
            GTEST_SKIP() << result.substring (6);
        EXPECT_EQ (result, "");
    }
}

namespace
{
    bool isTemporaryName (const juce::String& path)
    {
        return platform::FileReplacement::isTemporaryName (path.fromLastOccurrenceOf ("/", false, false).toStdString());
    }

    // The files without temporary ones, with the figures of the times a writer puts in its text
    // (the save's time in project.json, each line's in scan.log) made alike. Without, too, the
    // empty file by which a change of many files claims its journal's name where the file system
    // cannot rename without replacing: a program ended just then leaves it, and the next one sets
    // it aside as a record that decided nothing, and says so.
    std::map<juce::String, juce::MemoryBlock> comparable (const std::map<juce::String, juce::MemoryBlock>& files)
    {
        std::map<juce::String, juce::MemoryBlock> kept;
        for (const auto& [name, bytes] : files)
        {
            if (isTemporaryName (name) || (bytes.isEmpty() && name.fromLastOccurrenceOf ("/", false, false).startsWith (".changes_pending.damaged")))
                continue;
            auto copy = bytes;
            if (name.endsWith ("project.json") || name.endsWith ("scan.log"))
                for (size_t i = 0; i < copy.getSize(); ++i)
                    if (copy[i] >= '0' && copy[i] <= '9')
                        copy[i] = '0';
            kept[name] = copy;
        }
        return kept;
    }

    juce::StringArray temporariesIn (const juce::File& home)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            if (isTemporaryName (entry.getFile().getFileName()))
                names.add (entry.getFile().getRelativePathFrom (home));
        return names;
    }

    mode_t modeOf (const juce::File& file)
    {
        struct stat st {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_mode : 0;
    }

    juce::String octal (mode_t mode)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%04o", (unsigned) (mode & 07777));
        return text;
    }
}

// A folder, a write-protected file or a link stands at the kept file's name. The folder and the
// write-protected file stay as they are and the writer says it failed; a link is replaced by the
// new file, never written through.
TEST_P (KeptFiles, AnObstacleAtTheNameStaysAndALinkIsReplacedNotWrittenThrough)
{
    enum class Obstacle { folder, writeProtected, link };
    for (const auto obstacle : { Obstacle::folder, Obstacle::writeProtected, Obstacle::link })
    {
        SCOPED_TRACE (obstacle == Obstacle::folder ? "a folder" : obstacle == Obstacle::link ? "a link" : "a write-protected file");
        vzdtest::TempDir home;
        const auto result = inChild (home.dir, 0, [&]() -> juce::String
        {
            const auto& w = writer();
            if (! w.prepare (home.dir))
                return "the earlier content could not be written";
            const auto target = w.target (home.dir);
            const auto elsewhere = home.dir.getChildFile ("elsewhere.bin");
            switch (obstacle)
            {
                case Obstacle::folder:
                    if (! target.deleteFile() || ! target.getChildFile ("inside").create().wasOk())
                        return "no folder at the name";
                    break;
                case Obstacle::writeProtected:
                    if (::chmod (target.getFullPathName().toRawUTF8(), 0444) != 0)
                        return "no chmod";
                    break;
                case Obstacle::link:
                    if (! target.moveFileTo (elsewhere) || ! elsewhere.createSymbolicLink (target, true))
                        return "no link at the name";
                    break;
            }
            const auto earlier = contents (home.dir);
            const auto earlierMode = modeOf (target);
            const auto elsewhereBefore = elsewhere.loadFileAsString();
            const bool answered = w.write (home.dir);

            juce::StringArray problems;
            const auto after = contents (home.dir);
            if (obstacle == Obstacle::link)
            {
                if (elsewhere.loadFileAsString() != elsewhereBefore)
                    problems.add ("written through the link");
                if (answered && target.isSymbolicLink())
                    problems.add ("the link stands");
            }
            else if (answered && obstacle == Obstacle::folder)
            {
                // The settings and the update service's files set aside what stands at their name
                // and holds nothing they can read, as they set aside a damaged file: the folder
                // goes whole beside it, under the name + ".damaged".
                const auto name = target.getRelativePathFrom (home.dir);
                std::map<juce::String, juce::MemoryBlock> setAside;
                for (const auto& [path, bytes] : earlier)
                    setAside[path.startsWith (name + "/") ? name + ".damaged" + path.substring (name.length()) : path] = bytes;
                auto others = after;
                others.erase (name);
                const auto changes = differences (setAside, others);
                if (changes.isNotEmpty() || ! target.existsAsFile())
                    problems.add ("the writer reported success; changed: " + differences (earlier, after));
            }
            else
            {
                if (answered)
                    problems.add ("the writer reported success");
                const auto changes = differences (earlier, after);
                if (changes.isNotEmpty())
                    problems.add ("changed: " + changes);
                if (modeOf (target) != earlierMode)
                    problems.add ("mode " + octal (earlierMode) + " became " + octal (modeOf (target)));
            }
            const auto left = temporariesIn (home.dir);
            if (! left.isEmpty())
                problems.add ("left: " + left.joinIntoString (", "));
            return problems.joinIntoString ("; ");
        });
        EXPECT_EQ (result, "");
    }
}

// The folder the file is kept in is read-only (a read-only mount: even a superuser gets EROFS).
TEST_P (KeptFiles, InAReadOnlyFolderTheWriterFailsAndTheEarlierFileStays)
{
    vzdtest::TempDir home;
    const auto result = inChild (home.dir, 0, [&]() -> juce::String
    {
        const auto& w = writer();
        if (! w.prepare (home.dir))
            return "the earlier content could not be written";
        const auto earlier = contents (home.dir);
        const auto path = home.dir.getFullPathName().toRawUTF8();
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount (path, path, nullptr, MS_BIND | MS_REC, nullptr) != 0
            || ::mount (nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "skip: no read-only mount here (" + juce::String (std::strerror (errno)) + ")";
        const bool answered = w.write (home.dir);
        juce::StringArray problems;
        if (answered)
            problems.add ("the writer reported success");
        const auto changes = differences (earlier, contents (home.dir));
        if (changes.isNotEmpty())
            problems.add ("changed: " + changes);
        return problems.joinIntoString ("; ");
    });
    if (result.startsWith ("skip: "))
        GTEST_SKIP() << result.substring (6);
    EXPECT_EQ (result, "");
}

// The earlier files are private (0600) or shared with a group (0640, another group): each file
// written anew keeps its permissions and group.
TEST_P (KeptFiles, EveryFileWrittenAnewKeepsItsPermissionsAndGroup)
{
    for (const mode_t mode : { (mode_t) 0600, (mode_t) 0640 })
    {
        SCOPED_TRACE (octal (mode).toStdString());
        vzdtest::TempDir home;
        const auto result = inChild (home.dir, 0, [&]() -> juce::String
        {
            const auto& w = writer();
            if (! w.prepare (home.dir))
                return "the earlier content could not be written";
            const gid_t group = ::getegid() + (::geteuid() == 0 ? 4242 : 0);
            std::map<juce::String, mode_t> modes;
            for (const auto& [name, bytes] : contents (home.dir))
            {
                const auto file = home.dir.getChildFile (name);
                if (file.getFileName().endsWith (".lock"))
                    continue;
                if (::chmod (file.getFullPathName().toRawUTF8(), mode) != 0
                    || ::chown (file.getFullPathName().toRawUTF8(), (uid_t) -1, group) != 0)
                    return "no chmod";
                modes[name] = mode;
            }
            const auto earlier = contents (home.dir);
            if (! w.write (home.dir))
                return "the writer failed";
            juce::StringArray problems;
            for (const auto& [name, bytes] : contents (home.dir))
            {
                if (modes.count (name) == 0 || earlier.at (name) == bytes)
                    continue;
                struct stat st {};
                ::lstat (home.dir.getChildFile (name).getFullPathName().toRawUTF8(), &st);
                if ((st.st_mode & 07777) != mode || st.st_gid != group)
                    problems.add (name + " " + octal (st.st_mode) + " group " + juce::String ((int) st.st_gid));
            }
            const auto left = temporariesIn (home.dir);
            if (! left.isEmpty())
                problems.add ("left: " + left.joinIntoString (", "));
            return problems.joinIntoString ("; ");
        });
        EXPECT_EQ (result, "");
    }
}

// Each file the writer makes new gets what the user's umask allows, as other programs' new files
// do (umask 022; 002 of users who share their folders with a group, who may then each write the
// other's files; 077 of a private user); a file written anew afterwards, under another umask,
// keeps the permissions it has.
TEST_P (KeptFiles, EveryFileMadeNewGetsWhatTheUmaskAllows)
{
    for (const mode_t mask : { (mode_t) 022, (mode_t) 002, (mode_t) 077 })
    {
        SCOPED_TRACE ("umask " + octal (mask).toStdString());
        vzdtest::TempDir home;
        const auto result = inChild (home.dir, 0, [&]() -> juce::String
        {
            ::umask (mask);
            const auto& w = writer();
            if (! w.prepare (home.dir))
                return "the earlier content could not be written";
            juce::StringArray problems;
            std::map<juce::String, mode_t> made;
            for (const auto& [name, bytes] : contents (home.dir))
            {
                if (name.endsWith (".lock"))
                    continue;   // a lock is its user's alone
                made[name] = modeOf (home.dir.getChildFile (name)) & 07777;
                if (made[name] != (0666 & ~mask))
                    problems.add (name + " made " + octal (made[name]));
            }
            ::umask (mask == 077 ? 0 : 077);
            if (! w.write (home.dir))
                return "the writer failed";
            for (const auto& [name, mode] : made)
                if (const auto now = modeOf (home.dir.getChildFile (name)) & 07777; now != 0 && now != mode)
                    problems.add (name + " written anew " + octal (now));
            return problems.joinIntoString ("; ");
        });
        EXPECT_EQ (result, "");
    }
}

namespace
{
    // The file work of a process: its writes, syncs, renames, removals and changes of mode.
    bool isFileStep (long call)
    {
        switch (call)
        {
            case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_pwritev2:
            case SYS_fsync: case SYS_fdatasync: case SYS_sync_file_range:
            case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_link: case SYS_linkat:
            case SYS_unlink: case SYS_unlinkat: case SYS_rmdir:
            case SYS_fchmod: case SYS_fchown: case SYS_ftruncate:
                return true;
            default:
                return false;
        }
    }

    bool isWrite (long call)
    {
        return call == SYS_write || call == SYS_pwrite64 || call == SYS_writev || call == SYS_pwritev || call == SYS_pwritev2;
    }

    struct TracedRun
    {
        std::vector<long> steps;   // the file steps the child entered (the one it was killed at not included)
        bool killed = false;
        juce::String problem;      // why no child could be traced here
        juce::String failure;      // what went wrong in this process before the child could be made
    };

    // Runs work in a child process that this one traces; the child is killed (SIGKILL) as it
    // enters its file step number killAt (counted from 0; never when negative).
    TracedRun runTraced (const std::function<void()>& work, int killAt)
    {
        TracedRun run;
        reportProgress();
        // Only once this process has no other thread. A finished job's thread can still be
        // ending after its join returned (its last frees), holding a lock of the allocator's:
        // the child would inherit that lock held and wait on it for ever. (AddressSanitizer's
        // allocator takes no such lock around fork.)
        // Waited for, not without end: a thread that never ends fails the test, named.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        for (;;)
        {
            int threads = 0;
            juce::StringArray names;
            for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
            {
                if (! entry.is_directory())
                    continue;
                ++threads;
                std::ifstream comm (entry.path() / "comm");
                std::string name;
                if (std::getline (comm, name))
                    names.add (name);
            }
            if (threads <= 1)
                break;
            if (std::chrono::steady_clock::now() > limit)
            {
                run.failure = "after 120 s this process still ran " + juce::String (threads - 1) + " other thread(s) ("
                            + names.joinIntoString (", ") + "), so the traced writer could not be forked";
                return run;
            }
            ::usleep (1000);
        }
        std::fflush (nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                std::_Exit (3);
            ::raise (SIGSTOP);
            work();
            std::_Exit (0);
        }
        if (child < 0)
        {
            run.problem = "no child process";
            return run;
        }
        int status = 0;
        if (::waitpid (child, &status, 0) != child || ! WIFSTOPPED (status))
        {
            run.problem = "the child could not be traced";
            return run;
        }
        // its threads too (a split writes its stems on a thread of its own)
        ::ptrace (PTRACE_SETOPTIONS, child, nullptr,
                  (void*) (long) (PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE));
        ::ptrace (PTRACE_SYSCALL, child, nullptr, nullptr);
        for (;;)
        {
            const pid_t thread = ::waitpid (-1, &status, __WALL);
            if (thread < 0)
                break;   // all gone
            if (thread == child && WIFEXITED (status) && WEXITSTATUS (status) == 3)
                run.problem = "the child could not be traced";
            if (! WIFSTOPPED (status) || run.killed)
                continue;
            int passOn = 0;
            const int signal = WSTOPSIG (status);
            if (signal == (SIGTRAP | 0x80))
            {
                __ptrace_syscall_info info {};
                if (::ptrace (PTRACE_GET_SYSCALL_INFO, thread, (void*) sizeof (info), &info) > 0
                    && info.op == PTRACE_SYSCALL_INFO_ENTRY && isFileStep ((long) info.entry.nr)
                    && ! (isWrite ((long) info.entry.nr) && info.entry.args[0] <= 2))   // (its messages on the terminal)
                {
                    if ((int) run.steps.size() == killAt)
                    {
                        ::kill (child, SIGKILL);
                        run.killed = true;
                        continue;
                    }
                    run.steps.push_back ((long) info.entry.nr);
                }
            }
            else if (signal != SIGSTOP && (status >> 16) == 0)
            {
                passOn = signal;   // a signal of its own (a new thread's first stop is not one)
            }
            ::ptrace (PTRACE_SYSCALL, thread, nullptr, (void*) (long) passOn);
        }
        return run;
    }

    // The steps to kill at: every one that is not a write, and of each run of writes its first,
    // its middle and its last.
    std::vector<int> killPoints (const std::vector<long>& steps)
    {
        std::vector<int> points;
        for (int i = 0; i < (int) steps.size(); ++i)
        {
            if (! isWrite (steps[(size_t) i]))
            {
                points.push_back (i);
                continue;
            }
            int end = i;
            while (end + 1 < (int) steps.size() && isWrite (steps[(size_t) end + 1]))
                ++end;
            for (int p : { i, (i + end) / 2, end })
                if (points.empty() || points.back() != p)
                    points.push_back (p);
            i = end;
        }
        return points;
    }
}

namespace
{
    bool isRenameOrRemoval (long call)
    {
        switch (call)
        {
            case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_link: case SYS_linkat:
            case SYS_unlink: case SYS_unlinkat:
                return true;
            default:
                return false;
        }
    }

    // A few steps chosen where a change of many files turns: the last write (a journal's), and
    // every rename and removal after it (the journal put at its name, the new files put in their
    // places, the old ones removed, the journal taken away).
    std::vector<int> journalKillPoints (const std::vector<long>& steps)
    {
        int lastWrite = -1;
        for (int i = 0; i < (int) steps.size(); ++i)
            if (isWrite (steps[(size_t) i]))
                lastWrite = i;
        std::vector<int> points;
        if (lastWrite >= 0)
            points.push_back (lastWrite);
        for (int i = lastWrite + 1; i < (int) steps.size(); ++i)
            if (isRenameOrRemoval (steps[(size_t) i]))
                points.push_back (i);
        return points;
    }

    // Where the files are taken up again after the kill.
    enum class Place
    {
        asTheyWere,
        copied,        // a copy of the folder, every file a new inode (cp -r, a backup restored)
        mountedAgain   // the stick they are on unmounted and mounted again (its inodes numbered anew)
    };

    // How the files are written and where they are taken up again.
    struct KillSetting
    {
        bool unnamedFiles = true;       // files made unnamed (O_TMPFILE) where the file system allows
        bool noReplaceRenames = true;   // renames that refuse to replace (RENAME_NOREPLACE) where it has them
        Place place = Place::asTheyWere;
        bool journalStepsOnly = false;  // killed at journalKillPoints only
        std::function<juce::String()> mountAgain;   // for mountedAgain: what went wrong, or ""
    };

    // The program is killed (SIGKILL) at one step after another of the writer's write in home; it
    // starts again (or opens the tape again) where setting says; every file it keeps is then as it
    // was or as it is after a whole write; and once it has written the file again nothing of the
    // killed write is left. Runs in the case's child process. What went wrong, or "skip: ...".
    juce::String killedAtEveryStep (const Writer& w, const juce::File& home, const juce::File& copies, const KillSetting& setting)
    {
        platform::FileHandle::setUnnamedFilesMade (setting.unnamedFiles);
        platform::FileHandle::setNoReplaceRenamesMade (setting.noReplaceRenames);
        if (! w.prepare (home) || ! w.write (home))
            return "the writer failed without a kill";
        const auto newer = comparable (contents (home));
        emptyFolder (home);
        if (! w.prepare (home))
            return "the earlier content could not be written";
        const auto earlier = comparable (contents (home));
        // the same content again, traced to the end: its steps
        const auto whole = runTraced ([&] { std::_Exit (w.write (home) ? 0 : 1); }, -1);
        if (whole.failure.isNotEmpty())
            return whole.failure;
        if (whole.problem.isNotEmpty())
            return "skip: " + whole.problem;
        if (comparable (contents (home)) != newer)
            return "the traced write gave other files: " + differences (newer, comparable (contents (home)));

        juce::StringArray problems;
        int kills = 0;
        for (const int point : setting.journalStepsOnly ? journalKillPoints (whole.steps) : killPoints (whole.steps))
        {
            emptyFolder (home);
            if (! w.prepare (home))
                return "the earlier content could not be written";
            const auto run = runTraced ([&] { w.write (home); std::_Exit (0); }, point);
            const auto at = "killed at step " + juce::String (point + 1) + " of " + juce::String ((int) whole.steps.size())
                          + " (call " + juce::String (whole.steps[(size_t) point]) + "): ";
            if (run.failure.isNotEmpty())
                return at + run.failure;
            if (! run.killed)
                continue;   // (a write of fewer steps this time)
            ++kills;
            auto folder = home;
            if (setting.place == Place::copied)
            {
                emptyFolder (copies);
                std::error_code error;
                std::filesystem::copy (home.getFullPathName().toStdString(), copies.getFullPathName().toStdString(),
                                       std::filesystem::copy_options::recursive, error);
                if (error)
                    return at + "the folder could not be copied: " + juce::String (error.message());
                folder = copies;
            }
            if (setting.place == Place::mountedAgain)
                if (const auto failed = setting.mountAgain(); failed.isNotEmpty())
                    return at + failed;
            // the program started again (a later run: what the killed one left is older than it)
            vzdtest::LaterRun later;
            w.reopen (folder);
            const auto after = comparable (contents (folder));
            if (w.oneStep && after != earlier && after != newer)
                problems.add (at + "neither old nor new: against the old " + differences (earlier, after)
                              + "; against the new " + differences (newer, after));
            for (const auto& [name, bytes] : after)
                if (! w.oneStep && (earlier.count (name) == 0 || earlier.at (name) != bytes)
                    && (newer.count (name) == 0 || newer.at (name) != bytes))
                    problems.add (at + name + " is neither old nor new");
            if (! w.write (folder))
                problems.add (at + "the next write failed");
            const auto left = temporariesIn (folder);
            if (! left.isEmpty())
                problems.add (at + "left after the next write: " + left.joinIntoString (", "));
        }
        if (kills == 0)
            problems.add ("no write was killed");
        return problems.joinIntoString ("\n");
    }
}

// The program is killed (SIGKILL) at one step after another of its write: in the middle of its
// temporary file, at its sync, as it names it, before and between its renames, before the
// removals, before the folder's sync. Once it has started again (or opened the tape again) every file it keeps is as
// it was or as it is after a whole write, a save of many files all old or all new; and once it
// has written the file again nothing of the killed write is left.
TEST_P (KeptFiles, KilledAtAnyStepTheFilesAreWhollyOldOrNewAndTheNextWriteLeavesNoTemporary)
{
    vzdtest::TempDir home;
    const auto result = inChild (home.dir, 0, [&] { return killedAtEveryStep (writer(), home.dir, {}, {}); });
    if (result.startsWith ("skip: "))
        GTEST_SKIP() << result.substring (6);
    EXPECT_EQ (result, "");
}

INSTANTIATE_TEST_SUITE_P (Writers, KeptFiles, ::testing::Range ((size_t) 0, writers().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return std::string (writers()[info.param].name); });

namespace
{
    // Runs a tool of the system with its output dropped: its exit status (-1 when it could not run).
    int runTool (const std::vector<std::string>& args)
    {
        std::fflush (nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            const int null = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2 (null, 0);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            // nothing else of this process's: a tool that stays (exfat-fuse's daemon) would hold
            // the case's pipe open, and its end would never be seen
            ::close_range (3, ~0u, 0);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            ::execvp (argv[0], argv.data());
            std::_Exit (127);
        }
        int status = 0;
        if (child < 0 || ::waitpid (child, &status, 0) != child)
            return -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // A stick of exFAT, as a musician carries tapes on: an image file on a loop device (exfat-fuse
    // takes no plain file), mounted through exfat-fuse at a folder of its own. Unmounted and its
    // device detached with the object, whatever happened meanwhile. Where the machine has no FUSE
    // or loop devices (or no right to them) there is none, and why says so.
    class ExfatStick
    {
    public:
        ExfatStick()
        {
            if (::geteuid() != 0 || ::access ("/dev/fuse", R_OK | W_OK) != 0 || ::access ("/dev/loop-control", R_OK | W_OK) != 0)
            {
                why = "an exFAT stick needs root, /dev/fuse and /dev/loop-control, which this machine does not give";
                return;
            }
            const auto image = (place / "stick.img").getFullPathName().toStdString();
            if (runTool ({ "truncate", "-s", "64M", image }) != 0 || runTool ({ "mkfs.exfat", image }) != 0)
            {
                why = "no exFAT image could be made here (truncate, mkfs.exfat)";
                return;
            }
            juce::ChildProcess losetup;
            if (losetup.start (juce::StringArray { "losetup", "-f", "--show", juce::String (image) }))
                device = losetup.readAllProcessOutput().trim().toStdString();
            if (device.rfind ("/dev/loop", 0) != 0)
            {
                device.clear();
                why = "no loop device could be had here (losetup)";
                return;
            }
            if (! folder.createDirectory() || ! mount())
                why = "exfat-fuse would not mount the image here";
        }

        ~ExfatStick()
        {
            for (int i = 0; i < 8 && isMounted(); ++i)
                runTool ({ "umount", folder.getFullPathName().toStdString() });
            if (! device.empty())
                runTool ({ "losetup", "-d", device });
        }

        // The stick unmounted and mounted again: what went wrong, or "".
        juce::String mountAgain()
        {
            if (runTool ({ "umount", folder.getFullPathName().toStdString() }) != 0 || isMounted())
                return "the stick could not be unmounted";
            return mount() ? juce::String() : juce::String ("the stick could not be mounted again");
        }

        juce::String why;   // empty when the stick is there, mounted at folder
        vzdtest::TempDir place;
        const juce::File folder { place / "stick" };

    private:
        bool mount()
        {
            return runTool ({ "mount.exfat-fuse", device, folder.getFullPathName().toStdString() }) == 0 && isMounted();
        }

        bool isMounted() const
        {
            struct stat at {}, above {};
            return ::stat (folder.getFullPathName().toRawUTF8(), &at) == 0
                && ::stat (place.dir.getFullPathName().toRawUTF8(), &above) == 0 && at.st_dev != above.st_dev;
        }

        std::string device;
    };

    // A writer whose files change as one (a journal of the change in their folder), written and
    // killed without files made unnamed, without renames that refuse to replace, in a copy of its
    // folder, or on an exFAT stick mounted again between the kill and the next start.
    struct KilledChange
    {
        const char* name;
        const char* writer;
        bool unnamedFiles, noReplaceRenames;
        Place place;
        bool onAStick = false;
    };

    const KilledChange killedChanges[] {
        { "stemsWithoutUnnamedFiles", "stems", false, true, Place::asTheyWere },
        { "tapeSaveWithoutUnnamedFiles", "tapeSave", false, true, Place::asTheyWere },
        { "trackSplitWithoutUnnamedFiles", "trackSplit", false, true, Place::asTheyWere },
        { "stemsWithoutNoReplaceRenames", "stems", false, false, Place::asTheyWere },
        { "tapeSaveWithoutNoReplaceRenames", "tapeSave", false, false, Place::asTheyWere },
        { "trackSplitWithoutNoReplaceRenames", "trackSplit", false, false, Place::asTheyWere },
        { "stemsCopied", "stems", true, true, Place::copied },
        { "tapeSaveCopied", "tapeSave", true, true, Place::copied },
        { "trackSplitCopied", "trackSplit", true, true, Place::copied },
        { "tapeSaveOnAnExfatStickMountedAgain", "tapeSave", true, true, Place::mountedAgain, true },
    };

    class KilledChanges : public ::testing::TestWithParam<size_t> {};
}

// The program is killed at one step after another of a change of many files, where files cannot
// be made unnamed (exFAT, FAT, NFS, CIFS, most FUSE mounts), where no rename refuses to replace
// (exFAT, FAT), where the folder is copied before the program starts again, and on a real exFAT
// stick mounted again before it does (there at the steps where the change turns only: its last
// write, and each rename and removal after it). The files are wholly old or new every time: a
// journal is never at its name before it is whole, and its files are proved by their bytes, which
// a copy or a new mount keeps, not by their inodes, which neither does.
TEST_P (KilledChanges, AreWhollyOldOrNewWhereverTheyAreTakenUpAgain)
{
    const auto& c = killedChanges[GetParam()];
    const auto& all = writers();
    const auto w = std::find_if (all.begin(), all.end(), [&] (const Writer& x) { return juce::String (x.name) == c.writer; });
    ASSERT_NE (w, all.end());

    vzdtest::TempDir home, copies;
    std::unique_ptr<ExfatStick> stick;
    auto folder = home.dir;
    KillSetting setting;
    setting.unnamedFiles = c.unnamedFiles;
    setting.noReplaceRenames = c.noReplaceRenames;
    setting.place = c.place;
    if (c.onAStick)
    {
        stick = std::make_unique<ExfatStick>();
        if (stick->why.isNotEmpty())
            GTEST_SKIP() << stick->why.toStdString();
        folder = stick->folder;
        setting.journalStepsOnly = true;
        setting.mountAgain = [&] { return stick->mountAgain(); };
    }
    const auto result = inChild (folder, 0, [&] { return killedAtEveryStep (*w, folder, copies.dir, setting); });
    if (result.startsWith ("skip: "))
        GTEST_SKIP() << result.substring (6);
    EXPECT_EQ (result, "");
}

INSTANTIATE_TEST_SUITE_P (Places, KilledChanges, ::testing::Range ((size_t) 0, std::size (killedChanges)),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return std::string (killedChanges[info.param].name); });

namespace
{
    // The first bytes of the file open on the descriptor.
    juce::String startOfFile (int descriptor, size_t bytes)
    {
        char text[64] {};
        const auto n = ::pread (descriptor, text, juce::jmin (bytes, sizeof (text) - 1), 0);
        return n > 0 ? juce::String (text, (size_t) n) : juce::String();
    }
}

// A save's journal meets the file-size limit (in its first line, its middle, at its last byte) or
// a full disk once every new file of the save is written, with files made unnamed and renames that
// refuse to replace or, as on exFAT, without either. The save fails saying what it could not
// write and where, and the tape's folder stays byte for byte, with nothing left beside it.
TEST (SaveJournal, UnderALimitOrOnAFullDiskTheSaveSaysSoAndTheTapeStays)
{
    enum class Limit { header, middle, lastByte, fullDisk };
    struct Case { const char* what; Limit limit; bool withoutUnnamedFilesOrNoReplaceRenames; };
    for (const auto& c : { Case { "the file-size limit in its first line", Limit::header, false },
                           Case { "the file-size limit in its middle", Limit::middle, false },
                           Case { "the file-size limit at its last byte", Limit::lastByte, false },
                           Case { "a full disk", Limit::fullDisk, false },
                           Case { "the file-size limit in its first line, as on exFAT", Limit::header, true },
                           Case { "the file-size limit at its last byte, as on exFAT", Limit::lastByte, true },
                           Case { "a full disk, as on exFAT", Limit::fullDisk, true } })
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir home;
        const auto result = inChild (home.dir, c.limit == Limit::fullDisk ? (16 << 20) : 0, [&]() -> juce::String
        {
            platform::FileHandle::setUnnamedFilesMade (! c.withoutUnnamedFilesOrNoReplaceRenames);
            platform::FileHandle::setNoReplaceRenamesMade (! c.withoutUnnamedFilesOrNoReplaceRenames);
            const auto isJournal = [] (int descriptor) { return startOfFile (descriptor, 17) == "vazidodu changes "; };
            // the journal's size, from the same save made whole once
            if (! saveTape (home.dir, false))
                return "the first save failed";
            juce::int64 journalSize = -1;
            {
                vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
                {
                    struct stat st {};
                    if (! isFolder && isJournal (descriptor) && ::fstat (descriptor, &st) == 0)
                        journalSize = (juce::int64) st.st_size;
                    return 0;
                });
                if (! saveTape (home.dir, true))
                    return "the second save failed without a limit";
            }
            if (journalSize < 100)
                return "the journal is only " + juce::String (journalSize) + " bytes";

            emptyFolder (home.dir);
            if (! saveTape (home.dir, false))
                return "the first save failed";
            const auto earlier = contents (home.dir);
            const auto filler = home.dir.getChildFile ("filler");
            bool limited = false;
            juce::String message;
            {
                // the limit comes as the save's last new file, project.json, is synced
                vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
                {
                    if (isFolder || limited || startOfFile (descriptor, 1) != "{")
                        return 0;
                    limited = true;
                    if (c.limit == Limit::fullDisk)
                    {
                        struct statvfs fs {};
                        const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                        if (::statvfs (home.dir.getFullPathName().toRawUTF8(), &fs) != 0 || fd < 0
                            || ::posix_fallocate (fd, 0, (off_t) fs.f_bavail * (off_t) fs.f_frsize) != 0)
                            limited = false;
                        if (fd >= 0)
                            ::close (fd);
                    }
                    else if (! setFileSizeLimit ((rlim_t) (c.limit == Limit::header ? 10 : c.limit == Limit::middle ? journalSize / 2
                                                                                                                   : journalSize - 1)))
                    {
                        limited = false;
                    }
                    return 0;
                });
                message = saveTapeSaying (home.dir, true);
            }
            setFileSizeLimit (RLIM_INFINITY);
            filler.deleteFile();
            if (! limited)
                return "no limit could be set";

            juce::StringArray problems;
            const auto folder = home.dir.getChildFile ("TAPES/STEP").getFullPathName();
            const auto expected = "Couldn't save \"STEP\"" + juce::String::fromUTF8 (" \xe2\x80\x94 ")
                                + "its record of the change (.changes_pending) could not be written; check disk space and "
                                  "permissions for\n" + folder + "\nNothing in the folder was changed.";
            if (message != expected)
                problems.add ("the save said: " + message);
            if (const auto changes = differences (earlier, contents (home.dir)); changes.isNotEmpty())
                problems.add ("changed: " + changes);
            if (const auto left = temporariesIn (home.dir); ! left.isEmpty())
                problems.add ("left: " + left.joinIntoString (", "));
            return problems.joinIntoString ("\n");
        });
        if (result.startsWith ("skip: "))
            GTEST_SKIP() << result.substring (6);
        EXPECT_EQ (result, "");
    }
}
