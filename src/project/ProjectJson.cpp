/*
 * Converts a tape project to and from its project.json document. toProjectJson builds a juce::var
 * tree of project settings, one entry per track and the master. projectJsonBytes turns that tree
 * into UTF-8 text with CR LF line ends, and writeProjectJson hands those bytes to a whole-file
 * replacement. On load, findUnreadableChain can check every chain text first; then
 * applyProjectJson and applyTrackJson read each value through the untrusted helpers, clamp it, and
 * keep most settings when their key is absent. Chains travel as single-line XML through
 * chainToText and setChainFromText.
 */
#include "project/ProjectJson.h"

#include "app/services/UntrustedText.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "platform/FileReplacement.h"
#include "project/TapeProject.h"

#include <cmath>

namespace
{
    // Four decimals, so that a float fader of 0.8 is stored as 0.8.
    double fourDecimals (float value)
    {
        // For example 0.8f is 0.800000011920929 as a double; times 10000 it rounds to 8000, giving
        // 0.8 back.
        return std::round ((double) value * 10000.0) / 10000.0;
    }

    bool present (const juce::var& object, const char* key)
    {
        auto* o = object.getDynamicObject();
        // A key holding void counts as absent, the same as a missing key.
        return o != nullptr && o->hasProperty (key) && ! o->getProperty (key).isVoid();
    }

    // A number clamped to lo..hi; values that are no number at all keep fallback. Text is read
    // as juce::var reads it, but not by the framework's number reader.
    double clampedNumber (const juce::var& v, double lo, double hi, double fallback)
    {
        const double d = untrusted::numberOf (v);
        // NaN marks a value that is no number; the fallback is then returned without clamping.
        if (std::isnan (d))
            return fallback;
        return juce::jlimit (lo, hi, d);
    }

    int clampedInt (const juce::var& v, int lo, int hi, int fallback)
    {
        // The clamp comes first and trunc cuts toward zero, so 2.9 gives 2 and -0.5 gives 0; the
        // fallback passes through trunc too.
        return (int) std::trunc (clampedNumber (v, lo, hi, fallback));
    }

    // The text an entry gives its chain ("" when it has none).
    juce::String chainTextOf (const juce::var& entry)
    {
        return present (entry, "chain") ? entry["chain"].toString() : juce::String();
    }
}

