// The process entry point. The application object comes from app/VaziDoduApplication.
#include "app/VaziDoduApplication.h"

START_JUCE_APPLICATION (VaziDoduApplication)
