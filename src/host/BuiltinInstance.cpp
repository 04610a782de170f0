// The plug-in instance around a built-in unit's processor, its forwarded parameters and the
// editor that holds the unit's own (or the generic) editor.
#include "host/BuiltinFxFormat.h"
#include "units/faceplate/FaceplateEditor.h"

#include <atomic>

namespace
{
    // Presents one inner parameter to the host: reads and text conversions go straight to the
    // inner, host writes go down through setValue, and the inner's own value changes and gestures
    // come back up through the listener callbacks, so edits made inside the unit reach the
    // wrapper's listeners.
    class ForwardedParam final : public juce::HostedAudioProcessorParameter,
                                 private juce::AudioProcessorParameter::Listener
    {
    public:
        // Registers with the inner at once; the inner must stay alive until detach, which removes
        // the listener once, whichever destructor calls it first.
        ForwardedParam (juce::AudioProcessorParameter* innerParam, int index)
            : inner (innerParam),
              parameterID (idOf (innerParam, index))
        {
            inner->addListener (this);
        }

        ~ForwardedParam() override { detach(); }

        void detach()
        {
            if (! detached)
            {
                detached = true;
                inner->removeListener (this);
            }
        }

        float getValue() const override { return inner->getValue(); }

        // setValue alone does not notify the inner's listeners, so they are told explicitly; guard
        // spans both calls so the inner's echo through parameterValueChanged is not sent back to
        // the host.
        void setValue (float newValue) override
        {
            guard = true;
            inner->setValue (newValue);
            inner->sendValueChangedMessageToListeners (newValue);
            guard = false;
        }

        float getDefaultValue() const override { return inner->getDefaultValue(); }
        juce::String getName (int maximumStringLength) const override { return inner->getName (maximumStringLength); }
        juce::String getLabel() const override { return inner->getLabel(); }
        int getNumSteps() const override { return inner->getNumSteps(); }
        bool isDiscrete() const override { return inner->isDiscrete(); }
        bool isBoolean() const override { return inner->isBoolean(); }
        juce::String getText (float value, int maximumStringLength) const override { return inner->getText (value, maximumStringLength); }
        float getValueForText (const juce::String& text) const override { return inner->getValueForText (text); }
        bool isOrientationInverted() const override { return inner->isOrientationInverted(); }
        bool isAutomatable() const override { return inner->isAutomatable(); }
        bool isMetaParameter() const override { return inner->isMetaParameter(); }
        Category getCategory() const override { return inner->getCategory(); }
        juce::StringArray getAllValueStrings() const override { return inner->getAllValueStrings(); }
        juce::String getParameterID() const override { return parameterID; }

    private:
        // Keeps the inner's parameter ID when it has one; a parameter without one is named by its
        // index, so the fourth becomes "param3".
        static juce::String idOf (juce::AudioProcessorParameter* p, int index)
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                return withId->getParameterID();
            return "param" + juce::String (index);
        }

        void parameterValueChanged (int, float newValue) override
        {
            // A change this parameter is passing down is not echoed back to the host.
            if (! guard)
                sendValueChangedMessageToListeners (newValue);
        }

        // Gestures made inside the unit become gestures on this parameter, start and end alike.
        void parameterGestureChanged (int, bool starting) override
        {
            if (starting)
                beginChangeGesture();
            else
                endChangeGesture();
        }

