// The tube unit has no editor of its own and no faceplate: its window holds JUCE's generic
// editor with the unit's twelve parameters and their texts.
#include "host/BuiltinFxFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Walks the component tree depth first and gathers each label's text, each button's and combo
    // box's text, and each slider's value shown as text at its current value. Slider value texts
    // such as "60 %" are what let the test see parameter values and not just their names. A
    // component that is several of these types adds one text for each.
    void collectText (juce::Component& c, juce::StringArray& out)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            out.add (label->getText());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            out.add (button->getButtonText());
        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
            out.add (combo->getText());
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            out.add (slider->getTextFromValue (slider->getValue()));
        for (auto* child : c.getChildren())
            collectText (*child, out);
    }
}

TEST (GorvelTubeEditor, GenericEditorListsTheParameters)
{
    // The unit is looked up and built through the host's builtin registry, so the editor under
    // test is the one a host gets from createEditorIfNeeded.
    const auto* entry = findBuiltinFxByUri ("orvotech://gorvel-tube");
    ASSERT_NE (entry, nullptr);
    auto instance = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
    ASSERT_NE (instance, nullptr);
    // Program 4, "Drums › Fat Snare", sets the tube to index 4 (EL84), saturation to 60 and mix to
    // 75. With input and output at 0, this gives the expected texts "EL84", "60 %", "75 %" and
    // "0.0 dB".
    instance->setCurrentProgram (4);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The editor must hold exactly one child, and that child must be the generic editor.
    ASSERT_EQ (editor->getNumChildComponents(), 1);
    auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (editor->getChildComponent (0));
    ASSERT_NE (generic, nullptr) << "no faceplate and no own editor";

    // The height is raised to at least 560 and never lowered. The editor is then shown, and the
    // message loop runs so layout and pending updates happen before any text is read.
    editor->setSize (editor->getWidth(), juce::jmax (editor->getHeight(), 560));
    editor->addToDesktop (0);
    editor->setVisible (true);
    vzdtest::pumpMessages (200);

    juce::StringArray texts;
    collectText (*editor, texts);
    for (const char* wanted : { "Power", "Source", "Source Option", "Input", "Pickup Load", "Tube", "Saturation",
                                "Air", "Fatter", "Tube Hype", "Mix", "Output", "EL84", "60 %", "75 %", "0.0 dB" })
        EXPECT_TRUE (texts.contains (wanted)) << wanted << " not among: " << texts.joinIntoString (" | ");

    // JUCE's FileOutputStream writes after any existing content, so the file is deleted first;
    // otherwise the new PNG would be appended to an old one.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = vzdtest::artifactDir().getChildFile ("gorvel-tube-generic-editor.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
