// Every file the program keeps is written whole or not at all. Each writer, as the program calls
// it, meets a file-size limit (a session's "ulimit -f") or a full disk part way through its new
// file: at the file's last byte, inside its last buffered bytes, in its header, in its middle.
// It must say that it failed and leave the earlier file byte for byte, with nothing beside it.
// Each case runs in a child process of its own, so that the limit, the full disk and whatever
// the writer holds stay there.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/CrashListEntry.h"
#include "host/PluginHost.h"
#include "platform/Session.h"
#include "project/AudioFiles.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"
#include "project/TapeProject.h"
#include "update/UpdateState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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
    };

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

    Writer takeWriter (const char* name, int quality)
    {
        return { name,
                 [] (const juce::File& home) { return home.getChildFile ("TAPE/track1_raw.wav"); },
                 [quality] (const juce::File& home)
                 {
                     return writeWavFile (home.getChildFile ("TAPE/track1_raw.wav"), tone (1, 24000, 220.0), 48000.0, quality);
                 },
                 [quality] (const juce::File& home)
                 {
                     return writeWavFile (home.getChildFile ("TAPE/track1_raw.wav"), tone (1, takeSamples, 440.0), 48000.0, quality);
                 } };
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
    bool saveTape (const juce::File& home, bool changed)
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
            return project.save ({}).isEmpty();
        }
        if (project.open (home.getChildFile ("TAPES/STEP")).isNotEmpty())
            return false;
        engine.eraseTrack (0);
        engine.writeTrack (1, tone (1, takeSamples, 440.0));
        return project.save ({}).isEmpty();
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
                  // stems of an earlier, shorter mix, then the mix to split now
                  const auto mix = home.getChildFile ("mix.wav");
                  return writeWavFile (mix, tone (2, 24000, 110.0), 48000.0, 0)
                      && splitIntoStems (mix, home.getChildFile ("SPLIT"), {}, nullptr).error.isEmpty()
                      && writeWavFile (mix, tone (2, 96000 + 777, 330.0), 48000.0, 0);
              },
              [] (const juce::File& home)
              {
                  return splitIntoStems (home.getChildFile ("mix.wav"), home.getChildFile ("SPLIT"), {}, nullptr).error.isEmpty();
              } },
            { "projectJson",
              [] (const juce::File& home) { return home.getChildFile ("TAPE/project.json"); },
              [] (const juce::File& home)
              {
                  return home.getChildFile ("TAPE").createDirectory() && writeProjectJson (home.getChildFile ("TAPE"), projectDocument (1));
              },
              [] (const juce::File& home) { return writeProjectJson (home.getChildFile ("TAPE"), projectDocument (10)); } },
            { "updateState",
              [] (const juce::File&) { return otupdate::getStateFile(); },
              [] (const juce::File&) { return storeJson (otupdate::getStateFile(), 2); },
              [] (const juce::File&) { return storeJson (otupdate::getStateFile(), 60); } },
            { "feedCache",
              [] (const juce::File&) { return otupdate::getFeedCacheFile(); },
              [] (const juce::File&) { return storeJson (otupdate::getFeedCacheFile(), 3); },
              [] (const juce::File&) { return storeJson (otupdate::getFeedCacheFile(), 80); } },
            { "settings",
              [] (const juce::File&) { return Settings::makeOptions().getDefaultFile(); },
              [] (const juce::File&) { return saveSettings (2); },
              [] (const juce::File&) { return saveSettings (300); } },
            { "pluginsXml",
              [] (const juce::File&) { return PluginHost::getKnownPluginsFile(); },
              [] (const juce::File&) { return savePlugins (2); },
              [] (const juce::File&) { return savePlugins (12); } },
            { "crashList",
              [] (const juce::File&) { return PluginHost::getCrashedListFile(); },
              [] (const juce::File&)
              {
                  return PluginHost::getCrashedListFile().getParentDirectory().createDirectory()
                      && writeCrashList (PluginHost::getCrashedListFile(), crashLines (1));
              },
              [] (const juce::File&) { return writeCrashList (PluginHost::getCrashedListFile(), crashLines (40)); } },
            { "tapeSave",
              [] (const juce::File& home) { return home.getChildFile ("TAPES/STEP/mix.wav"); },
              [] (const juce::File& home) { return saveTape (home, false); },
              [] (const juce::File& home) { return saveTape (home, true); } },
            { "scanLog",
              [] (const juce::File&) { return appDataFolder().getChildFile ("scan.log"); },
              [] (const juce::File&) { return logScan (10) && logScan (20); },
              [] (const juce::File&) { return logScan (4000); } },
            { "audioDeviceXml",
              [] (const juce::File&) { return TapeEngine::getDeviceSettingsFile(); },
              [] (const juce::File&) { return storeDevice (2); },
              [] (const juce::File&) { return storeDevice (1500); } },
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

    // Runs the writer in a child process, in home (a fresh folder, or a tmpfs mounted there when
    // tmpfsBytes > 0, seen by the child only): the new content once to learn its size, then, in
    // an emptied home, the earlier content, the constraint, and the new content again. What went
    // wrong, or "" when the writer failed as it should and left everything as it was; "skip: ..."
    // when the tmpfs could not be mounted.
    juce::String runCase (const Writer& writer, const juce::File& home, juce::int64 tmpfsBytes,
                          const Constraint& constrain, const std::function<void()>& release)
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

            if (! writer.prepare (home) || ! writer.write (home))
                report ("the writer failed without a limit");
            const auto size = writer.target (home).getSize();
            if (size < 100)
                report ("the new file is only " + juce::String (size) + " bytes");
            for (const auto& entry : juce::RangedDirectoryIterator (home, false, "*", juce::File::findFilesAndDirectories))
                entry.getFile().deleteRecursively();
            if (! writer.prepare (home))
                report ("the earlier content could not be written");
            const auto earlier = contents (home);
            if (earlier.count (writer.target (home).getRelativePathFrom (home)) == 0)
                report ("no earlier file");

            const auto constraint = constrain (home, size);
            if (constraint.isNotEmpty())
                report (constraint);
            const bool answered = writer.write (home);
            release();

            juce::String problems;
            if (answered)
                problems << "the writer reported success. ";
            const auto changes = differences (earlier, contents (home));
            if (changes.isNotEmpty())
                problems << "changed: " << changes;
            report (problems.trim());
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
                break;   // a child that hangs is ended below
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
        if (text.getDataSize() == 0 && WIFSIGNALED (status))
            return "the child hung";
        return text.toString();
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
                                         const auto fill = free - room.of (size);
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

INSTANTIATE_TEST_SUITE_P (Writers, KeptFiles, ::testing::Range ((size_t) 0, writers().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return std::string (writers()[info.param].name); });