        // Not owned: the inner processor owns it, so detach must run before that processor is
        // destroyed.
        juce::AudioProcessorParameter* inner;
        const juce::String parameterID;
        std::atomic<bool> guard { false };
        bool detached = false;
    };

    // Holds the unit's own or the generic editor as its only child and keeps its size, constrainer
    // and resizability equal to that child's.
    class WrappedEditor final : public juce::AudioProcessorEditor
    {
    public:
        WrappedEditor (juce::AudioProcessor& instance, std::unique_ptr<juce::AudioProcessorEditor> innerEditor)
            : juce::AudioProcessorEditor (instance), content (std::move (innerEditor))
        {
            addAndMakeVisible (*content);
            // A child reporting zero width or height still gives a 1 by 1 editor.
            setSize (juce::jmax (1, content->getWidth()), juce::jmax (1, content->getHeight()));
            // Shares the child's constrainer pointer, which may point into the child; the
            // destructor drops it before the child is destroyed.
            setConstrainer (content->getConstrainer());
            setResizable (content->isResizable(), false);
        }

        ~WrappedEditor() override
        {
            setConstrainer (nullptr);
            // The wrapper instance forgets this editor first, then the inner forgets the child,
            // and the child is destroyed before the base class destructor runs.
            processor.editorBeingDeleted (this);
            // The inner processor forgets its editor before the editor goes.
            content->processor.editorBeingDeleted (content.get());
            content.reset();
        }

        void resized() override
        {
            content->setBounds (0, 0, getWidth(), getHeight());
        }

        // When the child resizes itself the wrapper follows; the inequality test ends the round
        // trip, since setSize calls resized, which sets the child to the size it already has.
        void childBoundsChanged (juce::Component* child) override
        {
            if (child == content.get()
                && (child->getWidth() != getWidth() || child->getHeight() != getHeight()))
                setSize (child->getWidth(), child->getHeight());
        }

    private:
        std::unique_ptr<juce::AudioProcessorEditor> content;
    };

    // Wraps a unit's processor as a plug-in instance: buses are copied at construction, each inner
    // parameter gets a ForwardedParam at the same index, audio and state calls go straight to the
    // inner, and the wrapper listens to the inner to follow its latency and pass display updates
    // on.
    class BuiltinInstance final : public juce::AudioPluginInstance,
                                  private juce::AudioProcessorListener
    {
    public:
        // busesOf runs in the base initialiser while innerProcessor still holds the unit, since
        // the base is initialised before inner is moved into.
        BuiltinInstance (std::unique_ptr<juce::AudioProcessor> innerProcessor, const juce::PluginDescription& desc)
            : juce::AudioPluginInstance (busesOf (*innerProcessor)),
              inner (std::move (innerProcessor)),
              description (desc)
        {
            const auto& params = inner->getParameters();
            // Forwarded parameter i mirrors inner parameter i; getBypassParameter relies on this
            // index match.
            for (int i = 0; i < params.size(); ++i)
                addHostedParameter (std::make_unique<ForwardedParam> (params[i], i));

            // The host sees the unit's latency from the start, before any prepareToPlay.
            mirrorLatency();
            inner->addListener (this);
        }

        // The forwarded parameters belong to the base class and outlive this body, so they are
        // detached before the unit goes; otherwise their destructors would call removeListener on
        // destroyed parameters.
        ~BuiltinInstance() override
        {
            inner->removeListener (this);
            for (auto* p : getParameters())
                if (auto* forwarded = dynamic_cast<ForwardedParam*> (p))
                    forwarded->detach();
            inner.reset();
        }

        // Own behaviour ----------------------------------------------------------------
        void prepareToPlay (double sampleRate, int maximumBlockSize) override
        {
            // The inner gets precision, rate, block size and the offline flag before its own
            // prepareToPlay; latency is mirrored afterwards, as preparing may change it.
            inner->setProcessingPrecision (getProcessingPrecision());
            inner->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
            inner->setNonRealtime (isNonRealtime());
            inner->prepareToPlay (sampleRate, maximumBlockSize);
            mirrorLatency();
        }

        juce::AudioProcessorParameter* getBypassParameter() const override
        {
            // The inner's bypass maps to the forwarded parameter at its index; no inner bypass, or
            // an index outside the list, gives null.
            if (auto* innerBypass = inner->getBypassParameter())
            {
                const auto index = innerBypass->getParameterIndex();
                if (index >= 0 && index < getParameters().size())
                    return getParameters()[index];
            }
            return nullptr;
        }

        void setNonRealtime (bool isNonRealtime) noexcept override
        {
            juce::AudioPluginInstance::setNonRealtime (isNonRealtime);
            inner->setNonRealtime (isNonRealtime);
        }

        juce::AudioProcessorEditor* createEditor() override
        {
            // The faceplate key is the display name lower-cased with spaces and apostrophes
            // removed: "O'Master" becomes "omaster", "VARLO Q" becomes "varloq". The faceplate is
            // made on the wrapper itself, not on the unit.
            const auto key = description.name.toLowerCase().removeCharacters (" '");
            if (auto faceplate = createFaceplateEditor (*this, key))
                return faceplate.release();

            std::unique_ptr<juce::AudioProcessorEditor> content;
            if (inner->hasEditor())
                content.reset (inner->createEditor());
            // A unit that claims an editor but returns null also falls back to the generic editor
            // over the unit's parameters.
            if (content == nullptr)
                content = std::make_unique<juce::GenericAudioProcessorEditor> (*inner);

            return new WrappedEditor (*this, std::move (content));
        }

        // True for every unit, as the generic editor is the last fallback.
        bool hasEditor() const override { return true; }

        void setPlayHead (juce::AudioPlayHead* newPlayHead) override
        {
            juce::AudioPluginInstance::setPlayHead (newPlayHead);
            inner->setPlayHead (newPlayHead);
        }

        // Reports the description given at construction, not one gathered from the unit.
        void fillInPluginDescription (juce::PluginDescription& out) const override { out = description; }

        // Forwarded to the unit ---------------------------------------------------------
        const juce::String getName() const override { return inner->getName(); }
        juce::StringArray getAlternateDisplayNames() const override { return inner->getAlternateDisplayNames(); }
        void releaseResources() override { inner->releaseResources(); }
        void memoryWarningReceived() override { inner->memoryWarningReceived(); }
        // Audio reaches the unit in the host's own buffer, in both precisions, with nothing done
        // around it.
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override { inner->processBlock (b, m); }
        void processBlock (juce::AudioBuffer<double>& b, juce::MidiBuffer& m) override { inner->processBlock (b, m); }
        void processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override { inner->processBlockBypassed (b, m); }
        void processBlockBypassed (juce::AudioBuffer<double>& b, juce::MidiBuffer& m) override { inner->processBlockBypassed (b, m); }
        bool supportsDoublePrecisionProcessing() const override { return inner->supportsDoublePrecisionProcessing(); }
        double getTailLengthSeconds() const override { return inner->getTailLengthSeconds(); }
        bool acceptsMidi() const override { return inner->acceptsMidi(); }
        bool producesMidi() const override { return inner->producesMidi(); }
        bool supportsMPE() const override { return inner->supportsMPE(); }
        bool isMidiEffect() const override { return inner->isMidiEffect(); }
        void reset() override { inner->reset(); }
        void refreshParameterList() override { inner->refreshParameterList(); }
        int getNumPrograms() override { return inner->getNumPrograms(); }
        int getCurrentProgram() override { return inner->getCurrentProgram(); }
        void setCurrentProgram (int index) override { inner->setCurrentProgram (index); }
        const juce::String getProgramName (int index) override { return inner->getProgramName (index); }
        void changeProgramName (int index, const juce::String& name) override { inner->changeProgramName (index, name); }
        void getStateInformation (juce::MemoryBlock& dest) override { inner->getStateInformation (dest); }
        void getCurrentProgramStateInformation (juce::MemoryBlock& dest) override { inner->getCurrentProgramStateInformation (dest); }
        void setStateInformation (const void* data, int size) override { inner->setStateInformation (data, size); }
        void setCurrentProgramStateInformation (const void* data, int size) override { inner->setCurrentProgramStateInformation (data, size); }
        void numChannelsChanged() override { inner->numChannelsChanged(); }
        void numBusesChanged() override { inner->numBusesChanged(); }
        void processorLayoutsChanged() override { inner->processorLayoutsChanged(); }
        void updateTrackProperties (const TrackProperties& properties) override { inner->updateTrackProperties (properties); }

    protected:
        // A layout passes only with the inner's bus counts on both sides; the inner then judges
        // the channel sets.
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            if (layouts.inputBuses.size() != inner->getBusCount (true)
                || layouts.outputBuses.size() != inner->getBusCount (false))
                return false;
            return inner->checkBusesLayoutSupported (layouts);
        }

        // The inner applies the layout first; if it refuses, the wrapper keeps its old layout and
        // reports failure.
        bool applyBusLayouts (const BusesLayout& layouts) override
        {
            if (! inner->setBusesLayout (layouts))
                return false;
            return juce::AudioPluginInstance::applyBusLayouts (layouts);
        }

    private:
        // Copies each bus's name, default layout and default enablement, inputs before outputs and
        // in bus order; an index that yields no bus is left out.
        static BusesProperties busesOf (const juce::AudioProcessor& inner)
        {
            BusesProperties buses;
            for (auto isInput : { true, false })
                for (int i = 0; i < inner.getBusCount (isInput); ++i)
                    if (auto* bus = inner.getBus (isInput, i))
                        buses.addBus (isInput, bus->getName(), bus->getDefaultLayout(), bus->isEnabledByDefault());
            return buses;
        }

        void mirrorLatency()
        {
            const auto latency = inner->getLatencySamples();
            if (latency != getLatencySamples())
                setLatencySamples (latency);
        }

        // Empty: parameter changes reach the host through each ForwardedParam instead.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        // A latency change is mirrored before the details are passed on, so the host sees the new
        // latency when it handles the update.
        void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override
        {
            if (details.latencyChanged)
                mirrorLatency();
            updateHostDisplay (details);
        }

        std::unique_ptr<juce::AudioProcessor> inner;
        juce::PluginDescription description;
    };
}

// A null processor yields no instance.
std::unique_ptr<juce::AudioPluginInstance> createBuiltinInstance (std::unique_ptr<juce::AudioProcessor> inner,
                                                                  const juce::PluginDescription& description)
{
    if (inner == nullptr)
        return nullptr;
    return std::make_unique<BuiltinInstance> (std::move (inner), description);
}
