#include "units/mixing/forgeline/ForgelineProcessor.h"

#include "app/services/UntrustedText.h"
#include "units/ParameterMakers.h"

#include <cmath>
#include <limits>

namespace forgeline
{
    bool readLegacyParam (const juce::XmlElement* xml, const juce::String& id, float& out)
    {
        if (xml == nullptr)
            return false;

        for (auto* child : xml->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase ("PARAM"))
                continue;
            if (child->getStringAttribute ("id") == id)
            {
                // read by the program's own number reader; text that is no finite number gives
                // NaN, which the migrations take for the parameter's default
                double value = 0.0;
                if (child->hasAttribute ("value")
                    && (! untrusted::readNumber (child->getStringAttribute ("value"), value)
                        || std::abs (value) > std::numeric_limits<float>::max()))
                    value = std::numeric_limits<double>::quiet_NaN();
                out = (float) value;
                return true;
            }
        }
        return false;
    }

    ForgelineProcessor::ForgelineProcessor (const char* name, const char* stateType,
                                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : units::UnitProcessor ({ juce::String::fromUTF8 (name), juce::Identifier (stateType), "In", "Out" },
                                std::move (layout)),
          inSwitch (rawParameter ("in"))
    {
    }

    ForgelineProcessor::~ForgelineProcessor() = default;

    ForgelineProcessor::RawParameter ForgelineProcessor::rawParameter (const char* id) const
    {
        RawParameter raw;
        raw.value = parameters.getRawParameterValue (id);
        jassert (raw.value != nullptr);
        if (auto* p = parameters.getParameter (id))
            raw.fallback = p->convertFrom0to1 (p->getDefaultValue());
        return raw;
    }

    void ForgelineProcessor::prepareToPlay (double sampleRate, int)
    {
        prepareDsp (sampleRate);
    }

    void ForgelineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const int n = buffer.getNumSamples();
        const int c = juce::jmin (buffer.getNumChannels(), 2);
        if (n < 1 || c < 1)
            return;
        if (! inSwitch.on())
            return;   // out of circuit: the audio stays as it came, the DSP state as it was

        processDsp (buffer, c, n);
    }

    std::unique_ptr<juce::XmlElement> ForgelineProcessor::readStateXml (const void* data, int sizeInBytes) const
    {
        // A saved state comes from a project file, so its text goes through the program's
        // hardened XML reader rather than straight into the framework's parser.
        auto xml = untrusted::parseBinaryXml (data, sizeInBytes);
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (getStateType()))
            return nullptr;
        return xml;
    }

    void ForgelineProcessor::restoreTree (const juce::XmlElement& xml)
    {
        // A stored value that is not a finite number gives its parameter its default.
        const auto tree = readParameterState (parameters, xml);
        if (tree.isValid())
            parameters.replaceState (tree);
    }

    void ForgelineProcessor::setBoolParameterValue (const juce::String& id, bool value)
    {
        auto* p = parameters.getParameter (id);
        if (dynamic_cast<juce::AudioParameterBool*> (p) == nullptr)
            return;
        if ((p->getValue() >= 0.5f) == value)
            return;
        p->setValueNotifyingHost (value ? 1.0f : 0.0f);
    }

    void ForgelineProcessor::setParameterRawValue (const juce::String& id, float rawValue)
    {
        auto* p = parameters.getParameter (id);
        if (p == nullptr)
            return;
        const float normalised = p->convertTo0to1 (rawValue);
        if (p->getValue() != normalised)
            p->setValueNotifyingHost (normalised);
    }
}
