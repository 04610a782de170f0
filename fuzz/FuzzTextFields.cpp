// The fields of outside text as their readers take them: the input as a store catalogue, as an
// update feed and as a "project.json" applied to a tape. No text a reader gives may hold a
// control character (the blurb alone keeps line feeds). Then the input as a stored number: the
// strict reader takes only what the C library reads as a finite number from the same text, and
// the leading readers never overflow. Then the input as a plug-in's name restored from its exact
// bytes: shown, it is UTF-8 without control characters, and the captions' repair reads any text
// no further than its end and keeps UTF-8 UTF-8.
#include "app/services/UntrustedText.h"
#include "app/services/Settings.h"
#include "deck/look/DeckDrawing.h"
#include "engine/TapeEngine.h"
#include "host/IdentifierBytes.h"
#include "host/ui/MarketplaceCatalogue.h"
#include "platform/FolderListing.h"
#include "project/ProjectJson.h"
#include "project/TapeProject.h"
#include "update/UpdateFeed.h"
#include "TemporaryFolders.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{
    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
    };

    World* world = nullptr;

    void expectPlain (const juce::String& text, bool lineFeeds = false)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if ((c < 0x20 && ! (lineFeeds && c == '\n')) || (c >= 0x7f && c <= 0x9f))
                std::abort();
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = fuzzfolders::makePrivateHome ("fields");

    world = new World();
    world->settings = std::make_unique<Settings>();
    world->settings->getUserSettings()->setValue ("projectsFolder", home.getChildFile ("p").getFullPathName());
    world->engine = std::make_unique<TapeEngine> (nullptr);
    world->engine->setTrackCount (2);
    world->project = std::make_unique<TapeProject> (*world->engine, *world->settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var parsed;
    if (untrusted::parseJson (data, size, parsed).isEmpty())
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
        for (const auto& unit : marketplace::parseCatalogue (text))
        {
            for (const auto* field : { &unit.id, &unit.name, &unit.eyebrow, &unit.category, &unit.render })
                expectPlain (*field);
            expectPlain (unit.blurb, true);
        }

        const auto release = otupdate::parseRelease (parsed, "vazidodu-desktop", "win");
        for (const auto* field : { &release.name, &release.version, &release.url, &release.page, &release.sha256, &release.date })
            expectPlain (*field);
        for (const auto& note : release.notes)
            expectPlain (note);

        auto& w = *world;
        applyProjectJson (*w.project, parsed);
        expectPlain (w.project->name);
        for (auto& track : w.engine->tracks)
        {
            expectPlain (track->name);
            if (! std::isfinite (track->level.load()) || ! std::isfinite (track->pan.load()))
                std::abort();
        }
        if (! std::isfinite (w.engine->masterLevel.load()))
            std::abort();
    }

    // the input as a stored number (in the program's text form, as any outside text reaches it)
    const auto number = platform::nameFromBytes (reinterpret_cast<const char*> (data), size);
    double value = 0;
    if (untrusted::readNumber (number, value))
    {
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
        const auto bytes = platform::bytesOfName (number);
        char* end = nullptr;
        const auto expected = strtod_l (bytes.c_str(), &end, cLocale);
        if (! std::isfinite (value) || value != expected || bytes.find_first_of ("xXnNiI") != std::string::npos)
            std::abort();
    }
    untrusted::leadingNumber (number);
    untrusted::leadingInteger (number);
    untrusted::switchOf (juce::var (number));

    // the input as a plug-in's name, up to its first zero byte, as a known list, a scan reply or
    // a chain gives it back
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto name = stringOfBytes (bytes, strnlen (bytes, size));
    const auto isUtf8 = [] (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        return untrusted::isValidUtf8 (raw, std::strlen (raw));
    };
    const auto shown = untrusted::plainText (name);
    expectPlain (shown);
    if (! isUtf8 (shown) || ! isUtf8 (untrusted::plainText (name, true)) || ! isUtf8 (repairUtf8Text (shown)))
        std::abort();
    repairUtf8Text (name);
    return 0;
}
