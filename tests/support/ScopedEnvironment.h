#pragma once
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vzdtest
{
    // Sets (or, given no value, removes) one environment variable of this process for its
    // lifetime, and gives it back as it was when it goes, however the test ends (a failed ASSERT
    // included).
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* variableName, std::optional<juce::String> value)
            : name (variableName)
        {
            if (const auto* old = std::getenv (name.c_str()))
                saved = std::string (old);
            set (value.has_value() ? std::optional<std::string> (value->toStdString()) : std::nullopt);
        }

        ~ScopedEnvironment() { set (saved); }

        void set (const std::optional<std::string>& value)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

    private:
        const std::string name;
        std::optional<std::string> saved;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };
}
