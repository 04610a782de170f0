#pragma once
// Finding a control inside a window the way a person finds it: by what it offers.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vzdtest
{
    // The combo box below c that offers an item with this text.
    inline juce::ComboBox* comboOffering (juce::Component& c, const juce::String& text)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < combo->getNumItems(); ++i)
                    if (combo->getItemText (i) == text)
                        return combo;
            if (auto* found = comboOffering (*child, text))
                return found;
        }
        return nullptr;
    }
}
