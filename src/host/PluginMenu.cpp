// The plug-in picker menu of the host and the matching of saved descriptions to known types.
#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/IdentifierBytes.h"
#include "host/PluginHost.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
    bool isListedEffect (const juce::PluginDescription& d)
    {
        if (d.isInstrument)
            return false;

        for (auto* excluded : { "Synth", "Generator", "Panner", "Mixer", "MidiEffects" })
            if (sameTextIgnoringCase (d.category, excluded))
                return false;

        // The built-ins have their own section.
        return ! sameBytes (d.pluginFormatName, "Internal");
    }

    // The menu shows names, makers and formats as plain text (UTF-8 without control
    // characters): a description restored from its exact bytes may hold anything. The
    // description itself keeps its bytes, by which the plug-in is found again when it loads.
    juce::String makerOf (const juce::PluginDescription& d)
    {
        auto maker = untrusted::plainText (d.manufacturerName).trim();
        return maker.isEmpty() ? juce::String ("Other") : maker;
    }

    // True when the text holds a character that shows: not only white space, direction
    // controls and marks, joiners, variation selectors and other characters without a glyph.
    bool hasVisibleCharacter (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();
            const bool invisible = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c)
                || c == 0x00a0 || c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160
                || c == 0x1680 || c == 0x17b4 || c == 0x17b5 || (c >= 0x180b && c <= 0x180f)
                || (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f)
                || c == 0x2800 || c == 0x3000 || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff
                || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1d173 && c <= 0x1d17a)
                || (c >= 0xe0000 && c <= 0xe0fff);
            if (! invisible)
                return true;
        }
        return false;
    }

    // The name an effect is shown by: its own as plain text, else, when that shows nothing (a
    // name made only of direction controls, say), the name of its file, taken from the path's
    // bytes (which need not be UTF-8) and then made plain text.
    juce::String shownNameOf (const juce::PluginDescription& d)
    {
        const auto name = untrusted::plainText (d.name);
        if (hasVisibleCharacter (name))
            return name;
        return untrusted::plainText (fileNameOfBytes (d.fileOrIdentifier));
    }

    struct MenuEntry
    {
        juce::String name;   // as shown
        juce::PluginDescription description;
    };

    juce::String formatTag (const juce::String& formatName)
    {
        return formatName == "AudioUnit" ? juce::String ("AU") : formatName;
    }

    // A path's bytes as the file system reads them ("." and empty parts dropped, ".." taken
    // back lexically), without a separator at the end.
    std::filesystem::path normalPath (const juce::String& path)
    {
        auto p = std::filesystem::path (bytesOf (path)).lexically_normal();
        return p.has_filename() ? p : p.parent_path();
    }

    // True when a saved description's file or identifier names the known type's file: the same
    // bytes, or for a VST3 type the same path, or a file inside its bundle. JUCE lists a VST3
    // plug-in by its bundle, while an instance describes itself, and so a saved chain names it,
    // by the library inside the bundle it was loaded from.
    bool namesFileOf (const juce::PluginDescription& type, const juce::String& fileOrIdentifier)
    {
        if (sameBytes (type.fileOrIdentifier, fileOrIdentifier))
            return true;
        if (! sameBytes (type.pluginFormatName, "VST3"))
            return false;

        const auto bundle = normalPath (type.fileOrIdentifier);
        if (! bundle.is_absolute())
            return false;
        const auto inside = normalPath (fileOrIdentifier).lexically_relative (bundle);
        return ! inside.empty() && *inside.begin() != "..";
    }

    // True for a VST3 type whose bundle is on the disk.
    bool isOnDisk (const juce::PluginDescription& d)
    {
        std::error_code error;
        return sameBytes (d.pluginFormatName, "VST3") && std::filesystem::exists (bytesOf (d.fileOrIdentifier), error);
    }

    // Same file and ids, else same format and one id, else same name and maker; null when
    // none of the types matches.
    const juce::PluginDescription* bestMatchIn (const juce::Array<juce::PluginDescription>& types,
                                                const juce::PluginDescription& wanted)
    {
        for (auto& d : types)
            if (namesFileOf (d, wanted.fileOrIdentifier) && d.deprecatedUid == wanted.deprecatedUid
                && d.uniqueId == wanted.uniqueId)
                return &d;

        for (auto& d : types)
            if (sameBytes (d.pluginFormatName, wanted.pluginFormatName)
                && ((wanted.uniqueId != 0 && d.uniqueId == wanted.uniqueId)
                    || (wanted.deprecatedUid != 0 && d.deprecatedUid == wanted.deprecatedUid)))
                return &d;

        const juce::PluginDescription* firstByName = nullptr;
        for (auto& d : types)
        {
            if (sameTextIgnoringCase (d.name, wanted.name) && sameTextIgnoringCase (d.manufacturerName, wanted.manufacturerName))
            {
                if (sameBytes (d.pluginFormatName, wanted.pluginFormatName))
                    return &d;
                if (firstByName == nullptr)
                    firstByName = &d;
            }
        }
        return firstByName;
    }
}

