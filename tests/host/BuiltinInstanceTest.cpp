/*
 * Tests that createBuiltinInstance wraps a vzdtest::TestProcessor so that the resulting
 * AudioPluginInstance mirrors the unit's buses, parameters, description, latency, state, bus
 * layouts and editor. Each test builds a fresh pair through make(). It keeps a raw pointer to the
 * inner unit, so it can check the unit directly while driving only the wrapper. Listener structs
 * count the notifications that cross between the two sides. Tests that add listeners remove them
 * before the listeners and the instance go out of scope.
 */
#include "host/BuiltinFxFormat.h"
#include "host/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    struct Made
    {
        // Non-owning pointer, taken before the unit's unique_ptr is handed to
        // createBuiltinInstance, so tests can still reach the unit afterwards.
        vzdtest::TestProcessor* inner = nullptr;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    Made make (bool withEditor = true)
    {
        Made m;
        auto inner = std::make_unique<vzdtest::TestProcessor> (withEditor);
        // get() must come before std::move, because inner is empty once moved.
        m.inner = inner.get();
        m.instance = createBuiltinInstance (std::move (inner), makeBuiltinDescription (builtinFxRegistry[1]));
        return m;
    }

    struct ParamCounter final : juce::AudioProcessorParameter::Listener
    {
        int changes = 0, gestureStarts = 0, gestureEnds = 0;
        float last = -1.0f;
        void parameterValueChanged (int, float v) override { ++changes; last = v; }
        // The conditional picks which counter to increment by reference, so one call counts either
        // a gesture start or a gesture end.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }
    };

    struct LatencyWatcher final : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            // Only notifications flagged as latency changes are counted; other change
            // notifications leave the count alone.
            if (d.latencyChanged)
                ++latencyChanges;
        }
    };
}

TEST (BuiltinInstance, MirrorsBusesParametersAndDescription)
{
    auto m = make();
    auto& inst = *m.instance;

    ASSERT_EQ (inst.getBusCount (true), 2);
    ASSERT_EQ (inst.getBusCount (false), 1);
    EXPECT_EQ (inst.getBus (true, 1)->getName(), "Sidechain");
    // The sidechain bus exists but starts disabled, so the channel totals below count only the
    // main buses' two channels.
    EXPECT_FALSE (inst.getBus (true, 1)->isEnabled());
    EXPECT_EQ (inst.getTotalNumInputChannels(), 2);
    EXPECT_EQ (inst.getTotalNumOutputChannels(), 2);

    const juce::StringArray expectedIds { "gain", "on", "bypass", "param3" };
    ASSERT_EQ (inst.getParameters().size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (inst.getHostedParameter (i)->getParameterID(), expectedIds[i]);
        // Each wrapper parameter's index must equal its position, 0 through 3.
        EXPECT_EQ (inst.getParameters()[i]->getParameterIndex(), i);
    }
    auto* plain = inst.getParameters()[3];
    EXPECT_EQ (plain->getName (100), "Plain");
    // The text comes from the unit's own formatting of the plain parameter at 0.25.
    EXPECT_EQ (plain->getCurrentValueAsText(), "plain 0.25");
    EXPECT_EQ (plain->getLabel(), "u");
    EXPECT_EQ (inst.getParameters()[1]->getNumSteps(), 2);
    // The wrapper reports the third hosted parameter, with id "bypass", as its bypass parameter.
    EXPECT_EQ (inst.getBypassParameter(), inst.getParameters()[2]);

    const auto d = inst.getPluginDescription();
    EXPECT_EQ (d.name, "Gate");
    EXPECT_EQ (d.fileOrIdentifier, "orvotech://gate");
    EXPECT_EQ (inst.getName(), "Test Unit");
    EXPECT_DOUBLE_EQ (inst.getTailLengthSeconds(), 1.5);
    EXPECT_EQ (inst.getNumPrograms(), 3);
    inst.setCurrentProgram (2);
    // Choosing a program on the wrapper must reach the unit.
    EXPECT_EQ (m.inner->program, 2);
}

