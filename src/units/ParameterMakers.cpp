/*
 * Builds JUCE parameter objects and turns saved plugin state into a ValueTree for an
 * AudioProcessorValueTreeState. The binary overload parses through the untrusted reader and hands
 * the element to the XML overload. That overload checks the tag, copies the tree and rewrites each
 * matched parameter's stored value as a finite number. Any rejected input yields an empty
 * ValueTree.
 */
#include "units/ParameterMakers.h"

#include "app/services/UntrustedText.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    // A stored parameter value as a number, read by the program's own reader (the framework's
    // overflows on a long exponent); nothing when it is no finite number, as a float too.
    std::optional<double> storedNumber (const juce::var& v)
    {
        double d = 0.0;
        // Strings are parsed by untrusted::readNumber, which fills d; other kinds pass only as
        // int, int64, double or bool and are cast below, so objects, arrays and void give nothing.
        if (v.isString() ? ! untrusted::readNumber (v.toString(), d)
                         : ! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
            return std::nullopt;
        if (! v.isString())
            d = (double) v;
        // The float bound rejects values that are finite as doubles but overflow a float, such as
        // 1e39.
        if (! std::isfinite (d) || std::abs (d) > std::numeric_limits<float>::max())
            return std::nullopt;
        return d;
    }
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id, const char* name,
                                                             bool defaultValue)
{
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
    if (xml == nullptr)
        return {};
    return readParameterState (parameters, *xml);
}

juce::ValueTree readParameterState (const juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& xml)
{
    const auto type = parameters.state.getType();
    // The tag is compared case-insensitively; a mismatch returns an invalid tree.
    if (! xml.getTagName().equalsIgnoreCase (type.toString()))
        return {};

    const auto stored = juce::ValueTree::fromXml (xml);
    if (! stored.isValid())
        return {};

    // The fresh tree takes its type from parameters.state, so the result keeps the state's exact
    // type even when the stored tag differs in case.
    juce::ValueTree tree (type);
    tree.copyPropertiesAndChildrenFrom (stored, nullptr);

    // every stored value goes to the parameters as a number, so that the framework never reads
    // one from text
    for (auto child : tree)
    {
        auto* p = parameters.getParameter (child.getProperty ("id").toString());
        // Children whose id names no parameter, or that have no value, stay as stored.
        if (p == nullptr || ! child.hasProperty ("value"))
            continue;
        const auto number = storedNumber (child.getProperty ("value"));
        // An unreadable value becomes the parameter's default, converted from the normalised 0 to
        // 1 range to the parameter's real range.
        child.setProperty ("value", number.has_value() ? *number : (double) p->convertFrom0to1 (p->getDefaultValue()),
                           nullptr);
    }
    return tree;
}

int readStoredIndex (const juce::var& value, int lo, int hi)
{
    // Clamping in 64 bits keeps a large stored value such as 5000000000 with hi 7 at 7, rather
    // than wrapping when narrowed to int.
    return (int) juce::jlimit ((juce::int64) lo, (juce::int64) hi, untrusted::integerOf (value));
}
