/*
 * Builds the built-in units' parameter objects from UTF-8 names, and reads stored parameter state
 * back from binary XML. readParameterState parses the bytes with the untrusted parser and accepts
 * them only when the root tag matches the live state's type. It copies them into a fresh tree of
 * that type. Any known parameter's value that is not a finite number is then replaced by that
 * parameter's default.
 */
#include "host/ParameterMakers.h"

#include "app/UntrustedText.h"

#include <cmath>
#include <cstdlib>

namespace
{
    // Whether a stored parameter value reads as a finite number (text included: "nan", "inf"
    // and numbers too large for a double are not).
    bool isFiniteNumber (const juce::var& v)
    {
        if (v.isString())
        {
            // Trimmed first, so leading and trailing spaces do not matter. strtod only needs a
            // number at the start: "12abc" stops after "12" and counts as finite. It reads "nan"
            // and "inf" as numbers, and turns an out-of-range value into an infinity, so isfinite
            // rejects all of these.
            const auto text = v.toString().trim();
            const char* start = text.toRawUTF8();
            char* end = nullptr;
            const double d = std::strtod (start, &end);
            return end != start && std::isfinite (d);
        }
        // A bool counts as 0 or 1. Arrays, objects, methods and void values are rejected.
        return (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) && std::isfinite ((double) v);
    }
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id, const char* name,
                                                             bool defaultValue)
{
    // The name bytes are read as UTF-8.
    return std::make_unique<juce::AudioParameterBool> (id, juce::String::fromUTF8 (name), defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterWithText (const juce::ParameterID& id, const char* name,
                                                                       juce::NormalisableRange<float> range,
                                                                       float defaultValue,
                                                                       juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (id, juce::String::fromUTF8 (name), range, defaultValue,
                                                        attributes);
}

juce::ValueTree readParameterState (const juce::AudioProcessorValueTreeState& parameters, const void* data,
                                    int sizeInBytes)
{
    const auto xml = untrusted::parseBinaryXml (data, sizeInBytes);
    const auto type = parameters.state.getType();
    // The tag only has to match the state's type ignoring case.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
        return {};

    const auto stored = juce::ValueTree::fromXml (*xml);
    if (! stored.isValid())
        return {};

    // The fresh tree takes the live state's exact type name even when the stored tag differs in
    // case.
    juce::ValueTree tree (type);
    tree.copyPropertiesAndChildrenFrom (stored, nullptr);

    // Children whose id names no parameter, or that have no value, are kept unchanged. Each child
    // shares its data with the tree, so setProperty edits the returned tree.
    for (auto child : tree)
    {
        auto* p = parameters.getParameter (child.getProperty ("id").toString());
        if (p == nullptr || ! child.hasProperty ("value"))
            continue;
        if (! isFiniteNumber (child.getProperty ("value")))
            child.setProperty ("value", p->convertFrom0to1 (p->getDefaultValue()), nullptr);
    }
    return tree;
}
