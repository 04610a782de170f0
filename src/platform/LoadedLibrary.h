#pragma once
#include <juce_core/juce_core.h>

namespace platform
{
    // The library inside a VST3 bundle that this machine runs: the bundle's
    // Contents/<machine>-linux/<bundle name>.so, the file the VST3 format loads.
    juce::File vst3BundleLibrary (const juce::File& bundle);

    // A shared library loaded the way a plug-in host loads one (every symbol resolved at once,
    // nothing shared with other libraries), for as long as the object lives. A library that
    // does not load keeps the loader's own reason: a missing file, a missing library it needs,
    // a symbol or symbol version this machine lacks. Paths are passed to the loader byte for
    // byte.
    class LoadedLibrary
    {
    public:
        explicit LoadedLibrary (const juce::File& library);
        ~LoadedLibrary();

        bool isLoaded() const noexcept { return handle != nullptr; }

        // Empty when it loaded.
        const juce::String& getError() const noexcept { return error; }

        // The loader's handle, and the address of an exported function (null when the library
        // did not load or exports no such name).
        void* getNativeHandle() const noexcept { return handle; }
        void* getFunction (const char* name) const;

    private:
        void* handle = nullptr;
        juce::String error;

        JUCE_DECLARE_NON_COPYABLE (LoadedLibrary)
    };
}
