#pragma once
// The keys that walk a pop-up menu to one of its items, as a user would with the keyboard.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vzdtest
{
    // Down to the item from nothing selected, Right into a submenu (which selects its first
    // item), Down within it, then Return. False when no enabled item has the text.
    inline bool menuPath (const juce::PopupMenu& menu, const juce::String& text, std::vector<int>& keys, bool top = true)
    {
        int selectable = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const bool hasSub = item.subMenu != nullptr && item.subMenu->getNumItems() > 0;
            if (! item.isEnabled || item.isSectionHeader || item.isSeparator || (item.itemID == 0 && ! hasSub))
                continue;

            std::vector<int> inner;
            if ((! hasSub && item.text == text) || (hasSub && menuPath (*item.subMenu, text, inner, false)))
            {
                keys.insert (keys.end(), (size_t) (top ? selectable + 1 : selectable), juce::KeyPress::downKey);
                if (hasSub)
                {
                    keys.push_back (juce::KeyPress::rightKey);
                    keys.insert (keys.end(), inner.begin(), inner.end());
                }
                else
                {
                    keys.push_back (juce::KeyPress::returnKey);
                }
                return true;
            }
            ++selectable;
        }
        return false;
    }

    // The same keys as xdotool names them.
    inline juce::StringArray xdotoolKeys (const std::vector<int>& keys)
    {
        juce::StringArray names;
        for (auto k : keys)
            names.add (k == juce::KeyPress::downKey ? "Down" : k == juce::KeyPress::rightKey ? "Right" : "Return");
        return names;
    }
}
