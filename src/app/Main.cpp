// The process entry point. The application object comes from app/VaziDoduApplication.
#include "app/VaziDoduApplication.h"

#include "platform/ProcessInputs.h"

#include <cstdio>
#include <string>

JUCE_CREATE_APPLICATION_DEFINE (VaziDoduApplication)

int main (int argc, char* argv[])
{
    // JUCE makes text of the arguments, and of some of the environment, as it starts
    std::string problem;
    if (! platform::makeStartInputsText (argc, argv, &problem))
    {
        std::fprintf (stderr, "VAZI DODU cannot start: %s.\n", problem.c_str());
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