juce::String chainToText (const PluginChain* chain)
{
    if (chain == nullptr)
        return {};
    auto xml = chain->createXml();
    if (xml == nullptr)
        return {};
    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

void setChainFromText (PluginChain* chain, const juce::String& text)
{
    if (chain == nullptr)
        return;
    // Editors are closed before the chain is cleared or rebuilt from the text.
    chain->closeEditors();
    if (text.trim().isEmpty())
    {
        chain->clear();
        return;
    }
    // Text that fails to parse leaves an empty chain, not the old one.
    if (auto xml = untrusted::parseXml (text))
        chain->restoreFromXml (*xml);
    else
        chain->clear();
}

juce::StringArray unloadedPlugins (const TapeEngine& engine)
{
    juce::StringArray named;
    const auto add = [&named] (const PluginChain* chain, const juce::String& where)
    {
        if (chain == nullptr)
            return;
        for (const auto& slot : chain->getUnloadedSlots())
        {
            // a saved name is bytes of any kind, and so may be a loader's reason
            auto name = untrusted::plainText (slot.name).trim();
            // A name that is empty after cleaning reads as "a plug-in"; the reason is cleaned and
            // trimmed the same way.
            named.add ((name.isNotEmpty() ? name : juce::String ("a plug-in")) + " on " + where
                       + " (" + untrusted::plainText (slot.why).trim() + ")");
        }
    };
    // Tracks are named from 1 upward.
    for (size_t i = 0; i < engine.tracks.size(); ++i)
        add (engine.tracks[i]->chain.get(), "track " + juce::String ((int) i + 1));
    add (engine.masterChain.get(), "the master");
    return named;
}

juce::var toProjectJson (const TapeProject& project)
{
    const auto& engine = *project.engine;
    auto* root = new juce::DynamicObject();
    // The var holds the root object, so the properties set below live as long as document.
    juce::var document (root);

    root->setProperty ("app", "VAZI DODU");
    root->setProperty ("version", 1);
    root->setProperty ("name", project.name);
    root->setProperty ("sampleRate", engine.sampleRate);
    root->setProperty ("tapeMinutes", engine.tapeMinutes.load());
    root->setProperty ("quality", project.quality);
    root->setProperty ("bounceOnSave", project.bounceOnSave);
    root->setProperty ("autoSplit", project.autoSplit);
    // saved is the current time as ISO 8601 text, so two saves of the same project differ in this
    // field.
    root->setProperty ("saved", juce::Time::getCurrentTime().toISO8601 (true));

    juce::Array<juce::var> tracks;
    for (size_t i = 0; i < engine.tracks.size(); ++i)
    {
        const auto& t = *engine.tracks[i];
        // A track counts as having a take when it holds at least one sample or the project still
        // keeps its take files; otherwise raw and fx are written as empty strings.
        const bool hasTake = t.recordedLength.load() >= 1 || project.keepsTakeFiles ((int) i);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", t.name);
        entry->setProperty ("input", t.input.load());
        entry->setProperty ("level", fourDecimals (t.level.load()));
        entry->setProperty ("pan", fourDecimals (t.pan.load()));
        entry->setProperty ("mute", t.muted.load());
        entry->setProperty ("chain", chainToText (t.chain.get()));
        entry->setProperty ("raw", hasTake ? rawTakeFileName ((int) i) : juce::String());
        entry->setProperty ("fx", hasTake ? fxTakeFileName ((int) i) : juce::String());
        tracks.add (juce::var (entry));
    }
    root->setProperty ("tracks", tracks);

    auto* master = new juce::DynamicObject();
    master->setProperty ("level", fourDecimals (engine.masterLevel.load()));
    master->setProperty ("chain", chainToText (engine.masterChain.get()));
    root->setProperty ("master", juce::var (master));
    return document;
}

juce::MemoryBlock projectJsonBytes (const juce::var& document)
{
    // Multi-line JSON that writes numbers with up to 15 decimal places.
    const auto text = juce::JSON::toString (document, false, 15);

    // every line feed as CR LF; pairs already there stay as they are (bytes: both are ASCII)
    juce::MemoryOutputStream bytes;
    {
        const char* utf8 = text.toRawUTF8();
        const size_t size = text.getNumBytesAsUTF8();
        // Room for one CR per eight bytes is only a starting size; the stream grows past it when
        // needed.
        bytes.preallocate (size + size / 8 + 16);
        size_t runStart = 0;
        for (size_t i = 0; i < size; ++i)
        {
            // Each bare LF ends the run before it and is written after a CR, as the first byte of
            // the next run: "a\nb" goes out as "a", "\r", then "\nb". An LF already after a CR is
            // left inside the run.
            if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            {
                bytes.write (utf8 + runStart, i - runStart);
                bytes.write ("\r", 1);
                runStart = i;
            }
        }
        // The last run, including any final LF, is written after the loop; text without an LF is
        // copied whole.
        bytes.write (utf8 + runStart, size - runStart);
    }

    return bytes.getMemoryBlock();
}

bool writeProjectJson (const juce::File& folder, const juce::var& document)
{
    // a write that did not complete must never replace the earlier file
    const auto bytes = projectJsonBytes (document);
    return platform::replaceFileContent (folder.getChildFile ("project.json"), bytes.getData(), bytes.getSize());
}

void applyTrackJson (TapeTrack& track, const juce::var& entry)
{
    if (entry.getDynamicObject() == nullptr)
        return;

    if (present (entry, "name"))
    {
        const auto name = untrusted::plainText (entry["name"].toString());
        // A name that is empty after cleaning keeps the current one.
        if (name.isNotEmpty())
            track.name = name;
    }
    if (present (entry, "input"))
        track.input = clampedInt (entry["input"], -1, 63, track.input.load());
    if (present (entry, "level"))
        track.level = (float) clampedNumber (entry["level"], 0.0, 1.0, track.level.load());
    if (present (entry, "pan"))
        track.pan = (float) clampedNumber (entry["pan"], -1.0, 1.0, track.pan.load());
    // Mute is set on every load: a missing key turns it off rather than keeping the old state.
    track.muted = present (entry, "mute") && untrusted::switchOf (entry["mute"]);
    // An entry without a chain clears the track's chain.
    setChainFromText (track.chain.get(), chainTextOf (entry));
}

bool applyProjectJson (TapeProject& project, const juce::var& root)
{
    if (root.getDynamicObject() == nullptr)   // an array counts as an object to juce::var
        return false;

    auto& engine = *project.engine;

    if (present (root, "name"))
    {
        const auto name = untrusted::plainText (root["name"].toString()).trim();
        if (name.isNotEmpty())
            project.name = name;
    }
    engine.tapeMinutes = tapeMinutesOf (root, engine.tapeMinutes.load());
    // A missing or non-numeric quality resets to 0; other values are clamped to 0..2.
    project.quality = present (root, "quality") ? clampedInt (root["quality"], 0, 2, 0) : 0;
    // Both switches turn off when their key is absent.
    project.bounceOnSave = present (root, "bounceOnSave") && untrusted::switchOf (root["bounceOnSave"]);
    project.autoSplit = present (root, "autoSplit") && untrusted::switchOf (root["autoSplit"]);

    if (const auto* tracks = root["tracks"].getArray())
    {
        // Only as many entries as both sides have are applied: extra entries are ignored, and
        // tracks past the last entry keep their settings.
        const int n = juce::jmin (tracks->size(), (int) engine.tracks.size());
        for (int j = 0; j < n; ++j)
            applyTrackJson (*engine.tracks[(size_t) j], tracks->getReference (j));
    }

    const auto& master = root["master"];
    // Without a master object the master level and chain stay as they are; with one, a missing
    // chain clears the master chain.
    if (master.getDynamicObject() != nullptr)
    {
        if (present (master, "level"))
            engine.masterLevel = (float) clampedNumber (master["level"], 0.0, 1.0, engine.masterLevel.load());
        setChainFromText (engine.masterChain.get(), chainTextOf (master));
    }
    return true;
}

int tapeMinutesOf (const juce::var& root, int current)
{
    if (! present (root, "tapeMinutes"))
        return current;
    // Clamped to -1..240, then anything up to 0 gives 0: -1 and -0.5 give 0, 300 gives 240, 12.7
    // gives 12, and a non-number gives 0.
    const int v = clampedInt (root["tapeMinutes"], -1, 240, 0);
    return v > 0 ? v : 0;
}

juce::String findUnreadableChain (const juce::var& root, int trackCount)
{
    const auto check = [] (const juce::String& text, const juce::String& owner) -> juce::String
    {
        // Blank chain text passes, since setChainFromText simply clears the chain for it.
        if (text.trim().isEmpty())
            return {};
        juce::String reason;
        // parseXml fills reason when the text cannot be read.
        if (untrusted::parseXml (text, &reason) != nullptr)
            return {};
        return "the chain of " + owner + " cannot be read (" + reason + ")";
    };

    if (root.getDynamicObject() == nullptr)
        return {};
    if (const auto* tracks = root["tracks"].getArray())
    {
        // Bounded as in applyProjectJson, so only the entries it would apply are checked, and the
        // first unreadable track chain is returned before the master is looked at.
        const int n = juce::jmin (tracks->size(), trackCount);
        for (int j = 0; j < n; ++j)
            if (const auto& entry = tracks->getReference (j); entry.getDynamicObject() != nullptr)
                if (auto problem = check (chainTextOf (entry), "track " + juce::String (j + 1)); problem.isNotEmpty())
                    return problem;
    }
    const auto& master = root["master"];
    if (master.getDynamicObject() != nullptr)
        return check (chainTextOf (master), "the master");
    return {};
}
