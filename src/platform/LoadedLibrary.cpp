#include "platform/LoadedLibrary.h"

#include "platform/Utf8.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/utsname.h>

namespace platform
{
    juce::File vst3BundleLibrary (const juce::File& bundle)
    {
        // Worked out on the path's bytes: the bundle's name need not be UTF-8.
        std::string path (bundle.getFullPathName().toRawUTF8());
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();

        const auto slash = path.rfind ('/');
        auto stem = path.substr (slash == std::string::npos ? 0 : slash + 1);
        const auto dot = stem.rfind ('.');
        if (dot != std::string::npos && dot > 0)
            stem.resize (dot);

        utsname machine {};
        const std::string architecture (uname (&machine) == 0 ? machine.machine : "");
        const auto library = path + "/Contents/" + architecture + "-linux/" + stem + ".so";
        return juce::File (juce::String (juce::CharPointer_UTF8 (library.data()),
                                         juce::CharPointer_UTF8 (library.data() + library.size())));
    }

    namespace
    {
        // dlerror's text belongs to the thread, but dlopen and dlerror of two threads may still
        // interleave in older C libraries: one at a time. dlclose takes it too: the loader's own
        // lock orders a close after another thread's open, but a race checker cannot see that
        // lock and would take the loader's bookkeeping for a race of ours.
        std::mutex loaderMutex;
    }

    LoadedLibrary::LoadedLibrary (const juce::File& library)
    {
        const std::lock_guard<std::mutex> lock (loaderMutex);
        dlerror();
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            // The reason names the file, or a library it needs, whose name need not be UTF-8:
            // each byte that starts no UTF-8 character stays out of the text as U+FFFD.
            const char* reason = dlerror();
            const auto size = reason != nullptr ? std::strlen (reason) : 0;
            const auto* bytes = reinterpret_cast<const juce::uint8*> (reason);
            std::string text;
            for (size_t i = 0; i < size;)
            {
                const auto length = utf8SequenceLength (bytes + i, size - i);
                text.append (length > 0 ? reason + i : "\xef\xbf\xbd", length > 0 ? length : 3);
                i += length > 0 ? length : 1;
            }
            error = juce::String::fromUTF8 (text.data(), (int) text.size());

            if (error.isEmpty())
                error = "the library could not be loaded";
        }
    }

    void* LoadedLibrary::getFunction (const char* name) const
    {
        return handle != nullptr ? dlsym (handle, name) : nullptr;
    }

    LoadedLibrary::~LoadedLibrary()
    {
        if (handle != nullptr)
        {
            const std::lock_guard<std::mutex> lock (loaderMutex);
            dlclose (handle);
        }
    }
}