TEST (BuiltinInstance, ParameterChangesReachEachSideOnce)
{
    auto m = make();
    auto* outer = m.instance->getParameters()[0];
    ParamCounter host, unit;
    outer->addListener (&host);
    m.inner->gain->addListener (&unit);

    // From the host: the unit changes and hears it once; the host hears it once.
    outer->setValueNotifyingHost (0.8f);
    EXPECT_FLOAT_EQ (m.inner->gain->get(), 0.8f);
    // Exactly one change on each side shows the wrapper does not echo the value back into the
    // unit.
    EXPECT_EQ (unit.changes, 1);
    EXPECT_EQ (host.changes, 1);

    // From the unit's editor: the host hears it, gestures included.
    m.inner->gain->beginChangeGesture();
    m.inner->gain->setValueNotifyingHost (0.3f);
    m.inner->gain->endChangeGesture();
    EXPECT_EQ (host.changes, 2);
    EXPECT_FLOAT_EQ (host.last, 0.3f);
    EXPECT_FLOAT_EQ (outer->getValue(), 0.3f);
    // The unit's begin and end of a gesture are each forwarded to the host once.
    EXPECT_EQ (host.gestureStarts, 1);
    EXPECT_EQ (host.gestureEnds, 1);

    outer->removeListener (&host);
    m.inner->gain->removeListener (&unit);
}

TEST (BuiltinInstance, PreparesProcessesKeepsStateAndMirrorsLatency)
{
    auto m = make();
    auto& inst = *m.instance;
    LatencyWatcher watcher;
    inst.addListener (&watcher);

    EXPECT_EQ (inst.getLatencySamples(), 64);
    inst.setNonRealtime (true);
    inst.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (m.inner->preparedRate, 48000.0);
    EXPECT_EQ (m.inner->preparedBlock, 256);
    EXPECT_EQ (m.inner->getBlockSize(), 256);
    EXPECT_TRUE (m.inner->isNonRealtime());
    // The unit reports 64 samples before prepare and 128 after being prepared at 48 kHz with
    // 256-sample blocks; the wrapper follows the new figure.
    EXPECT_EQ (inst.getLatencySamples(), 128);

    const auto before = watcher.latencyChanges;
    m.inner->setLatencySamples (200);
    EXPECT_EQ (inst.getLatencySamples(), 200);
    // GT rather than EQ, because one latency change may raise more than one notification.
    EXPECT_GT (watcher.latencyChanges, before);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    juce::MidiBuffer midi;
    inst.processBlock (buffer, midi);
    EXPECT_EQ (m.inner->processCalls, 1);
    // The unit halves the impulse at sample 10, so 1.0 becomes 0.5.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f);

    *m.inner->gain = 0.7f;
    juce::MemoryBlock state;
    inst.getStateInformation (state);
    *m.inner->gain = 0.1f;
    inst.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (m.inner->gain->get(), 0.7f);

    inst.removeListener (&watcher);
}

TEST (BuiltinInstance, BusLayoutsGoThroughTheUnit)
{
    auto m = make();
    auto& inst = *m.instance;

    auto mono = inst.getBusesLayout();
    mono.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // The main input and output are both set to mono, and the sidechain is left as it was.
    ASSERT_TRUE (inst.setBusesLayout (mono));
    EXPECT_EQ (m.inner->getMainBusNumOutputChannels(), 1);
    EXPECT_EQ (inst.getMainBusNumOutputChannels(), 1);

    auto mismatched = mono;
    mismatched.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    // A mono input with a stereo output is refused by the unit, so the wrapper refuses it too.
    EXPECT_FALSE (inst.checkBusesLayoutSupported (mismatched));

    auto fewerBuses = mono;
    fewerBuses.inputBuses.removeLast();
    // Removing the sidechain leaves one input bus where the unit has two, so the layout is
    // refused.
    EXPECT_FALSE (inst.checkBusesLayoutSupported (fewerBuses));
}

TEST (BuiltinInstance, EditorIsTheUnitsOwnOrTheGenericOne)
{
    {
        auto m = make (true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (m.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getNumChildComponents(), 1);
        auto* content = dynamic_cast<vzdtest::OwnEditor*> (editor->getChildComponent (0));
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (editor->getWidth(), 320);
        EXPECT_EQ (editor->getHeight(), 210);
        EXPECT_TRUE (editor->isResizable());
        // The window shares the content's constrainer, so resize limits come from the unit's own
        // editor.
        EXPECT_EQ (editor->getConstrainer(), content->getConstrainer());

        // The window follows the unit's editor when it resizes itself.
        content->setSize (400, 250);
        EXPECT_EQ (editor->getWidth(), 400);
        EXPECT_EQ (editor->getHeight(), 250);
        editor.reset();
        // Destroying the editor clears the instance's active editor.
        EXPECT_EQ (m.instance->getActiveEditor(), nullptr);
    }
    {
        auto m = make (false);
        std::unique_ptr<juce::AudioProcessorEditor> editor (m.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getNumChildComponents(), 1);
        auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (editor->getChildComponent (0));
        ASSERT_NE (generic, nullptr);
        EXPECT_EQ (editor->getWidth(), generic->getWidth());
        // A height above 1 shows the window took its size from the generic content.
        EXPECT_GT (editor->getHeight(), 1);
    }
}
