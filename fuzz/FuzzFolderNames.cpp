// Project folders named in any bytes: the input, split at its NUL and '/' bytes, names up to
// eight folders in a projects folder, each holding a "project.json". The project list must give
// each folder once, by a name whose bytes are the folder's own; every listed name must open, give
// the tape a name that can be drawn (no escaped bytes, no control characters, UTF-8), and leave
// the tape's folder that very folder. JUCE's own listing of the folder, which the file chooser of
// OPEN's "Browse" shows, gives each folder once, in the program's text form of its bytes, and
// JUCE's look at that name reaches the folder itself.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "platform/FolderAccess.h"
#include "platform/FolderListing.h"
#include "project/TapeProject.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::File projects;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
    };

    World* world = nullptr;

    bool drawable (const juce::String& text)
    {
        const char* s = text.toRawUTF8();
        if (platform::holdsEscapedBytes (text) || ! juce::CharPointer_UTF8::isValidString (s, (int) std::strlen (s)))
            return false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return false;
        }
        return true;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one
    const auto home = fuzzfolders::makePrivateHome ("names");

    world = new World();
    world->projects = home.getChildFile ("projects");
    world->settings = std::make_unique<Settings>();
    world->settings->getUserSettings()->setValue ("projectsFolder", world->projects.getFullPathName());
    world->engine = std::make_unique<TapeEngine> (nullptr);
    world->engine->setTrackCount (1);
    world->project = std::make_unique<TapeProject> (*world->engine, *world->settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = *world;
    platform::deleteRecursively (w.projects);
    if (! platform::createFolder (w.projects))
        std::abort();
    const auto root = w.projects.getFullPathName().toStdString();

    std::set<std::string> made;
    std::string current;
    for (size_t i = 0; i <= size && made.size() < 8; ++i)
    {
        if (i < size && data[i] != 0 && data[i] != '/')
        {
            current.push_back ((char) data[i]);
            continue;
        }
        if (! current.empty() && current != "." && current != ".." && current[0] != '.' && current.size() <= 200
            && ::mkdir ((root + "/" + current).c_str(), 0777) == 0)
        {
            const int fd = ::open ((root + "/" + current + "/project.json").c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0 || ::write (fd, "{}", 2) != 2)
                std::abort();
            ::close (fd);
            made.insert (current);
        }
        current.clear();
    }

    const auto names = w.project->listProjects();
    std::set<std::string> listed;
    for (const auto& name : names)
        listed.insert (platform::bytesOfName (name));
    if (listed != made || (size_t) names.size() != made.size())
        std::abort();

    std::set<std::string> listedByJuce;
    for (const auto& entry : juce::RangedDirectoryIterator (w.projects, false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        const auto bytes = platform::bytesOfName (name);
        if (name != platform::nameFromBytes (bytes.data(), bytes.size()) || ! entry.isDirectory())
            std::abort();
        // and JUCE's own look at the name (the chooser's, as it opens a folder) finds that very
        // folder, not one whose bytes spell the text
        struct stat own {};
        if (::stat ((root + "/" + bytes).c_str(), &own) != 0 || ! entry.getFile().isDirectory()
            || entry.getFile().getFileIdentifier() != (juce::uint64) own.st_ino)
            std::abort();
        listedByJuce.insert (bytes);
    }
    if (listedByJuce != made)
        std::abort();

    for (const auto& name : names)
    {
        if (! drawable (platform::shownName (name)))
            std::abort();
        if (w.project->open (platform::childOf (w.projects, name)).isNotEmpty() || ! drawable (w.project->name))
            std::abort();
        // the tape's folder is the listed one, reached as its own bytes (unless the name holds
        // characters a file name drops, "a,b" say: such a tape saves under its legal name)
        if (getTapeFileName (w.project->name) != w.project->name)
            continue;
        const platform::FolderAccess access (w.project->getProjectFolder());
        if (! access.isReachable() || ! access.get().getChildFile ("project.json").existsAsFile()
            || platform::bytesOfName (w.project->getProjectFolder().getFileName()) != platform::bytesOfName (name))
            std::abort();
    }
    return 0;
}
