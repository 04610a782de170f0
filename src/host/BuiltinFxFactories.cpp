// The factories of the built-in effect units. The rack units are created through
// OrvotronixFx, which only keeps empty buffers away from their processing.
#include "host/BuiltinFxFormat.h"
#include "units/mixing/clasko/ClaskoProcessor.h"
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"
#include "units/mixing/zendra/ZendraProcessor.h"

namespace
{
    template <typename Unit>
    class OrvotronixFx final : public Unit
    {
    public:
        ~OrvotronixFx() override = default;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            if (buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0)
                Unit::processBlock (buffer, midi);
        }
    };

    // The limiter's faceplate has no in/out switch, so a ZENDRA the user adds comes already
    // switched into the signal path; a restored state still sets the switch as it was saved.
    std::unique_ptr<juce::AudioProcessor> switchedIn (std::unique_ptr<forgeline::ZendraProcessor> unit)
    {
        unit->setBoolParameterValue ("in", true);
        return unit;
    }
}

// Units not yet part of this build make nothing; loading one reports that it could not load.
std::unique_ptr<juce::AudioProcessor> createPreampFx()        { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createGateFx()          { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createOrvostressorFx()  { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createTavikFx()         { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createDeEssFx()         { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createConsoleFx()       { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createTapeSaturatorFx() { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createDimensionFx()     { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createRedoloFx()        { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createSpringReverbFx()  { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createOMasterFx()       { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createBrisaloFx()       { return nullptr; }
std::unique_ptr<juce::AudioProcessor> createGorvelTubeFx()    { return std::make_unique<gtui::GorvelTubeProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createZendraFx()        { return switchedIn (std::make_unique<forgeline::ZendraProcessor>()); }
std::unique_ptr<juce::AudioProcessor> createClaskoFx()        { return std::make_unique<forgeline::ClaskoProcessor>(); }
