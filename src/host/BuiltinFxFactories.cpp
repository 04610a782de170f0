// The factories of the built-in effect units. The rack units are created through
// OrvotronixFx, which keeps empty buffers and non-finite samples away from their processing.
#include "host/BuiltinFxFormat.h"
#include "units/mixing/brisalo/BrisaloProcessor.h"
#include "units/mixing/clasko/ClaskoProcessor.h"
#include "units/mixing/console/ConsoleProcessor.h"
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"
#include "units/mixing/orvostressor/OrvostressorProcessor.h"
#include "units/mixing/redolo/RedoloProcessor.h"
#include "units/mixing/tavik/TavikProcessor.h"
#include "units/mixing/zendra/ZendraProcessor.h"
#include "units/rack/deess/DeEssProcessor.h"
#include "units/rack/dimension/DimensionProcessor.h"
#include "units/rack/gate/GateProcessor.h"
#include "units/rack/omaster/OMasterProcessor.h"
#include "units/rack/preamp/PreampProcessor.h"
#include "units/rack/springreverb/SpringReverbProcessor.h"
#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"
#include "platform/FiniteSamples.h"

namespace
{
    // Derives from the unit itself, so the wrapped object is the unit in every respect but this
    // processBlock; Unit must be default-constructible and its processBlock overridable.
    template <typename Unit>
    class OrvotronixFx final : public Unit
    {
    public:
        ~OrvotronixFx() override = default;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // A buffer with no samples or no channels skips the unit altogether: neither the audio
            // nor the MIDI is touched.
            if (buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0)
            {
                // The screening is in place, so the caller's buffer itself is changed before the
                // unit reads it.
                silenceNonFiniteSamples (buffer);
                Unit::processBlock (buffer, midi);
            }
        }

    private:
        // A NaN or an infinity from upstream would stay in the unit's filters and delay lines
        // until it is prepared again; it enters as silence instead.
        static void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer)
        {
            // Every channel over the buffer's full length; platform::silenceNonFinite works on one
            // channel's pointer at a time.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                platform::silenceNonFinite (buffer.getWritePointer (c), buffer.getNumSamples());
        }
    };
}

// The seven vxui units (preamp, gate, de-ess, tape saturator, dimension, spring reverb, O'Master)
// come wrapped in OrvotronixFx; every factory returns a fresh instance on each call.
std::unique_ptr<juce::AudioProcessor> createPreampFx()        { return std::make_unique<OrvotronixFx<vxui::PreampUnit::PreampProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createGateFx()          { return std::make_unique<OrvotronixFx<vxui::GateUnit::GateProcessor>>(); }
// The other eight units are made bare: their processBlock gets whatever buffer arrives, empty or
// holding non-finite samples.
std::unique_ptr<juce::AudioProcessor> createOrvostressorFx()  { return std::make_unique<forgeline::OrvostressorProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createTavikFx()         { return std::make_unique<forgeline::TavikProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createDeEssFx()         { return std::make_unique<OrvotronixFx<vxui::DeEssUnit::DeEssProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createConsoleFx()       { return std::make_unique<forgeline::ConsoleProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createTapeSaturatorFx() { return std::make_unique<OrvotronixFx<vxui::TapeSaturatorUnit::TapeSaturatorProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createDimensionFx()     { return std::make_unique<OrvotronixFx<vxui::DimensionUnit::DimensionProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createRedoloFx()        { return std::make_unique<forgeline::RedoloProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createSpringReverbFx()  { return std::make_unique<OrvotronixFx<vxui::SpringReverbUnit::SpringReverbProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createOMasterFx()       { return std::make_unique<OrvotronixFx<vxui::OMasterUnit::OMasterProcessor>>(); }
std::unique_ptr<juce::AudioProcessor> createBrisaloFx()       { return std::make_unique<brui::BrisaloProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createGorvelTubeFx()    { return std::make_unique<gtui::GorvelTubeProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createZendraFx()        { return std::make_unique<forgeline::ZendraProcessor>(); }
std::unique_ptr<juce::AudioProcessor> createClaskoFx()        { return std::make_unique<forgeline::ClaskoProcessor>(); }
