#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One row of the table of built-in effect units.
struct BuiltinFxEntry
{
    const char* uri;          // "orvotech://" + slug
    const char* name;         // display name; also the source of the unit's faceplate key
    const char* description;  // one-line summary, stored as the descriptive name
    juce::uint32 id;          // four characters read as a big-endian integer
    std::unique_ptr<juce::AudioProcessor> (*factory)();
};

constexpr int numBuiltinFx = 15;

// The 15 built-in units in picker order.
extern const BuiltinFxEntry builtinFxRegistry[numBuiltinFx];

// The first row whose uri equals the identifier exactly, or null.
const BuiltinFxEntry* findBuiltinFxByUri (const juce::String& identifier);

// By identifier; failing that, the first row whose name equals the description's trimmed
// name ignoring case; null when neither matches.
const BuiltinFxEntry* findBuiltinFx (const juce::PluginDescription& description);

// The plug-in description of a row (format "Internal", maker "Orvotech", 2 in / 2 out).
juce::PluginDescription makeBuiltinDescription (const BuiltinFxEntry& entry);

// Wraps a unit's processor so that the host can treat it like any loaded plug-in: same buses,
// one forwarded parameter per inner parameter, the inner's state, latency and editor.
std::unique_ptr<juce::AudioPluginInstance> createBuiltinInstance (std::unique_ptr<juce::AudioProcessor> inner,
                                                                  const juce::PluginDescription& description);

// The plug-in format "Internal" through which the built-in units reach the host. It never
// scans: its units have no files and are always present.
class BuiltinFxFormat : public juce::AudioPluginFormat
{
public:
    BuiltinFxFormat();
    ~BuiltinFxFormat() override;

    const juce::Array<juce::PluginDescription>& getDescriptions() const { return descriptions; }

    juce::String getName() const override { return "Internal"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    void createPluginInstance (const juce::PluginDescription& description, double sampleRate,
                               int blockSize, PluginCreationCallback callback) override;

private:
    juce::Array<juce::PluginDescription> descriptions;

    JUCE_DECLARE_NON_COPYABLE (BuiltinFxFormat)
};

// The registry's factories, one per unit.
std::unique_ptr<juce::AudioProcessor> createPreampFx();
std::unique_ptr<juce::AudioProcessor> createGateFx();
std::unique_ptr<juce::AudioProcessor> createOrvostressorFx();
std::unique_ptr<juce::AudioProcessor> createTavikFx();
std::unique_ptr<juce::AudioProcessor> createDeEssFx();
std::unique_ptr<juce::AudioProcessor> createConsoleFx();
std::unique_ptr<juce::AudioProcessor> createTapeSaturatorFx();
std::unique_ptr<juce::AudioProcessor> createDimensionFx();
std::unique_ptr<juce::AudioProcessor> createRedoloFx();
std::unique_ptr<juce::AudioProcessor> createSpringReverbFx();
std::unique_ptr<juce::AudioProcessor> createOMasterFx();
std::unique_ptr<juce::AudioProcessor> createBrisaloFx();
std::unique_ptr<juce::AudioProcessor> createGorvelTubeFx();
std::unique_ptr<juce::AudioProcessor> createZendraFx();
std::unique_ptr<juce::AudioProcessor> createClaskoFx();
