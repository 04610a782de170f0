// The process entry point. The application object comes from app/VaziDoduApplication.
#include "app/VaziDoduApplication.h"

#include "platform/ProcessInputs.h"

JUCE_CREATE_APPLICATION_DEFINE (VaziDoduApplication)

int main (int argc, char* argv[])
{
    // JUCE makes text of the arguments, and of some of the environment, as it starts
    platform::makeStartInputsText (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
