#include "platform/LoadedLibrary.h"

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
            // The reason names the file, whose name need not be UTF-8: what is not stays out
            // of the text as U+FFFD.
            const char* reason = dlerror();
            const auto size = reason != nullptr ? (int) std::strlen (reason) : 0;
            if (size > 0 && juce::CharPointer_UTF8::isValidString (reason, size))
            {
                error = juce::String::fromUTF8 (reason, size);
            }
            else
            {
                for (int i = 0; i < size; ++i)
                    error << ((reason[i] & 0x80) == 0 ? (juce::juce_wchar) reason[i] : (juce::juce_wchar) 0xfffd);
            }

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
