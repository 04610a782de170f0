// Writes the first inputs of the fuzz targets with the program's own writers, and the inputs of
// the faults found so far:
//   fuzz_seeds <folder>   ->  <folder>/<target>/<file> for json, xml, projectjson, crashlist,
//                             audiofile, foldernames, textfields, unitstate, showntext,
//                             knownplugins, moduleinfo, settings, update, audioextensions,
//                             stemsplit, openchains, audiodevice, savejournal, leftoversweep
// Runs with its own HOME, so the settings it writes never touch a real user's files.
#include "app/services/EmbeddedResources.h"
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"
#include "project/AudioFiles.h"
#include "project/ProjectJson.h"
#include "project/TapeProject.h"
#include "StandInDevice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    juce::File corpus;

    void save (const char* target, const juce::String& name, const void* data, size_t size)
    {
        const auto dir = corpus.getChildFile (target);
        dir.createDirectory();
        dir.getChildFile (name).replaceWithData (data, size);
    }

    void save (const char* target, const juce::String& name, const juce::String& text)
    {
        save (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void saveFile (const char* target, const juce::String& name, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
            save (target, name, bytes.getData(), bytes.getSize());
    }

    juce::PluginDescription description (const juce::String& name, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name + " (stereo)";
        d.manufacturerName = "Acme";
        d.pluginFormatName = "VST3";
        d.category = "Fx|Dynamics";
        d.version = "1.2.3";
        d.fileOrIdentifier = "/usr/lib/vst3/" + name + ".vst3";
        d.uniqueId = uid;
        d.deprecatedUid = uid + 1;
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    // A chain as PluginChain::createXml writes it, without loading plug-ins.
    juce::String chainText (int slots)
    {
        juce::XmlElement chain ("chain");
        for (int i = 0; i < slots; ++i)
        {
            auto* slot = chain.createNewChildElement ("slot");
            slot->setAttribute ("bypassed", i % 2 == 0 ? "0" : "1");
            slot->addChildElement (description ("Comp" + juce::String (i), 100 + i).createXml().release());
            const juce::uint8 state[] { 0, 1, 2, 0xfe, 0xff, (juce::uint8) i };
            slot->createNewChildElement ("state")->addTextElement (juce::Base64::toBase64 (state, sizeof (state)));
        }
        return chain.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // A chain as PluginChain::createXml writes one whose plug-ins XML cannot name as they are:
    // one from a folder named in Latin-1, one from a folder with a control character and with
    // control characters in its name.
    juce::String chainTextWithBytes()
    {
        const auto bytes = [] (const char* b) { return stringOfBytes (b, std::strlen (b)); };
        juce::XmlElement chain ("chain");
        for (int i = 0; i < 2; ++i)
        {
            auto d = description ("Gate", 200 + i);
            d.fileOrIdentifier = bytes (i == 0 ? "/home/user/Plug-ins \xab" "Alt\xbb/ZamGate.vst3/Contents/x86_64-linux/ZamGate.so"
                                               : "/home/user/Tab\x01Stop/Caf\xe9.vst3/Contents/x86_64-linux/Caf\xe9.so");
            if (i == 1)
                d.name = bytes ("Gate\x1b[1m\x02");
            auto* slot = chain.createNewChildElement ("slot");
            slot->setAttribute ("bypassed", "0");
            slot->addChildElement (d.createXml().release());
            const juce::uint8 state[] { 7, 0, 0xff, (juce::uint8) i };
            slot->createNewChildElement ("state")->addTextElement (juce::Base64::toBase64 (state, sizeof (state)));
        }
        xmlbytes::protectAttributes (chain);
        return chain.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // Plug-in names (and makers) that once made the add menu and the VST BOX read past their
    // texts when restored from their exact bytes: cut short inside a character, Latin-1, a lone
    // Latin-1 letter, U+001C, control characters, stray continuation bytes.
    const char* const hostileNames[] { "Comp \xe2", "R\xe9sum\xe9 Verb", "\xc9", ("Tape\x1c" "Echo"),
                                       "\x01Limit\xc2\x85\x1e", "\x80\xbfVerb", "Gate\xc9" };

    juce::PluginDescription hostileDescription (const char* name, int uid)
    {
        auto d = description ("Hostile", uid);
        d.name = d.manufacturerName = stringOfBytes (name, std::strlen (name));
        return d;
    }

    // A chain naming built-in units and a plug-in by those names.
    juce::String chainTextWithNames()
    {
        juce::XmlElement chain ("chain");
        int i = 0;
        for (auto* name : hostileNames)
        {
            // in turn a plug-in, a built-in unit, a built-in unit that does not exist
            auto d = hostileDescription (name, 300 + i);
            if (i % 3 > 0)
            {
                d.pluginFormatName = "Internal";
                d.fileOrIdentifier = i % 3 == 1 ? "orvotech://gate" : "orvotech://no-such-unit";
            }
            ++i;
            auto* slot = chain.createNewChildElement ("slot");
            slot->setAttribute ("bypassed", "0");
            slot->addChildElement (d.createXml().release());
            slot->createNewChildElement ("state");
        }
        xmlbytes::protectAttributes (chain);
        return chain.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    void projectSeeds()
    {
        Settings settings;
        TapeEngine engine (nullptr);
        engine.setTrackCount (3);
        TapeProject project (engine, settings);
        project.name = juce::String::fromUTF8 ("Caf\xc3\xa9 \"demo\"");
        project.quality = 1;
        project.bounceOnSave = true;
        engine.tracks[0]->name = "Vox";
        engine.tracks[1]->level = 0.123456f;
        engine.tracks[2]->pan = -0.3333f;
        engine.tracks[2]->muted = true;

        auto document = toProjectJson (project);
        document["tracks"][1].getDynamicObject()->setProperty ("chain", chainText (2));
        document["master"].getDynamicObject()->setProperty ("chain", chainText (1));

        const auto folder = juce::File::createTempFile ("seeds");
        folder.createDirectory();
        if (writeProjectJson (folder, document))
        {
            saveFile ("projectjson", "project.json", folder.getChildFile ("project.json"));
            saveFile ("json", "project.json", folder.getChildFile ("project.json"));
        }
        save ("json", "project-one-line.json", juce::JSON::toString (document, true));

        // chains naming plug-ins by bytes XML cannot hold as they are
        document["tracks"][0].getDynamicObject()->setProperty ("chain", chainTextWithBytes());
        document["master"].getDynamicObject()->setProperty ("chain", chainTextWithBytes());
        if (writeProjectJson (folder, document))
            saveFile ("projectjson", "project-chain-bytes.json", folder.getChildFile ("project.json"));

        // and by names that are not all text
        document["tracks"][1].getDynamicObject()->setProperty ("chain", chainTextWithNames());
        if (writeProjectJson (folder, document))
            saveFile ("projectjson", "project-chain-names.json", folder.getChildFile ("project.json"));
        folder.deleteRecursively();

        for (auto* id : { "marketplace_json", "controls_json", "meters_json" })
        {
            int size = 0;
            if (auto* data = lookupEmbeddedResource (id, size))
                save ("json", id, data, (size_t) size);
        }
        save ("xml", "chain.xml", chainText (3));
        save ("xml", "chain-bytes.xml", chainTextWithBytes());
        save ("xml", "chain-names.xml", chainTextWithNames());
    }

    void xmlSeeds()
    {
        // "plugins.xml" as the host writes it
        juce::KnownPluginList known;
        known.addType (description ("Comp", 11));
        known.addType (description (juce::String::fromUTF8 ("Verb \xe2\x80\x94 Hall"), 22));
        known.addToBlacklist ("/usr/lib/vst3/Crashed.vst3");
        if (auto xml = known.createXml())
            save ("xml", "plugins.xml", xml->toString());

        // "plugins.xml" holding what XML cannot hold as it is: a Latin-1 path from the crash
        // list, a blocked file and a plug-in name with control characters
        {
            const auto bytes = [] (const char* b) { return stringOfBytes (b, std::strlen (b)); };
            juce::KnownPluginList odd;
            auto d = description ("Odd", 44);
            d.name = bytes ("Odd\x01 \x1b[1mName");
            d.fileOrIdentifier = bytes ("/usr/lib/vst3/\xc0 Odd.vst3");
            odd.addType (d);
            odd.addToBlacklist (bytes ("/usr/lib/vst3/Caf\xe0 \xc0 Delay.vst3"));
            odd.addToBlacklist (bytes ("/usr/lib/vst3/blocked\x02.vst3"));
            if (auto xml = odd.createXml())
            {
                xmlbytes::protectAttributes (*xml);
                save ("xml", "plugins-bytes.xml", xml->toString());
            }
        }

        // "plugins.xml" and a scan child's reply listing plug-ins by names that are not all text
        {
            juce::KnownPluginList named;
            juce::XmlElement reply ("LIST");
            int uid = 400;
            for (auto* name : hostileNames)
            {
                named.addType (hostileDescription (name, uid));
                reply.addChildElement (hostileDescription (name, uid++).createXml().release());
            }
            if (auto xml = named.createXml())
            {
                xmlbytes::protectAttributes (*xml);
                save ("xml", "plugins-names.xml", xml->toString());
            }
            xmlbytes::protectAttributes (reply);
            save ("xml", "reply-names.xml", reply.toString());
        }

        // a scan child's reply
        juce::XmlElement list ("LIST");
        list.addChildElement (description ("Delay", 33).createXml().release());
        save ("xml", "reply.xml", list.toString());

        // one naming a file whose name is Latin-1, and one for a library that does not load
        {
            juce::XmlElement latin1 ("LIST");
            auto d = description ("Delay", 34);
            const char path[] = "/usr/lib/vst3/Caf\xe0 Delay.vst3";
            d.fileOrIdentifier = stringOfBytes (path, sizeof (path) - 1);
            latin1.addChildElement (d.createXml().release());
            xmlbytes::protectAttributes (latin1);
            save ("xml", "reply-bytes.xml", latin1.toString());

            juce::XmlElement refused ("LIST");
            refused.setAttribute ("loadError", "libfoo.so.2: cannot open shared object file: No such file or directory");
            save ("xml", "reply-load-error.xml", refused.toString());
        }

        // the settings file as the program writes it
        {
            Settings settings;
            auto* props = settings.getUserSettings();
            props->setValue ("projectsFolder", "/home/user/Music/VAZI DODU");
            props->setValue ("pdc", false);
            props->setValue ("bufferSize", 256);
            juce::XmlElement device ("DEVICESETUP");
            device.setAttribute ("deviceType", "JACK");
            device.setAttribute ("audioOutputDeviceName", "system");
            props->setValue ("audioDevice", &device);
            props->saveIfNeeded();
            saveFile ("xml", "settings.xml", props->getFile());
        }
    }

    void crashListSeeds()
    {
        const auto file = juce::File::createTempFile ("crashlist");
        const char latin1[] = "/usr/lib/vst3/Caf\xe9 Delay.vst3";
        const juce::StringArray lists[] {
            { "/usr/lib/vst3/Comp.vst3" },
            { "/a.vst3", juce::String::fromUTF8 ("/home/\xc3\xa9t\xc3\xa9/\xf0\x9d\x84\x9e.vst3") },
            { juce::String (juce::CharPointer_UTF8 (latin1), juce::CharPointer_UTF8 (latin1 + sizeof (latin1) - 1)) },
        };
        int n = 0;
        for (const auto& lines : lists)
        {
            writeCrashList (file, lines);
            saveFile ("crashlist", "list" + juce::String (n++) + ".txt", file);
        }
        file.deleteFile();
    }

    void audioSeeds()
    {
        const auto dir = juce::File::createTempFile ("takes");
        dir.createDirectory();
        for (int quality = 0; quality < 3; ++quality)
            for (int channels = 1; channels <= 2; ++channels)
            {
                juce::AudioBuffer<float> buffer (channels, 48);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 48; ++i)
                        buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.3f * (float) (c + 1)));
                const auto file = dir.getChildFile ("q" + juce::String (quality) + "c" + juce::String (channels) + ".wav");
                if (writeWavFile (file, buffer, quality == 2 ? 44100 : 48000, quality))
                    saveFile ("audiofile", file.getFileName(), file);
            }

        // the other kinds an import reads, written by JUCE's writers: stereo, samples of both signs
        juce::AudioBuffer<float> tone (2, 4608);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
            tone.setSample (1, i, 0.25f * std::sin ((float) i * 0.08f));
        }
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        struct Kind { juce::AudioFormat* format; const char* name; int length; };
        for (const auto& kind : { Kind { &aiff, "tone.aiff", 48 }, Kind { &flac, "tone.flac", 4096 }, Kind { &ogg, "tone.ogg", 4096 } })
        {
            const auto file = dir.getChildFile (kind.name);
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (kind.format->createWriterFor (stream.get(), 44100, 2, 16, {}, 0));
            if (writer == nullptr)
                continue;
            stream.release();
            writer->writeFromAudioSampleBuffer (tone, 0, kind.length);
            writer.reset();
            saveFile ("audiofile", kind.name, file);
        }

        // chained Ogg Vorbis streams, as files joined with cat make them: a later link with fewer
        // channels than the first, one with more, one at another rate
        const auto oggLink = [&] (double rate, int channels)
        {
            juce::MemoryBlock bytes;
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (stream, rate, (unsigned int) channels, 16, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                return bytes;
            }
            juce::AudioBuffer<float> link (channels, 2048);
            for (int c = 0; c < channels; ++c)
                link.copyFrom (c, 0, tone, c % 2, 0, 2048);
            writer->writeFromAudioSampleBuffer (link, 0, 2048);
            writer.reset();
            return bytes;
        };
        struct Chain { const char* name; double rates[2]; int channels[2]; };
        for (const auto& chain : { Chain { "chain-stereo-mono.ogg", { 44100, 44100 }, { 2, 1 } },
                                   Chain { "chain-mono-six.ogg", { 44100, 44100 }, { 1, 6 } },
                                   Chain { "chain-48k-44k.ogg", { 48000, 44100 }, { 2, 2 } } })
        {
            juce::MemoryBlock joined;
            for (int i = 0; i < 2; ++i)
            {
                const auto link = oggLink (chain.rates[i], chain.channels[i]);
                joined.append (link.getData(), link.getSize());
            }
            save ("audiofile", chain.name, joined.getData(), joined.getSize());
        }

        // an MP3 of it, joint stereo, when lame is installed (scripts/setup installs it)
        const auto wav = dir.getChildFile ("tone.wav"), mp3 = dir.getChildFile ("tone.mp3");
        juce::ChildProcess lame;
        if (writeWavFile (wav, tone, 44100, 2)
            && lame.start (juce::StringArray { "lame", "--quiet", "-m", "j", "-b", "64", wav.getFullPathName(), mp3.getFullPathName() })
            && lame.waitForProcessToFinish (30000) && mp3.existsAsFile())
        {
            saveFile ("audiofile", "tone.mp3", mp3);
            // joined to itself with a little junk between: two streams, and a search for the second
            juce::MemoryBlock once, twice;
            mp3.loadFileAsData (once);
            twice.append (once.getData(), once.getSize());
            for (int i = 0; i < 700; ++i)
                twice.append (i % 3 == 0 ? "\xff" : "\x5a", 1);
            twice.append (once.getData(), once.getSize());
            save ("audiofile", "joined.mp3", twice.getData(), twice.getSize());

            // a free-format one (no bit rate in its frame headers), whose frames' length the
            // reader finds from where the next begins
            const auto free = dir.getChildFile ("free.mp3");
            juce::ChildProcess freeLame;
            if (freeLame.start (juce::StringArray { "lame", "--quiet", "--freeformat", "-b", "64", wav.getFullPathName(), free.getFullPathName() })
                && freeLame.waitForProcessToFinish (30000) && free.existsAsFile())
                saveFile ("audiofile", "free.mp3", free);
        }
        else
            std::fprintf (stderr, "fuzz_seeds: no MP3 seed (lame not found)\n");

        // a FLAC stream whose STREAMINFO does not give its count of samples (as a writer to a pipe
        // leaves it), with bytes after its frames
        juce::MemoryBlock piped;
        if (dir.getChildFile ("tone.flac").loadFileAsData (piped) && piped.getSize() > 26)
        {
            auto* info = static_cast<juce::uint8*> (piped.getData());
            info[21] &= 0xf0;
            std::memset (info + 22, 0, 4);
            piped.append (std::string (300, '\xff').data(), 300);
            save ("audiofile", "piped.flac", piped.getData(), piped.getSize());
        }
        dir.deleteRecursively();

        // the audio files that once crashed a reader or claimed memory they do not back
        const juce::File regressions (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
        for (const auto& file : regressions.findChildFiles (juce::File::findFiles, false, "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.mp3;*.ogg"))
            saveFile ("audiofile", file.getFileName(), file);
    }

    // WAV and AIFF layouts the program's writers never make, each a few frames long: RF64, the
    // extensible formats, 8 and 24-bit PCM, AIFC in both byte orders and as floats, chunks of
    // odd length before the sound data, sound data before the format.
    void pcmLayoutSeeds()
    {
        struct Out
        {
            juce::MemoryOutputStream bytes;
            Out& id (const char* fourCC) { bytes.write (fourCC, 4); return *this; }
            Out& le (juce::uint32 v, int n) { for (int k = 0; k < n; ++k) bytes.writeByte ((char) (v >> (8 * k))); return *this; }
            Out& be (juce::uint32 v, int n) { for (int k = n; --k >= 0;) bytes.writeByte ((char) (v >> (8 * k))); return *this; }
            Out& fill (int n, int seed) { for (int i = 0; i < n; ++i) bytes.writeByte ((char) (i * 37 + seed)); return *this; }
        };
        const auto wav = [] (const char* name, bool rf64, int tag, int channels, int bits, bool oddChunk, bool dataFirst)
        {
            const int frameBytes = channels * bits / 8, dataBytes = 6 * frameBytes;
            Out fmt;
            fmt.le ((juce::uint32) tag, 2).le ((juce::uint32) channels, 2).le (44100, 4).le ((juce::uint32) (44100 * frameBytes), 4)
               .le ((juce::uint32) frameBytes, 2).le ((juce::uint32) bits, 2);
            if (tag == 0xfffe)
                fmt.le (22, 2).le ((juce::uint32) bits, 2).le (0, 4).le (bits == 32 ? 3 : 1, 4).le (0, 2).le (0x10, 2)
                   .be (0x800000aa, 4).be (0x00389b71, 4);
            Out chunks;
            if (rf64)
                chunks.id ("ds64").le (28, 4).le (0, 4).le (0, 4).le ((juce::uint32) dataBytes, 4).le (0, 4).le (6, 4).le (0, 4).le (0, 4);
            Out data;
            data.id ("data").le (rf64 ? 0xffffffffu : (juce::uint32) dataBytes, 4).fill (dataBytes, channels);
            Out format;
            format.id ("fmt ").le ((juce::uint32) fmt.bytes.getDataSize(), 4);
            format.bytes << fmt.bytes.getMemoryBlock();
            if (dataFirst)
                chunks.bytes << data.bytes.getMemoryBlock() << format.bytes.getMemoryBlock();
            else
            {
                chunks.bytes << format.bytes.getMemoryBlock();
                if (oddChunk)
                    chunks.id ("junk").le (3, 4).fill (4, 0);
                chunks.bytes << data.bytes.getMemoryBlock();
            }
            Out file;
            file.id (rf64 ? "RF64" : "RIFF").le (rf64 ? 0xffffffffu : (juce::uint32) (4 + chunks.bytes.getDataSize()), 4).id ("WAVE");
            file.bytes << chunks.bytes.getMemoryBlock();
            auto bytes = file.bytes.getMemoryBlock();
            if (rf64)   // the RIFF size in ds64
                for (int k = 0; k < 4; ++k)
                    bytes[20 + k] = (char) ((bytes.getSize() - 8) >> (8 * k));
            save ("audiofile", name, bytes.getData(), bytes.getSize());
        };
        wav ("layout-rf64.wav", true, 1, 2, 16, false, false);
        wav ("layout-extensible-float.wav", false, 0xfffe, 3, 32, false, false);
        wav ("layout-extensible-24.wav", false, 0xfffe, 4, 24, false, false);
        wav ("layout-8-bit-odd-chunk.wav", false, 1, 1, 8, true, false);
        wav ("layout-data-first.wav", false, 1, 2, 24, false, true);

        // an iXML chunk nested 5000 deep, the depth that overflowed the stack of JUCE's XML parser
        // as the fuzz build compiles it (the files under tests/fixtures/untrusted hold the other
        // faults of JUCE's WAV and AIFF readers)
        {
            juce::MemoryOutputStream nested;
            for (int i = 0; i < 5000; ++i)
                nested.write ("<a>", 3);
            const auto text = nested.getMemoryBlock();
            Out file;
            file.id ("RIFF").le ((juce::uint32) (4 + 24 + 8 + text.getSize() + 12), 4).id ("WAVE")
                .id ("fmt ").le (16, 4).le (1, 2).le (1, 2).le (48000, 4).le (96000, 4).le (2, 2).le (16, 2)
                .id ("iXML").le ((juce::uint32) text.getSize(), 4);
            file.bytes << text;
            file.id ("data").le (4, 4).le (1000, 2).le (0xfc18, 2);
            save ("audiofile", "ixml-deep-nesting.wav", file.bytes.getData(), file.bytes.getDataSize());
        }

        const auto aiff = [] (const char* name, const char* compression, int channels, int bits, bool oddChunk, bool soundFirst)
        {
            const int frameBytes = channels * bits / 8;
            Out comm;
            comm.id ("COMM").be (compression != nullptr ? 26 : 18, 4).be ((juce::uint32) channels, 2).be (6, 4).be ((juce::uint32) bits, 2)
                .be (0x400eac44, 4).be (0, 4).be (0, 2);   // 44100 Hz
            if (compression != nullptr)
                comm.id (compression).be (0, 4);   // and an empty name, padded
            Out ssnd;
            ssnd.id ("SSND").be ((juce::uint32) (8 + 6 * frameBytes), 4).be (0, 4).be (0, 4).fill (6 * frameBytes, bits);
            Out chunks;
            if (compression != nullptr)
                chunks.id ("FVER").be (4, 4).be (0xa2805140, 4);
            if (soundFirst)
                chunks.bytes << ssnd.bytes.getMemoryBlock() << comm.bytes.getMemoryBlock();
            else
            {
                chunks.bytes << comm.bytes.getMemoryBlock();
                if (oddChunk)
                    chunks.id ("NAME").be (5, 4).fill (6, 1);
                chunks.bytes << ssnd.bytes.getMemoryBlock();
            }
            Out file;
            file.id ("FORM").be ((juce::uint32) (4 + chunks.bytes.getDataSize()), 4).id (compression != nullptr ? "AIFC" : "AIFF");
            file.bytes << chunks.bytes.getMemoryBlock();
            save ("audiofile", name, file.bytes.getData(), file.bytes.getDataSize());
        };
        aiff ("layout-sowt.aiff", "sowt", 2, 16, false, false);
        aiff ("layout-fl32.aiff", "fl32", 1, 32, false, false);
        aiff ("layout-twos-24.aiff", "twos", 2, 24, true, false);
        aiff ("layout-8-bit.aiff", nullptr, 1, 8, false, false);
        aiff ("layout-sound-first.aiff", nullptr, 2, 16, false, true);
    }

    // Folder names, split at NUL: the program's own tape names, then names that are not UTF-8
    // (the framework's directory reader read and wrote past its buffers on these).
    void folderNameSeeds()
    {
        static const char programNames[] = "NEW RIRI\0RIRI 2\0Caf\xc3\xa9 \xe2\x80\x94 Mix";
        static const char pair[] = "Caf\xed\xb3\xa9\0Caf\xe9\0R\xe9sum\xe9\x1c";
        const std::string seeds[] {
            std::string (programNames, sizeof (programNames) - 1),
            "Caf\xe9",
            "\xc0\xa0\xc1\x81 take \xe9",
            std::string (pair, sizeof (pair) - 1),
            "cut \xe2\x82",
            "~Caf\xe9\xcb",   // JUCE's getChildFile took it for a home folder
            "cu' ,\x02",        // a comma, which a tape's file name drops
            "\xc6/\xaf.vst3",   // a plug-in folder layout whose path sent JUCE's File into an endless loop
            "\xae\xae/\xaf",     // bytes JUCE reads as ".." and "/"
        };
        int n = 0;
        for (const auto& seed : seeds)
            save ("foldernames", "names" + juce::String (n++), seed.data(), seed.size());
    }

    // Catalogues, feeds, documents and stored numbers; the control characters and the numbers
    // with 32-bit-wrapping exponents that the framework's readers took are among them.
    void textFieldSeeds()
    {
        int size = 0;
        if (auto* data = lookupEmbeddedResource ("marketplace_json", size))
            save ("textfields", "marketplace.json", data, (size_t) size);
        save ("textfields", "catalogue-controls.json",
              juce::String (R"({"units":[{"id":"redolo","name":"RE\u001cDOLO","blurb":"One\r\nTwo\u001e","tier":"free"}]})"));
        save ("textfields", "feed-controls.json",
              juce::String (R"({"schema":1,"products":{"vazidodu-desktop":{"name":"VAZI\u001c DODU","notes":["Faster\u001c saves","\u001e"],)"
                            R"("win":{"version":"1.4.0","url":"https://dl.example.org/setup.exe","size":"-9223372036854775808"}}}})"));

        Settings settings;
        TapeEngine engine (nullptr);
        engine.setTrackCount (2);
        TapeProject project (engine, settings);
        project.name = juce::String::fromUTF8 ("Tape\x1c One\x07");
        engine.tracks[0]->name = juce::String::fromUTF8 ("Vo\x1c" "x\xc2\x85");
        save ("textfields", "project-controls.json", juce::JSON::toString (toProjectJson (project), true));
        save ("textfields", "project-text-numbers.json",
              juce::String (R"({"tapeMinutes":"1e4294967296","tracks":[{"level":"5e-4294967296","mute":"-2147483648"}],)"
                            R"("master":{"level":"2e-4294967295"}})"));
        for (auto* number : { "1e99999999999", "1e4294967296", "-5e-4294967295", " 0.8125 ", "99999999999999999999" })
            save ("textfields", juce::String ("number-") + juce::String (number).trim(), juce::String (number));

        // plug-in names as their bytes
        int n = 0;
        for (auto* name : hostileNames)
            save ("textfields", "name-" + juce::String (n++), name, std::strlen (name));
    }

    // Every built-in unit's state as it writes it, and states whose values the framework's
    // number reader overflowed on.
    void unitStateSeeds()
    {
        for (const auto& entry : builtinFxRegistry)
        {
            auto unit = entry.factory();
            juce::MemoryBlock state;
            unit->getStateInformation (state);
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            {
                const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
                save ("unitstate", juce::String (entry.name).removeCharacters (" '"), text);
                // the same with every value overflowing the framework's exponent
                save ("unitstate", juce::String (entry.name).removeCharacters (" '") + "-overflow",
                      text.replace ("value=\"", "value=\"1e99999999999").replace ("program=\"", "program=\"-2147483648"));
            }
        }
        save ("unitstate", "tavik-older-wrapped.xml",
              juce::String (R"(<TAVIK><PARAM id="peakreduction" value="1e4294967296"/><PARAM id="gain" value="5e-4294967295"/>)"
                            R"(<PARAM id="in" value="1e99999999999"/></TAVIK>)"));
    }
}

namespace
{
    // The faults of the plug-in scan and of shown names: classes a VST3 factory named in Latin-1
    // (which JUCE's UTF-8 reading wrote past), names by which a description lost its descriptive
    // name in plugins.xml, and names whose mixed directions made JUCE's text shaper look a glyph
    // up at a negative index, or that showed their letters in another order.
    void scanSeeds()
    {
        const auto bytes = [] (const char* b) { return stringOfBytes (b, std::strlen (b)); };

        // names as the add menu and the VST BOX show them, and the names of the faults before
        const char* const shown[] {
            "\xdf\x9d" "c",                                 // N'Ko, then a Latin letter
            "\xdf\x9d c",
            "a ) \xcc\x81",                                // a combining mark after a blank
            "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb 2",         // Hebrew, Latin, a digit
            "Verb \xd8\xb5\xd8\xaf\xd9\x89" "1.2",             // Latin, Arabic, digits
            "\xc3\x98\xc2\xa7" "c",                         // Latin-1 letters the captions' repair reads as Arabic
            "\xe2\x80\xae" "exe.evil",                      // a right-to-left override
            "\xe2\x81\xa7" "Tape\xe2\x80\x8f" " 2\xe2\x81\xa9\xd8\x9c",   // isolates and marks
            "Caf\xe0 \xc0 Delay",                          // Latin-1, as a factory named its class
            "\xc0 la Carte Audio",                          // and its maker
            "\x0d\xff\xff\xff\x81@\xff\xff) \xcc\x81@",       // a line feed, U+FFFD, a blank and a combining mark
        };
        int n = 0;
        for (auto* name : shown)
            save ("showntext", "name-" + juce::String (n++), name, std::strlen (name));
        for (auto* name : hostileNames)
            save ("showntext", "name-" + juce::String (n++), name, std::strlen (name));

        // a scan child's reply for a class named so, and plugins.xml as the host writes names
        // that JUCE reads as empty beside empty or other descriptive names
        juce::XmlElement reply ("LIST");
        auto latin1 = description ("Delay", 501);
        latin1.name = latin1.descriptiveName = bytes ("Caf\xe0 \xc0 Delay");
        reply.addChildElement (createDescriptionXml (latin1).release());
        xmlbytes::protectAttributes (reply);
        save ("xml", "reply-latin1-class.xml", reply.toString());

        juce::XmlElement known ("KNOWNPLUGINS");
        int uid = 510;
        for (const auto& [name, descriptive] : { std::pair { "\xc0 la Carte", "" }, std::pair { "\xc0 la Carte", "\xc0 la Mode" },
                                                 std::pair { "\xe0 Delay", "" }, std::pair { "\x80 Verb", "" } })
        {
            auto d = description ("Plain", uid++);
            d.name = bytes (name);
            d.descriptiveName = bytes (descriptive);
            known.addChildElement (createDescriptionXml (d).release());
        }
        xmlbytes::protectAttributes (known);
        save ("xml", "plugins-descriptive-names.xml", known.toString());

        // a moduleinfo.json naming its class in Latin-1
        const std::string moduleInfo = "{ \"Name\": \"Caf\xe0\", \"Factory Info\": { \"Vendor\": \"\xc0 la Carte Audio\" }, "
                                       "\"Classes\": [ { \"CID\": \"5A6B3C2D1E0F49A8B7C6D5E4F3A2B1C0\", "
                                       "\"Category\": \"Audio Module Class\", \"Name\": \"Caf\xe0 \xc0 Delay\" } ] }";
        save ("json", "moduleinfo-latin1.json", moduleInfo.data(), moduleInfo.size());

        // a moduleinfo.json that ends inside a number, which the VST3 SDK's parser read past
        save ("json", "moduleinfo-ends-in-number.json", "{\"a\":1.", 7);
    }
}

namespace
{
    // The readers of the files the program keeps for itself and of the update service, each with
    // a target of its own: "plugins.xml" with the add menu, a bundle's moduleinfo.json, the
    // settings file, and the update feed with "feed.json" and "state.json" (and the address in
    // ORVOTECH_UPDATE_FEED). The inputs of their faults found so far are under
    // tests/fixtures/untrusted: plugins-*.xml, moduleinfo-*.json, settings-*.settings, update-*.
    void ownFileSeeds()
    {
        const auto bytes = [] (const std::string& b) { return stringOfBytes (b); };
        const auto saveKnownList = [&] (const juce::String& name, const juce::KnownPluginList& list)
        {
            // as PluginHost::saveKnownPlugins writes it
            juce::XmlElement xml ("KNOWNPLUGINS");
            for (const auto& type : list.getTypes())
                xml.addChildElement (createDescriptionXml (type).release());
            for (const auto& skipped : list.getBlacklistedFiles())
                xml.createNewChildElement ("BLACKLISTED")->setAttribute ("id", skipped);
            xmlbytes::protectAttributes (xml);
            save ("knownplugins", name, xml.toString());
        };

        // "plugins.xml" as the program writes it: ordinary types, then types named by bytes that
        // are not UTF-8 (files, names, makers) and names that show nothing, beside skipped files
        {
            juce::KnownPluginList known;
            known.addType (description ("Comp", 11));
            known.addType (description (juce::String::fromUTF8 ("Verb \xe2\x80\x94 Hall"), 22));
            auto synth = description ("Pad", 23);
            synth.isInstrument = true;
            synth.category = "Synth";
            known.addType (synth);
            known.addToBlacklist ("/usr/lib/vst3/Crashed.vst3");
            saveKnownList ("plugins.xml", known);

            juce::KnownPluginList odd;
            int uid = 600;
            for (const auto* name : { "", "  ", "\xe2\x80\xae\xe2\x80\xad\xe2\x81\xa6", "Caf\xe0 Delay" })
                for (const auto* file : { "/v/Caf\xe9 Verb.vst3", "/v/\x80Verb.vst3", "/v/Caf\xf0 D.vst3", "/v/Caf\xe0 D.vst3",
                                          "/v\xf0/\xe0/Echo.vst3" })
                {
                    auto d = description ("Odd", uid++);
                    d.name = bytes (name);
                    d.manufacturerName = uid % 2 == 0 ? bytes ("\xc0 la Carte") : juce::String ("Acme");
                    d.fileOrIdentifier = bytes (file);
                    odd.addType (d);
                }
            odd.addToBlacklist (bytes ("/usr/lib/vst3/Caf\xe0 \xc0 Delay.vst3"));
            saveKnownList ("plugins-bytes.xml", odd);

            // as an edit or another tool leaves it: values holding their bytes as they are (a
            // Latin-1 name and file, a lone continuation byte, 0xF0 before ASCII, a zero), an
            // entry that is no XML and one left open, between entries the program wrote
            const auto entryOf = [] (const juce::PluginDescription& d)
            {
                return createDescriptionXml (d)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
            };
            std::string raw = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KNOWNPLUGINS>\r\n  " + entryOf (description ("Comp", 11));
            raw += "\r\n  <PLUGIN name=\"Caf\xe9 Comp\" format=\"VST3\" category=\"Fx\" manufacturer=\"M\xfcller\" version=\"1.0\" "
                   "file=\"/usr/lib/vst3/Caf\xe9 Comp.vst3\" uniqueId=\"4d2\" isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\"/>";
            raw += "\r\n  <PLUGIN name=\"\x80Verb \xf0" "ABC\" format=\"VST3\" file=\"/v/Ca";
            raw += std::string (1, '\0') + "fe.vst3\" uniqueId=\"4d3\"/>";
            raw += "\r\n  <PLUGIN name=\"Broken\" file=/>\r\n  <PLUGIN name=\"Open\" format=\"VST3\">\r\n  "
                 + entryOf (description ("Verb", 22));
            raw += "\r\n  <BLACKLISTED id=\"/usr/lib/vst3/Br\xfbl\xe9.vst3\"/>\r\n</KNOWNPLUGINS>\r\n";
            save ("knownplugins", "plugins-raw-bytes.xml", raw.data(), raw.size());
        }

        // moduleinfo.json as a bundle describes its class, in the scan tests' form; then cut
        // short inside a number, a string and an escape
        {
            const std::string described = R"({ "Name": "FuzzModule", "Version": "1.0.0", "Factory Info": { "Vendor": "Elsewhere Audio", )"
                R"("URL": "", "E-Mail": "", "Flags": { "Unicode": true, "Classes Discardable": false, "Component Non Discardable": false } }, )"
                R"("Compatibility": [], "Classes": [ { "CID": "5A6B3C2D1E0F49A8B7C6D5E4F3A2B1C0", "Category": "Audio Module Class", )"
                R"("Name": "Described Delay", "Vendor": "Elsewhere Audio", "Version": "1.0.0", "SDKVersion": "VST 3.7.9", )"
                R"("Sub Categories": [ "Fx", "Delay" ], "Class Flags": 0, "Cardinality": 2147483647, "Snapshots": [] } ] })";
            save ("moduleinfo", "moduleinfo.json", described.data(), described.size());
            const std::string json5 = R"({ Name: 'FuzzModule', /* a comment */ "Classes": [ { "CID": "5A6B3C2D1E0F49A8B7C6D5E4F3A2B1C0", )"
                R"("Name": "Described \u0044elay", "Cardinality": 0x7fffffff, "Class Flags": +1, }, ], })";
            save ("moduleinfo", "moduleinfo-json5.json", json5.data(), json5.size());
            for (const auto* cut : { "{\"a\":1.", "100000000000000e", "{\"Version\": 2.5E+", "{\"Name\": \"Desc", "{\"Name\": \"\\u00" })
                save ("moduleinfo", juce::String ("cut-") + juce::String::toHexString (cut, (int) std::strlen (cut)).removeCharacters (" "),
                      cut, std::strlen (cut));
        }

        // the settings file as the program writes it, and with a value JUCE would read as markup
        {
            Settings settings;
            auto* props = settings.getUserSettings();
            props->setValue ("projectsFolder", "/home/user/Music/VAZI DODU");
            props->setValue ("pdc", false);
            props->setValue ("bufferSize", 256);
            juce::XmlElement device ("DEVICESETUP");
            device.setAttribute ("deviceType", "JACK");
            device.setAttribute ("audioOutputDeviceName", "system");
            props->setValue ("audioDevice", &device);
            props->setValue ("note", "  <b>not markup</b>");
            props->saveIfNeeded();
            settings.saveIfNeeded();
            saveFile ("settings", "settings.xml", props->getFile());
        }

        // the update feed, "feed.json" and "state.json" as the program writes them
        {
            const juce::String feed (R"({"schema":1,"products":{"vazidodu-desktop":{"name":"VAZI DODU","page":"/vazidodu",)"
                                     R"("date":"2026-01-02","critical":false,"notes":["Faster saves"," ","Fixes"],)"
                                     R"("win":{"version":"1.4.0","url":"/downloads/setup.exe","sha256":"AB12","size":123456}}}})");
            save ("update", "feed.json", feed);
            save ("update", "feed-cache.json", "{\"attemptedAt\": 1700000000000, \"fetchedAt\": 1700000000000, \"feed\": " + feed + "}");
            save ("update", "state.json", juce::String (R"({"enabled": false, "skipped": {"vazidodu-desktop": "1.3.9"},)"
                                                        R"( "snoozed": {"vazidodu-desktop": {"version": "1.4.0", "until": 1900000000000}}})"));
            save ("update", "address", juce::String ("https://feeds.example.org/updates.json"));
            save ("update", "address-loopback", juce::String ("http://127.0.0.1:8123/updates.json"));
        }

        // the regression inputs
        const juce::File regressions (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
        for (const auto& [target, pattern] : { std::pair { "knownplugins", "plugins-*.xml" }, std::pair { "moduleinfo", "moduleinfo-*.json" },
                                               std::pair { "settings", "settings-*.settings" }, std::pair { "update", "update-*" } })
            for (const auto& file : regressions.findChildFiles (juce::File::findFiles, false, pattern))
                saveFile (target, file.getFileName(), file);
    }

    // The inputs of the targets that read audio files under every extension (audioextensions:
    // all of the audio file seeds, each reader meeting the others' bytes) and the stem split's
    // source (stemsplit: the WAV seeds, and mixes long enough to be split, as the bounce writes
    // them and as an Ogg Vorbis stream in a WAV file). Runs after audioSeeds and pcmLayoutSeeds.
    void audioExtensionAndSplitSeeds()
    {
        for (const auto& file : corpus.getChildFile ("audiofile").findChildFiles (juce::File::findFiles, false))
        {
            saveFile ("audioextensions", file.getFileName(), file);
            if (file.hasFileExtension ("wav"))
                saveFile ("stemsplit", file.getFileName(), file);
        }

        // a split reads at least 4096 frames: 8192 of a stereo mix at each take quality, and a mono one
        juce::AudioBuffer<float> mix (2, 8192);
        for (int i = 0; i < mix.getNumSamples(); ++i)
        {
            mix.setSample (0, i, 0.3f * std::sin ((float) i * 0.031f) + 0.2f * std::sin ((float) i * 0.4f));
            mix.setSample (1, i, 0.3f * std::sin ((float) i * 0.029f) - 0.2f * std::sin ((float) i * 0.4f));
        }
        const auto dir = juce::File::createTempFile ("mixes");
        dir.createDirectory();
        for (int quality = 1; quality < 3; ++quality)
        {
            const auto file = dir.getChildFile ("mix-q" + juce::String (quality) + ".wav");
            if (writeWavFile (file, mix, 44100, quality))
                saveFile ("stemsplit", file.getFileName(), file);
        }
        juce::AudioBuffer<float> mono (1, 8192);
        mono.copyFrom (0, 0, mix, 0, 0, 8192);
        if (writeWavFile (dir.getChildFile ("mix-mono.wav"), mono, 48000, 0))
            saveFile ("stemsplit", "mix-mono.wav", dir.getChildFile ("mix-mono.wav"));

        // an Ogg Vorbis stream in a WAV file (format 0x674f), which the WAV reader hands to the Ogg one
        juce::MemoryBlock ogg;
        {
            juce::OggVorbisAudioFormat format;
            auto* stream = new juce::MemoryOutputStream (ogg, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100, 2, 16, {}, 0));
            if (writer == nullptr)
                delete stream;
            else
                writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples());
        }
        if (ogg.getSize() > 0)
        {
            juce::MemoryOutputStream wav;
            wav.write ("RIFF", 4);
            wav.writeInt ((int) (4 + 24 + 8 + ogg.getSize()));
            wav.write ("WAVEfmt ", 8);
            wav.writeInt (16);
            wav.writeShort (0x674f);
            wav.writeShort (2);
            wav.writeInt (44100);
            wav.writeInt (16000);
            wav.writeShort (4);
            wav.writeShort (16);
            wav.write ("data", 4);
            wav.writeInt ((int) ogg.getSize());
            wav << ogg;
            save ("stemsplit", "mix-ogg-in-wav.wav", wav.getData(), wav.getDataSize());
            save ("audioextensions", "ogg-in-wav.wav", wav.getData(), wav.getDataSize());
        }
        dir.deleteRecursively();
    }

    // Every built-in unit in a chain, as the program saves a tape: each on a track of its own with
    // its settings away from their defaults, then all of them at once (one to a track, the rest on
    // the master bus). For the target that opens tapes with their chains, the reader of
    // "project.json" and the reader of chain texts.
    void openChainSeeds()
    {
        Settings settings;
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (10);
        TapeProject project (engine, settings);
        project.name = "Units";
        const auto folder = juce::File::createTempFile ("seeds-units");
        folder.createDirectory();

        const auto clearChains = [&]
        {
            for (auto& track : engine.tracks)
                track->chain->clear();
            engine.masterChain->clear();
        };
        const auto saveTape = [&] (const juce::String& name)
        {
            if (writeProjectJson (folder, toProjectJson (project)))
            {
                saveFile ("openchains", name + ".json", folder.getChildFile ("project.json"));
                saveFile ("projectjson", name + ".json", folder.getChildFile ("project.json"));
            }
        };
        const auto loadUnit = [&] (PluginChain& chain, const BuiltinFxEntry& entry, float turn)
        {
            if (chain.load (makeBuiltinDescription (entry)).isNotEmpty())
                return false;
            if (auto* unit = chain.getInstance (chain.getNumSlots() - 1))
                for (auto* p : unit->getParameters())
                    p->setValueNotifyingHost (std::fmod (p->getDefaultValue() + turn, 1.0f));
            return true;
        };

        for (const auto& entry : builtinFxRegistry)
        {
            const auto slug = juce::String (entry.uri).fromFirstOccurrenceOf ("://", false, false);
            clearChains();
            auto& chain = *engine.tracks[0]->chain;
            if (! loadUnit (chain, entry, 0.37f))
                continue;
            chain.setBypassed (0, slug.length() % 2 == 0);
            saveTape ("unit-" + slug);
            save ("xml", "chain-unit-" + slug + ".xml", chainToText (&chain));
        }

        clearChains();
        int i = 0;
        for (const auto& entry : builtinFxRegistry)
        {
            auto& chain = i < 10 ? *engine.tracks[(size_t) i]->chain : *engine.masterChain;
            loadUnit (chain, entry, 0.11f * (float) (i % 9));
            ++i;
        }
        saveTape ("every-unit");
        clearChains();
        folder.deleteRecursively();
    }

    // "audio-device.xml" as the program writes it: the device that runs with a setup of its own,
    // the device manager's own state (kept while no device runs) with the MIDI entries it writes,
    // and the state of a JACK set-up read where no JACK runs.
    void audioDeviceSeeds()
    {
        const auto file = TapeEngine::getDeviceSettingsFile();
        {
            TapeEngine engine (nullptr);
            engine.setTrackCount (2);
            engine.deviceManager.addAudioDeviceType (std::make_unique<fuzzdevice::StandInType>());
            engine.openAudioDevice();
            auto setup = engine.deviceManager.getAudioDeviceSetup();
            setup.sampleRate = 96000.0;
            setup.bufferSize = 128;
            setup.useDefaultInputChannels = false;
            setup.inputChannels.clear();
            setup.inputChannels.setBit (1);
            setup.inputChannels.setBit (3);
            engine.deviceManager.setAudioDeviceSetup (setup, true);
            if (auto state = engine.createDeviceStateXml())
                if (TapeEngine::storeDeviceState (file, *state))
                    saveFile ("audiodevice", "running.xml", file);
            if (auto state = engine.deviceManager.createStateXml())
            {
                auto* midi = state->createNewChildElement ("MIDIINPUT");
                midi->setAttribute ("name", "Keys MIDI 1");
                midi->setAttribute ("identifier", "24-0");
                state->setAttribute ("defaultMidiOutput", "Synth MIDI 1");
                state->setAttribute ("defaultMidiOutputDevice", "28-0");
                if (TapeEngine::storeDeviceState (file, *state))
                    saveFile ("audiodevice", "manager.xml", file);
            }
        }

        juce::XmlElement jack ("DEVICESETUP");
        jack.setAttribute ("deviceType", "JACK");
        jack.setAttribute ("audioOutputDeviceName", "system");
        jack.setAttribute ("audioInputDeviceName", "system");
        jack.setAttribute ("audioDeviceRate", 48000.0);
        jack.setAttribute ("audioDeviceBufferSize", 512);
        jack.setAttribute ("audioDeviceInChans", "1111111111111111");
        jack.setAttribute ("audioDeviceOutChans", "11");
        if (TapeEngine::storeDeviceState (file, jack))
            saveFile ("audiodevice", "jack.xml", file);

        // numbers the device manager's reader overflowed on, or wrapped round
        juce::XmlElement numbers ("DEVICESETUP");
        numbers.setAttribute ("deviceType", "Stand-in");
        numbers.setAttribute ("audioDeviceRate", "96000.e42949672960");
        numbers.setAttribute ("audioDeviceBufferSize", "4294967424");
        if (TapeEngine::storeDeviceState (file, numbers))
            saveFile ("audiodevice", "overflowing-numbers.xml", file);
        file.deleteFile();
    }
}

namespace
{
    // The journals of a save in a tape's folder and of a split in its SPLIT folder, and a user's
    // files (savejournal: "@Tn@" and "@In@" stand for the program's own new files in the tape's
    // folder and their size and digest, "@Rn@" for those of the saved tape's files, "@Sn@", "@Jn@"
    // and "@Qn@" the same in SPLIT, "end\t@@" for the last line with its checksum; "@SPLIT@" and
    // "@FILES@" begin SPLIT's journal and the user's file names): whole journals as SAVE and a split
    // write them, journals cut off before they were whole, and journals from elsewhere (the old
    // form, the earlier version's, removals alone, a file renamed onto another's name, line ends of
    // another system). The entries of a folder the clean-up meets (leftoversweep: one to a line,
    // its kind first): names a person gives, the program's old and new forms, folders, links and
    // pipes of the new form, names that are not UTF-8, a journal standing.
    void journalSeeds()
    {
        const std::string header = "vazidodu changes 3\n";
        const std::string renames = "rename\t@T1@\ttrack2_raw.wav\t@I1@\nrename\t@T2@\ttrack2_FX.wav\t@I2@\n"
                                    "rename\t@T3@\tmix.wav\t@I3@\n";
        const std::string key = "rename\t@T4@\tproject.json\t@I4@\n";
        const std::string removals = "remove\ttrack1_raw.wav\t@R2@\nremove\ttrack1_FX.wav\t@R3@\n";
        const std::string split = "@SPLIT@\n" + header + "rename\t@S1@\tmix_DRUMS.wav\t@J1@\nrename\t@S2@\tmix_VOCALS.wav\t@J2@\nend\t@@";
        const std::string files = "\n@FILES@\nmix_temp9.wav\n.track1_raw.wav.bak\nSPLIT/mix_DRUMS_copy.wav\nSPLIT/notes.txt\n";
        const std::pair<const char*, std::string> journals[] {
            { "save.txt", header + renames + key + removals + "end\t@@" },
            { "save-without-removals.txt", header + renames + key + "end\t@@" },
            { "save-and-split.txt", header + renames + key + removals + "end\t@@\n" + split },
            { "split-alone.txt", split },
            { "split-with-users-files.txt", split + files },
            { "save-with-users-files.txt", header + renames + key + removals + "end\t@@" + files },
            { "split-removing-a-stem.txt", "@SPLIT@\n" + header + "rename\t@S1@\tmix_DRUMS.wav\t@J1@\nremove\tmix_BASS.wav\t@Q2@\nend\t@@" },
            { "split-cut-off.txt", "@SPLIT@\n" + header + "rename\t@S1@\tmix_DRUMS.wav\t1" },
            { "project-json-alone.txt", header + key + "remove\tmix.wav\t@R6@\nend\t@@" },
            { "removals-alone.txt", header + removals + "end\t@@" },
            { "removing-project-json.txt", header + key + "remove\tproject.json\t@R1@\nend\t@@" },
            { "removing-a-users-file.txt", header + key + "remove\tnotes.txt\t@I5@\nend\t@@" },
            { "another-files-new-file.txt", header + "rename\t@T5@\ttrack1_raw.wav\t@I5@\n" + key + "end\t@@" },
            { "another-identity.txt", header + "rename\t@T1@\ttrack2_raw.wav\t@I2@\n" + key + "end\t@@" },
            { "crlf.txt", "vazidodu changes 3\r\n" + key + "end\t@@" },
            { "no-checksum.txt", header + renames + key + removals + "end\n" },
            { "cut-in-a-rename.txt", header + renames.substr (0, renames.size() - 20) },
            { "cut-after-a-line.txt", header + renames + key },
            { "cut-in-its-last-line.txt", header + renames + key + "end\t0123" },
            { "first-line-alone.txt", header },
            { "earlier-version.txt", "vazidodu changes 2\nrename\t@T4@\tproject.json\t5\t1234\t1700000000.000000000\nremove\tmix.wav\nend\t@@" },
            { "earlier-version-cut-off.txt", "vazidodu changes 2\nremove\ttrack1_raw.wav\nremo" },
            { "old-removing-project-json.txt", "replacements 1\nremove\tproject.json\nend\n" },
            { "old-removing-takes.txt", "replacements 1\nremove\ttrack1_raw.wav\nremove\ttrack1_FX.wav\nend\n" },
            { "old-removing-mix.txt", "replacements 1\nremove\tmix.wav\nend\n" },
            { "old-renaming-a-users-file.txt", "replacements 1\nrename\ttrack1_raw_temp2024.wav\ttrack1_raw.wav\nend\n" },
        };
        for (const auto& [name, text] : journals)
            save ("savejournal", name, text.data(), text.size());

        const std::pair<const char*, std::string> folders[] {
            { "users-names.txt", "fmix_temp1.wav\nfmix_tempfade.wav\nfproject_temp1.json\nftrack1_raw_temp2024.wav\n"
                                 "f.mix_temp1.wav\nf.project_tempbad.json\nftrack2_FX_tempcafe.wav\nfmix.wav.vazidodu-0123456789abcdef.tmp\n"
                                 "f.notes.wav.vazidodu-0123456789abcdef.tmp\nf.mix.wav.vazidodu-0123456789abcde.tmp\n"
                                 "f.mix.wav.vazidodu-0123456789ABCDEF.tmp\nf.mix.wav.vazidodu-0123456789abcdef.tmp.part\n" },
            { "the-form.txt", "f.track1_raw.wav.vazidodu-0123456789abcdef.tmp\nd.mix.wav.vazidodu-0123456789abcdef.tmp\n"
                              "l.project.json.vazidodu-fedcba9876543210.tmp\np.track2_raw.wav.vazidodu-00000000000000ff.tmp\n"
                              "f.track10_FX.wav.vazidodu-ffffffffffffffff.tmp\n" },
            { "journal-standing.txt", "!\nf.track1_raw.wav.vazidodu-0123456789abcdef.tmp\nf.mix.wav.vazidodu-1111111111111111.tmp\n" },
            { "not-utf8.txt", "f.mix.wav.vazidodu-0123456789abcdef.tmp\xe9\nfCaf\xe9.wav\nf.Caf\xe9.wav.vazidodu-0123456789abcdef.tmp\n" },
        };
        for (const auto& [name, text] : folders)
            save ("leftoversweep", name, text.data(), text.size());
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }

    // a private home before JUCE looks for one
    char home[] = "/tmp/vzd-seeds-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    const std::string config = std::string (home) + "/.config";
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        corpus = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        corpus.createDirectory();
        projectSeeds();
        xmlSeeds();
        crashListSeeds();
        audioSeeds();
        pcmLayoutSeeds();
        folderNameSeeds();
        textFieldSeeds();
        unitStateSeeds();
        scanSeeds();
        ownFileSeeds();
        audioExtensionAndSplitSeeds();
        openChainSeeds();
        audioDeviceSeeds();
        journalSeeds();
        if (corpus.getNumberOfChildFiles (juce::File::findDirectories) != 19)
            result = 1;
        corpus = juce::File();
    }
    juce::File (home).deleteRecursively();
    return result;
}