juce::PopupMenu PluginHost::buildPluginMenu (std::map<int, juce::PluginDescription>& idMap)
{
    const auto known = knownPlugins.getTypes();

    juce::PopupMenu menu;
    int nextId = firstMenuId;

    menu.addSectionHeader ("ORVOTECH");
    for (auto& d : builtinFormat->getDescriptions())
    {
        const auto id = nextId++;
        idMap[id] = d;
        menu.addItem (id, d.name, true, false);
    }
    menu.addSeparator();

    // Maker groups in the order the makers were first met; sorted below.
    juce::StringArray makers;
    std::vector<std::vector<MenuEntry>> groups;
    for (auto& d : known)
    {
        if (! isListedEffect (d))
            continue;

        const auto maker = makerOf (d);
        auto index = makers.indexOf (maker);
        if (index < 0)
        {
            index = makers.size();
            makers.add (maker);
            groups.emplace_back();
        }
        groups[(size_t) index].push_back ({ shownNameOf (d), d });
    }

    std::vector<int> order ((size_t) makers.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                      { return makers[a].compareNatural (makers[b], false) < 0; });

    for (auto groupIndex : order)
    {
        auto& group = groups[(size_t) groupIndex];
        std::stable_sort (group.begin(), group.end(), [] (const auto& a, const auto& b)
                          { return a.name.compareNatural (b.name, false) < 0; });

        std::map<juce::String, int> nameCounts;
        for (auto& entry : group)
            ++nameCounts[entry.name.trim().toLowerCase()];

        juce::PopupMenu sub;
        for (auto& entry : group)
        {
            auto label = entry.name;
            if (nameCounts[entry.name.trim().toLowerCase()] > 1)
                label << "  (" << formatTag (untrusted::plainText (entry.description.pluginFormatName)) << ")";

            const auto id = nextId++;
            idMap[id] = entry.description;
            sub.addItem (id, label, true, false);
        }
        menu.addSubMenu (makers[groupIndex], sub);
    }

    if (makers.isEmpty())
        menu.addItem (noPluginsMenuId, juce::String::fromUTF8 ("No other plug-ins found yet \xe2\x80\x94 press SCAN"),
                      false, false);

    return menu;
}

juce::PluginDescription findBestKnownMatch (PluginHost& host, juce::PluginDescription wanted)
{
    const auto known = host.getKnownPlugins().getTypes();

    // The list keeps a type whose file has gone (nothing takes it out), and such a type can
    // load nothing: the types whose file is on the disk are searched first, all of them after.
    juce::Array<juce::PluginDescription> present;
    for (const auto& d : known)
        if (isOnDisk (d))
            present.add (d);

    const juce::Array<juce::PluginDescription>* searches[] { &present, &known };
    for (const auto* types : searches)
        if (const auto* found = bestMatchIn (*types, wanted))
            return *found;

    return wanted;
}
