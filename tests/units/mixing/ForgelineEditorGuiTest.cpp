// VARLO Q has no faceplate and no editor of its own: its slot opens JUCE's generic editor with
// the unit's seven controls, which move the unit.
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Depth-first search that checks parent itself before its descendants and returns the first
    // component whose dynamic type is Type or derives from it, or nullptr when nothing matches.
    template <typename Type>
    Type* findChild (juce::Component& parent)
    {
        if (auto* c = dynamic_cast<Type*> (&parent))
            return c;
        for (auto* child : parent.getChildren())
            if (auto* found = findChild<Type> (*child))
                return found;
        return nullptr;
    }

    // Walks the tree in the same order as findChild but appends every match, so a matching
    // component comes before its own descendants; out is appended to and never cleared.
    template <typename Type>
    void collect (juce::Component& parent, std::vector<Type*>& out)
    {
        if (auto* c = dynamic_cast<Type*> (&parent))
            out.push_back (c);
        for (auto* child : parent.getChildren())
            collect (*child, out);
    }
}

TEST (ForgelineEditors, VarloQShowsTheGenericEditorWithItsSevenControls)
{
    PluginHost host;
    PluginChain chain (&host);
    chain.prepare (48000.0, 512);
    juce::PluginDescription d;
    d.pluginFormatName = "Internal";
    d.fileOrIdentifier = "orvotech://6-band-eq";
    // The test goes on only if load returns an empty string.
    ASSERT_EQ (chain.load (d), "");
    chain.openEditor (0);

    auto* window = chain.slots[0]->editor.get();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->getName().startsWith ("VARLO Q"));
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    auto* generic = findChild<juce::GenericAudioProcessorEditor> (*content);
    ASSERT_NE (generic, nullptr);
    // Lets queued messages run before the controls are counted and moved.
    vzdtest::pumpMessages (200);

    // one switch and six sliders; a slider moves its band
    std::vector<juce::Slider*> sliders;
    collect (*generic, sliders);
    std::vector<juce::Button*> buttons;
    collect (*generic, buttons);
    EXPECT_EQ (sliders.size(), 6u);
    // The button count is only bounded from below, while the slider count must be exactly six.
    EXPECT_GE (buttons.size(), 1u);
    if (! sliders.empty())
    {
        // Parameter 0 of this unit is the "in" switch, so the first slider found drives parameter
        // 1; moving it to its maximum with synchronous notification must set that parameter to a
        // normalised value of exactly 1.
        sliders.front()->setValue (sliders.front()->getMaximum(), juce::sendNotificationSync);
        EXPECT_EQ (chain.getInstance (0)->getParameters()[1]->getValue(), 1.0f);
    }

    const auto image = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
    const auto file = vzdtest::artifactDir().getChildFile ("varloq-generic-editor.png");
    // JUCE's FileOutputStream writes after the end of an existing file, so the old snapshot is
    // deleted first to get a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    // Editors are closed while the chain and host are still alive.
    chain.closeEditors();
}
