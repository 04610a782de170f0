// OPEN as the program does it, chains restored: the input is a tape folder's "project.json",
// opened through TapeProject::open into an engine of ten tracks without a device (the document
// read and checked with every chain text in it, the tape reset, the document applied, every chain
// restored, each built-in unit it names made and given its saved state). The built-in units are
// the only plug-ins known, as on a machine that has scanned none. The tape is then taken as SAVE
// would write it, every unit writing its state. Whatever the file holds, every parameter of every
// unit on the tape ends finite and within its range.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "platform/MessageLoop.h"
#include "project/TapeProject.h"
#include "TemporaryFolders.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::File folder;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<PluginHost> host;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
    };

    World* world = nullptr;

    void checkUnits (const PluginChain* chain)
    {
        if (chain == nullptr)
            return;
        for (int i = 0; i < chain->getNumSlots(); ++i)
            if (auto* unit = chain->getInstance (i))
                for (auto* p : unit->getParameters())
                {
                    const auto v = p->getValue();
                    if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                        std::abort();
                }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one
    const auto home = fuzzfolders::makePrivateHome ("open");

    world = new World();
    const auto projects = home.getChildFile ("projects");
    world->folder = projects.getChildFile ("Tape");
    if (! world->folder.createDirectory())
        std::abort();
    world->settings = std::make_unique<Settings>();
    world->settings->getUserSettings()->setValue ("projectsFolder", projects.getFullPathName());
    world->host = std::make_unique<PluginHost>();
    world->engine = std::make_unique<TapeEngine> (world->host.get());
    world->engine->setTrackCount (10);
    world->project = std::make_unique<TapeProject> (*world->engine, *world->settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = *world;
    if (! w.folder.getChildFile ("project.json").replaceWithData (data, size))
        std::abort();

    w.project->open (w.folder);
    for (auto& track : w.engine->tracks)
        checkUnits (track->chain.get());
    checkUnits (w.engine->masterChain.get());
    w.project->captureContents();

    platform::runMessageLoopFor (0);
    return 0;
}
