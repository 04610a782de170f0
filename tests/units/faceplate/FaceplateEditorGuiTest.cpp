// The faceplate editors on the private display: the ten units open from a chain at their sizes
// with their controls over the printed ones, the five others fall back to their own or the
// generic editor, clicks and drags reach the unit's processing once each, the controls follow
// a resize, and a gallery of all ten is kept as an artefact.
#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "support/StubProcessor.h"
#include "support/TestSupport.h"
#include "units/faceplate/FaceplateEditor.h"
#include "units/mixing/brisalo/BrisaloEditor.h"
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/preamp/PreampProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    using R = juce::Rectangle<int>;

    // The component names the faceplate editor gives its controls; any child with another name is
    // not counted as a control.
    const juce::StringArray controlKinds { "KnobControl", "PaddleSwitch", "ChoiceButton", "SelectorChip", "LampSwitch" };

    // Looks only at the editor's direct children, in child order, so an empty kind or id matches
    // all five kinds or every ID; tests pair this order index by index with layoutRects, so they
    // rely on the editor adding its controls in the order the layout lists them.
    std::vector<juce::Component*> controlsOf (juce::Component& editor, const juce::String& kind = {}, const juce::String& id = {})
    {
        std::vector<juce::Component*> out;
        for (auto* c : editor.getChildren())
            if (controlKinds.contains (c->getName()) && (kind.isEmpty() || c->getName() == kind)
                && (id.isEmpty() || c->getComponentID() == id))
                out.push_back (c);
        return out;
    }

    // Turns a registry name into the key the faceplate layouts are looked up by, e.g. "O'Master"
    // becomes "omaster" and "VARLO Q" becomes "varloq"; hyphens and other characters stay.
    juce::String unitKeyOf (const juce::String& registryName)
    {
        return registryName.toLowerCase().removeCharacters (" '");
    }

    // A unit as the built-in format makes it, with the unit itself at hand for its DSP values.
    struct Loaded
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        // Read from the unique pointer before it is moved into the instance, since the pointer is
        // empty after the move.
        juce::AudioProcessor* unit = nullptr;
    };

    // Matches registry names exactly and case for case; with no match, or a factory that returns
    // null, both fields stay null, which callers use to skip or fail. The loop does not stop at a
    // match, so if two rows shared a name the later one would win.
    Loaded load (const juce::String& registryName)
    {
        Loaded l;
        for (const auto& row : builtinFxRegistry)
            if (registryName == row.name)
                if (auto unit = row.factory())
                {
                    l.unit = unit.get();
                    l.instance = createBuiltinInstance (std::move (unit), makeBuiltinDescription (row));
                }
        return l;
    }

    // The instance's parameters are found through their hosted ID, a bare unit's (such as
    // ProbeUnit's) through paramID; the first match is returned, or null if none, and several
    // callers dereference the result without a check.
    juce::AudioProcessorParameter* paramOf (juce::AudioProcessor& p, const juce::String& id)
    {
        for (auto* param : p.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param); hosted != nullptr && hosted->getParameterID() == id)
                return param;
            else if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param); withId != nullptr && withId->paramID == id)
                return param;
        return nullptr;
    }

    // The value a unit's processing reads for a parameter: a float's position, a choice's index,
    // 0 or 1 for a switch.
    float rawOf (juce::AudioProcessor& unit, const char* id)
    {
        // Only these two unit types expose their raw values; for any other unit the test is marked
        // failed and -1 is returned, so the caller's own comparison fails as well.
        if (auto* forge = dynamic_cast<forgeline::ForgelineProcessor*> (&unit))
            return forge->parameters.getRawParameterValue (id)->load();
        if (auto* preamp = dynamic_cast<vxui::PreampUnit::PreampProcessor*> (&unit))
            return preamp->getState().getRawParameterValue (id)->load();
        ADD_FAILURE() << "no raw values for " << unit.getName();
        return -1.0f;
    }

    // What reaches the host from the instance.
    struct HostLog final : juce::AudioProcessorListener
    {
        // Registers itself on construction and unregisters on destruction, so a log must not
        // outlive its processor; within one test it collects every change the instance reports,
        // with the parameter's index and normalised value.
        explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostLog() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

        // Called before each action so that the counts and changes that follow belong to that
        // action alone.
        void clear() { changes.clear(); begins = ends = 0; }

        juce::AudioProcessor& processor;
        std::vector<std::pair<int, float>> changes;
        int begins = 0, ends = 0;
    };

    // Mouse input delivered through a window's peer, as the windowing system delivers it.
    struct Mouse
    {
        explicit Mouse (juce::Component& w) : window (w) {}

        // Goes through the window's peer, so hit-testing, mouse capture and drag handling run as
        // for real input; the point is converted from the target's coordinates to the window's,
        // and each event is stamped 30 ms after the last so the timestamps always rise.
        void send (juce::Component& target, juce::Point<float> local, bool buttonDown)
        {
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            time += 30;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    window.getLocalPoint (&target, local),
                                    buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        }

        // A move, a press and a release at the target's centre, so the control sees the mouse
        // arrive before the button goes down.
        void click (juce::Component& target)
        {
            const auto centre = target.getLocalBounds().toFloat().getCentre();
            send (target, centre, false);
            send (target, centre, true);
            send (target, centre, false);
            time += 1000;   // the next click is not the second of a double click
        }

        // Press at the centre, move by each offset in turn, let go at the last.
        void drag (juce::Component& target, std::initializer_list<float> dys)
        {
            const auto centre = target.getLocalBounds().toFloat().getCentre();
            send (target, centre, false);
            send (target, centre, true);
            // Keeps the last offset so the release lands where the final move ended; with { -20,
            // -40 } the moves go to 20 and 40 px above the centre and the release comes at 40 px
            // above; with an empty list the release is at the centre.
            float last = 0.0f;
            for (float dy : dys)
                send (target, centre.translated (0.0f, last = dy), true);
            send (target, centre.translated (0.0f, last), false);
            time += 1000;
        }

        // Two press and release pairs 30 ms apart at the same point, close enough for the second
        // press to count as the second click of a double click.
        void doubleClick (juce::Component& target)
        {
            const auto centre = target.getLocalBounds().toFloat().getCentre();
            send (target, centre, false);
            send (target, centre, true);
            send (target, centre, false);
            send (target, centre, true);
            send (target, centre, false);
            time += 1000;
        }

        juce::Component& window;
        // Starts at the current clock and only moves forward, by 30 ms per event and 1000 ms after
        // each gesture.
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    // One chain holding one unit with its editor window open.
    struct OpenUnit
    {
        // Each step returns early on failure, leaving the later pointers null; tests tell a
        // missing unit by unit and a window that never opened by editor. A non-empty string from
        // addInstance ends the setup. The message loop then runs until the editor shows or the
        // wait runs out.
        explicit OpenUnit (const juce::String& registryName)
        {
            auto l = load (registryName);
            if (l.instance == nullptr)
                return;
            unit = l.unit;
            if (chain.addInstance (std::move (l.instance), -1).isNotEmpty())
                return;
            instance = chain.getInstance (0);
            chain.openEditor (0);
            window = chain.slots[0]->editor.get();
            if (window != nullptr)
                editor = window->getContentComponent();
            vzdtest::runMessageLoopUntil ([this] { return editor != nullptr && editor->isShowing(); }, 30000);
        }

        // The body runs before the members are destroyed, so the editor windows are closed while
        // the chain that owns them still exists.
        ~OpenUnit() { chain.closeEditors(); }

        // Returns the n-th control of that kind and ID in child order; when there are too few, the
        // test is marked failed and the editor itself is returned, so the caller still gets a
        // component rather than reading past the end.
        juce::Component& control (const juce::String& kind, const juce::String& id, int n = 0)
        {
            auto found = controlsOf (*editor, kind, id);
            EXPECT_GT ((int) found.size(), n) << kind << " " << id;
            return found.size() > (size_t) n ? *found[(size_t) n] : *editor;
        }

        // The ID must name a parameter of the instance, since the lookup's result is dereferenced
        // unchecked.
        int indexOf (const juce::String& id) { return paramOf (*instance, id)->getParameterIndex(); }

        // Declared first so it is destroyed last; unit, instance, window and editor point at
        // objects the chain holds.
        PluginChain chain { nullptr };
        juce::AudioProcessor* unit = nullptr;
        juce::AudioPluginInstance* instance = nullptr;
        juce::DocumentWindow* window = nullptr;
        juce::Component* editor = nullptr;
    };

    // The rectangles a layout gives its controls, in the order the editor reads them.
    std::vector<juce::Rectangle<float>> layoutRects (const juce::var& layout)
    {
        std::vector<juce::Rectangle<float>> out;
        auto circle = [&] (const juce::var& o)
        {
            const float r = (float) o["r"];
            out.push_back ({ (float) o["cx"] - r, (float) o["cy"] - r, 2 * r, 2 * r });
        };
        auto rect = [] (const juce::var& o) { return juce::Rectangle<float> ((float) o["x"], (float) o["y"], (float) o["w"], (float) o["h"]); };
        if (auto* items = layout["knobs"]["items"].getArray())
            for (auto& k : *items) circle (k);
        if (auto* items = layout["rotarySwitches"].getArray())
            for (auto& k : *items) circle (k);
        std::vector<juce::var> banks;
        if (layout["buttonBank"].isObject()) banks.push_back (layout["buttonBank"]);
        if (auto* bs = layout["buttonBanks"].getArray()) banks.insert (banks.end(), bs->begin(), bs->end());
        for (auto& b : banks)
            for (auto& button : *b["buttons"].getArray())
                out.push_back (b.hasProperty ("y") ? rect (b).withX ((float) button["x"]) : rect (button));
        if (auto* switches = layout["switches"].getArray())
            for (auto& s : *switches)
            {
                if (s["type"].toString() == "paddle")
                    out.push_back (rect (s["rect"]));
                else
                {
                    const auto& g = s["lamp"].isObject() ? s["lamp"] : s;
                    // A radius of 10 at (900, 100) gives (886, 86, 28, 28); a radius of 4 is taken
                    // as 6 and gives a square 16.8 wide.
                    const float r = juce::jmax (6.0f, (float) g["r"]);
                    out.push_back ({ (float) g["cx"] - 1.4f * r, (float) g["cy"] - 1.4f * r, 2.8f * r, 2.8f * r });
                }
            }
        return out;
    }

    void writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        // FileOutputStream writes at the end of an existing file, so the old file is deleted
        // first; otherwise a new PNG would follow the bytes a previous run left.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    //==============================================================================
    struct FaceplateUnit
    {
        // Used as the name of the registry row to load and, through unitKeyOf, as the key of its
        // layout.
        const char* registryName;
        // Used only to name the parameterised test cases.
        const char* faceplateKey;
        // The picture's height at its width of 1600; with it the opening height is about
        // cropHeight times 760 / 1600, e.g. 274 gives 130.15 and so 130, 1094 gives 519.65 and so
        // 520, while 238 gives 113 and is raised to the floor of 120.
        int cropHeight;
        int height;                               // at the opening width of 760
        // The expected number of each control kind; the editor must also have no selector chips.
        int knobs, buttons, paddles, lamps;
        // Exactly the set of parameter IDs the unit's controls bind to: none missing, none extra.
        std::set<juce::String> bound;
    };

    const FaceplateUnit faceplateUnits[] = {
        { "ORVOSTRESSOR", "orvostressor", 274, 130, 4, 8, 0, 1, { "in", "input", "attack", "release", "output", "ratio" } },
        { "CLASKO", "clasko", 489, 232, 7, 0, 0, 1, { "in", "threshold", "ratio", "attack", "release", "makeup", "mix", "schpf" } },
        { "ZENDRA", "zendra", 1094, 520, 3, 11, 2, 1, { "in", "gain", "ceiling", "release", "character", "os", "dither", "auto", "truepeak" } },
        { "TAVIK", "tavik", 489, 232, 5, 0, 0, 1, { "in", "thresh", "ratio", "attack", "release", "gain" } },
        { "REDOLO", "redolo", 274, 130, 4, 0, 0, 1, { "in", "time", "feedback", "mix", "tone" } },
        { "Preamp", "preamp", 238, 120, 3, 0, 0, 0, { "drive", "iron", "air" } },
        { "SPOOLIX", "spoolix", 485, 230, 2, 0, 0, 0, { "drive", "output" } },
        { "Dimension", "dimension", 238, 120, 3, 0, 0, 0, { "rate", "depth", "mix" } },
        { "De-Ess", "sibbit", 238, 120, 2, 0, 0, 0, { "freq", "amount" } },
        { "Spring Reverb", "spring", 238, 120, 3, 0, 0, 0, { "dwell", "tone", "mix" } },
    };

    // Lets gtest print a case by its registry name in failure messages instead of the struct's
    // bytes.
    void PrintTo (const FaceplateUnit& u, std::ostream* os) { *os << u.registryName; }

    class FaceplateEditors : public ::testing::TestWithParam<FaceplateUnit> {};
}

TEST_P (FaceplateEditors, OpenFromAChainWithTheirControlsOverThePrintedOnes)
{
    const auto& u = GetParam();
    OpenUnit open (u.registryName);
    // A unit the registry does not have skips this case rather than failing it.
    if (open.unit == nullptr)
        GTEST_SKIP() << u.registryName << " is not part of this build yet: its faceplate cannot be opened";
    ASSERT_NE (open.editor, nullptr);
    auto& editor = *open.editor;

    // the faceplate itself, unwrapped, at its opening size in a window of that size
    EXPECT_EQ (editor.getName(), "RenderFaceplateEditor");
    EXPECT_NE (dynamic_cast<juce::AudioProcessorEditor*> (&editor), nullptr);
    // The editor is the window's content itself, with no wrapper, at 760 wide and the opening
    // height from the table.
    EXPECT_EQ (editor.getBounds().withZeroOrigin(), R (760, u.height));
    EXPECT_EQ (open.window->getWidth(), 760);
    EXPECT_EQ (open.window->getHeight(), u.height);
    EXPECT_TRUE (open.window->isShowing());

    // resizable by the host, with its corner, keeping the picture's aspect
    auto& pe = dynamic_cast<juce::AudioProcessorEditor&> (editor);
    // The picture's width over its height; for ORVOSTRESSOR 1600 / 274 gives a minimum height of
    // max(90, round(71.9)) = 90 and a maximum of round(239.75) = 240.
    const double aspect = 1600.0 / u.cropHeight;
    EXPECT_TRUE (pe.isResizable());
    ASSERT_NE (pe.getConstrainer(), nullptr);
    EXPECT_DOUBLE_EQ (pe.getConstrainer()->getFixedAspectRatio(), aspect);
    EXPECT_EQ (pe.getConstrainer()->getMinimumWidth(), 420);
    EXPECT_EQ (pe.getConstrainer()->getMaximumWidth(), 1400);
    EXPECT_EQ (pe.getConstrainer()->getMinimumHeight(), juce::jmax (90, juce::roundToInt (420.0 / aspect)));
    EXPECT_EQ (pe.getConstrainer()->getMaximumHeight(), juce::roundToInt (1400.0 / aspect));

    // the right number of each kind of control, bound to the unit's parameters
    EXPECT_EQ (controlsOf (editor, "KnobControl").size(), (size_t) u.knobs);
    EXPECT_EQ (controlsOf (editor, "ChoiceButton").size(), (size_t) u.buttons);
    EXPECT_EQ (controlsOf (editor, "PaddleSwitch").size(), (size_t) u.paddles);
    EXPECT_EQ (controlsOf (editor, "LampSwitch").size(), (size_t) u.lamps);
    EXPECT_EQ (controlsOf (editor, "SelectorChip").size(), 0u);
    std::set<juce::String> bound;
    // Every control must be visible and bound, through its component ID, to a parameter of the
    // instance.
    for (auto* c : controlsOf (editor))
    {
        EXPECT_NE (paramOf (*open.instance, c->getComponentID()), nullptr) << c->getComponentID();
        EXPECT_TRUE (c->isVisible());
        bound.insert (c->getComponentID());
    }
    EXPECT_EQ (bound, u.bound);

    // each control sits over its printed part: the picture is stretched over the editor
    const auto layout = getFaceplateLayout (unitKeyOf (u.registryName));
    const auto rects = layoutRects (layout);
    const auto controls = controlsOf (editor);
    ASSERT_EQ (controls.size(), rects.size());
    // x scales by 760 / 1600 = 0.475 and y by the rounded height over cropHeight, e.g. 130 / 274 ≈
    // 0.4745, which is why the centres are allowed 1 px.
    const float sx = 760.0f / 1600.0f, sy = (float) u.height / (float) u.cropHeight;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto want = rects[i].getCentre();
        const auto got = controls[i]->getBounds().toFloat().getCentre();
        EXPECT_NEAR (got.x, want.x * sx, 1.0f) << controls[i]->getComponentID();
        EXPECT_NEAR (got.y, want.y * sy, 1.0f) << controls[i]->getComponentID();
    }

    // wide: every control scales with the editor, at least 6 px
    const int wideHeight = juce::roundToInt (1400.0 / aspect);
    pe.setSize (1400, wideHeight);
    EXPECT_EQ (editor.getHeight(), wideHeight);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& r = rects[i];
        EXPECT_EQ (controls[i]->getBounds(),
                   R (juce::roundToInt (r.getX() * 0.875f), juce::roundToInt (r.getY() * 0.875f),
                      juce::jmax (6, juce::roundToInt (r.getWidth() * 0.875f)), juce::jmax (6, juce::roundToInt (r.getHeight() * 0.875f))))
            << controls[i]->getComponentID();
    }
}

// Each case is named by its faceplate key, which holds only lowercase letters and so makes a valid
// gtest name.
INSTANTIATE_TEST_SUITE_P (TenUnits, FaceplateEditors, ::testing::ValuesIn (faceplateUnits),
                          [] (const auto& info) { return juce::String (info.param.faceplateKey).toStdString(); });

TEST (FaceplateEditors, AWindowDraggedWiderKeepsThePictureAndItsControlsInRegister)
{
    OpenUnit open ("ZENDRA");
    ASSERT_NE (open.editor, nullptr);
    auto* constrainer = open.window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // the user drags the bottom-right corner out to 1200 x 700
    auto wanted = open.window->getBounds().withSize (1200, 700);
    // The flags stretch the bottom and right edges, as a drag of the window's corner does; the
    // constrainer then fits the 1200 x 700 asked for to the picture's aspect.
    constrainer->setBoundsForComponent (open.window, wanted, false, false, true, true);
    // Lets the resize reach the editor's content before it is measured.
    vzdtest::pumpMessages (100);
    auto& editor = *open.editor;
    EXPECT_EQ (editor.getWidth(), open.window->getWidth());
    EXPECT_NEAR (editor.getHeight(), editor.getWidth() * 1094.0 / 1600.0, 1.0);
    EXPECT_GT (editor.getWidth(), 760);

    // One scale for both axes: after a window resize the editor keeps the picture's aspect, so x
    // and y both scale by width / 1600.
    const float s = (float) editor.getWidth() / 1600.0f;
    const auto rects = layoutRects (getFaceplateLayout ("zendra"));
    const auto controls = controlsOf (editor);
    ASSERT_EQ (controls.size(), rects.size());
    for (size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_NEAR (controls[i]->getBounds().toFloat().getCentreX(), rects[i].getCentreX() * s, 1.0f);
        EXPECT_NEAR (controls[i]->getBounds().toFloat().getCentreY(), rects[i].getCentreY() * s, 1.0f);
    }
    writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "faceplate-zendra-wide.png");
}

TEST (FaceplateEditorFallbacks, TheFiveWithoutAFaceplateShowTheirOwnOrTheGenericEditor)
{
    struct Case { const char* name; bool generic; };
    // The flag says whether the content is expected to be JUCE's generic editor rather than the
    // unit's own.
    for (auto c : { Case { "Gate", false }, Case { "VARLO Q", true }, Case { "O'Master", false },
                    Case { "BRISALO", false }, Case { "GORVEL TUBE", true } })
    {
        SCOPED_TRACE (c.name);
        auto l = load (c.name);
        // Here a unit missing from the registry fails rather than skips, since each of the five is
        // expected in the build.
        if (l.instance == nullptr)
        {
            ADD_FAILURE() << c.name << " is not part of this build";
            continue;
        }
        // No faceplate exists under the unit's key, so the faceplate factory gives nothing and the
        // instance must fall back.
        EXPECT_EQ (createFaceplateEditor (*l.instance, unitKeyOf (c.name)), nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (l.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_NE (editor->getName(), "RenderFaceplateEditor");
        // The instance's editor wraps exactly one child, the unit's own editor or the generic one,
        // and that child must belong to the unit itself rather than to the instance around it.
        ASSERT_EQ (editor->getNumChildComponents(), 1);
        auto* content = dynamic_cast<juce::AudioProcessorEditor*> (editor->getChildComponent (0));
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (&content->processor, l.unit);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content) != nullptr, c.generic);
        if (! c.generic)
        {
            EXPECT_NE (dynamic_cast<vxui::VxEditorBase*> (content), nullptr) << "the unit's own editor";
        }
        if (juce::String (c.name) == "BRISALO")
        {
            EXPECT_NE (dynamic_cast<brui::BrisaloEditor*> (content), nullptr);
        }
    }
}

//==============================================================================
TEST (FaceplateControls, KnobDragsAndDoubleClicksReachTheUnitOnceEach)
{
    OpenUnit open ("ORVOSTRESSOR");
    ASSERT_NE (open.editor, nullptr);
    HostLog log (*open.instance);
    Mouse mouse (*open.window);
    auto& knob = open.control ("KnobControl", "input");
    const int index = open.indexOf ("input");
    // The knob's default, which the double click further down must return to.
    EXPECT_FLOAT_EQ (rawOf (*open.unit, "input"), 0.35f);

    // 20 and then 40 px upwards: two writes, each measured from the press, in one gesture
    mouse.drag (knob, { -20.0f, -40.0f });
    ASSERT_EQ (log.changes.size(), 2u);
    EXPECT_EQ (log.changes[0].first, index);
    // The knob moves by 0.005 per pixel measured from the press, not from the previous move: 20 px
    // up from 0.35 gives 0.45 and 40 px up gives 0.55, both within one begin and end.
    EXPECT_NEAR (log.changes[0].second, 0.45f, 1e-6f);
    EXPECT_EQ (log.changes[1].first, index);
    EXPECT_NEAR (log.changes[1].second, 0.55f, 1e-6f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_NEAR (rawOf (*open.unit, "input"), 0.55f, 1e-6f);

    // 300 px up stops at the top; back on the starting row it is where it started
    log.clear();
    // From 0.55, 300 px up would give 2.05, which is held at 1.0; back at the press row the offset
    // is 0, so the value is 0.55 again.
    mouse.drag (knob, { -300.0f, 0.0f });
    ASSERT_EQ (log.changes.size(), 2u);
    EXPECT_EQ (log.changes[0].second, 1.0f);
    EXPECT_NEAR (log.changes[1].second, 0.55f, 1e-6f);
    EXPECT_NEAR (rawOf (*open.unit, "input"), 0.55f, 1e-6f);

    // a double click returns it to its default, in one write
    log.clear();
    mouse.doubleClick (knob);
    ASSERT_EQ (log.changes.size(), 1u);
    EXPECT_NEAR (log.changes[0].second, 0.35f, 1e-6f);
    EXPECT_NEAR (rawOf (*open.unit, "input"), 0.35f, 1e-6f);

    // a rack unit's knob moves its processing the same way
    OpenUnit preamp ("Preamp");
    ASSERT_NE (preamp.editor, nullptr);
    HostLog preampLog (*preamp.instance);
    Mouse preampMouse (*preamp.window);
    const float before = rawOf (*preamp.unit, "drive");
    preampMouse.drag (preamp.control ("KnobControl", "drive"), { 30.0f });
    ASSERT_EQ (preampLog.changes.size(), 1u);
    // 30 px down moves the drive by 30 × 0.005 = 0.15 below its starting value, the same rate as
    // the mixing unit's knob.
    EXPECT_NEAR (preampLog.changes[0].second, before - 0.15f, 1e-4f);
    EXPECT_NEAR (rawOf (*preamp.unit, "drive"), before - 0.15f, 1e-4f);
}

TEST (FaceplateControls, BankButtonsSelectTheirChoice)
{
    OpenUnit open ("ORVOSTRESSOR");
    ASSERT_NE (open.editor, nullptr);
    HostLog log (*open.instance);
    Mouse mouse (*open.window);
    const int index = open.indexOf ("ratio");
    ASSERT_EQ (controlsOf (*open.editor, "ChoiceButton", "ratio").size(), 8u);
    // The ratio choice starts at index 3 of its eight choices.
    EXPECT_EQ (rawOf (*open.unit, "ratio"), 3.0f);

    struct Case { int button; float written; float raw; };
    // Button n writes the normalised value n / 7 and leaves the raw index at n: button 7 writes
    // 1.0 and gives index 7, button 3 writes 3 / 7 and gives index 3.
    for (auto c : { Case { 7, 1.0f, 7.0f }, Case { 0, 0.0f, 0.0f }, Case { 3, 3.0f / 7.0f, 3.0f } })
    {
        SCOPED_TRACE (c.button);
        log.clear();
        mouse.click (open.control ("ChoiceButton", "ratio", c.button));
        ASSERT_EQ (log.changes.size(), 1u);
        EXPECT_EQ (log.changes[0].first, index);
        EXPECT_FLOAT_EQ (log.changes[0].second, c.written);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_EQ (rawOf (*open.unit, "ratio"), c.raw);
    }
}

TEST (FaceplateControls, LampSwitchesAndPaddlesToggle)
{
    for (auto name : { "ORVOSTRESSOR", "ZENDRA" })
    {
        SCOPED_TRACE (name);
        OpenUnit open (name);
        ASSERT_NE (open.editor, nullptr);
        HostLog log (*open.instance);
        Mouse mouse (*open.window);

        // a new unit starts switched out; its IN lamp switches it in and out again
        EXPECT_EQ (rawOf (*open.unit, "in"), 0.0f);
        auto& lamp = open.control ("LampSwitch", "in");
        // The lamp flips the switch from 0 to 1 and back, each click being one write inside its
        // own gesture.
        for (float expected : { 1.0f, 0.0f })
        {
            log.clear();
            mouse.click (lamp);
            ASSERT_EQ (log.changes.size(), 1u);
            EXPECT_EQ (log.changes[0].first, open.indexOf ("in"));
            EXPECT_EQ (log.changes[0].second, expected);
            EXPECT_EQ (log.begins, 1);
            EXPECT_EQ (log.ends, 1);
            EXPECT_EQ (rawOf (*open.unit, "in"), expected);
        }
    }

    OpenUnit zendra ("ZENDRA");
    ASSERT_NE (zendra.editor, nullptr);
    HostLog log (*zendra.instance);
    Mouse mouse (*zendra.window);
    struct Case { const char* id; float before, after; };
    // Each paddle flips its switch from the state it starts in; auto starts off and truepeak
    // starts on.
    for (auto c : { Case { "auto", 0.0f, 1.0f }, Case { "truepeak", 1.0f, 0.0f } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (rawOf (*zendra.unit, c.id), c.before);
        log.clear();
        mouse.click (zendra.control ("PaddleSwitch", c.id));
        ASSERT_EQ (log.changes.size(), 1u);
        EXPECT_EQ (log.changes[0].first, zendra.indexOf (c.id));
        EXPECT_EQ (log.changes[0].second, c.after);
        EXPECT_EQ (rawOf (*zendra.unit, c.id), c.after);
    }
}

//==============================================================================
namespace
{
    // A unit with one parameter of each kind the controls bind to.
    class ProbeUnit final : public vzdtest::StubProcessor
    {
    public:
        // One switch, one 0..1 float with a default of 0.5, a three-way choice starting at B
        // (index 1) and a four-way choice starting at index 2, whose name "Oversampling" differs
        // from its ID "os".
        ProbeUnit()
        {
            addParameter (new juce::AudioParameterBool ({ "in", 1 }, "In", false));
            addParameter (new juce::AudioParameterFloat ({ "level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
            addParameter (new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", juce::StringArray { "A", "B", "C" }, 1));
            addParameter (new juce::AudioParameterChoice ({ "os", 1 }, "Oversampling", juce::StringArray { "1x", "2x", "4x", "8x" }, 2));
        }
        const juce::String getName() const override { return "Probe"; }
    };

    struct Probe
    {
        // A black picture 1600 wide and cropHeight high (489 when the layout gives none, at least
        // 1 px) means any lit pixel in a snapshot was drawn by a control; parseJson returns an
        // empty string on success, and the editor is made straight from the layout, bypassing the
        // registry and any window.
        explicit Probe (const char* layoutJson)
        {
            juce::PluginDescription d;
            d.name = "Probe";
            instance = createBuiltinInstance (std::make_unique<ProbeUnit>(), d);
            juce::var layout;
            EXPECT_EQ (untrusted::parseJson (juce::String (layoutJson), layout), "");
            const int h = layout.hasProperty ("cropHeight") ? (int) layout["cropHeight"] : 489;
            juce::Image picture (juce::Image::ARGB, 1600, juce::jmax (1, h), true);
            juce::Graphics (picture).fillAll (juce::Colours::black);
            editor = makeRenderFaceplateEditor (*instance, picture, layout);
        }

        juce::AudioProcessorParameter& param (const char* id) { return *paramOf (*instance, id); }
        juce::Image shot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // A left-button event aimed at the component itself, with a click count of 1, counted as
    // dragged only when its position differs from where the button went down.
    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, down, now, 1, pos != down);
    }

    // Calls the control's handlers directly, with no peer or window, so the Probe editor never has
    // to be shown.
    void press (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        c.mouseDown (mouseEvent (c, centre, centre));
        c.mouseUp (mouseEvent (c, centre, centre));
    }

    // Brightness under 0.1 counts as nothing drawn over the black picture.
    bool isDark (juce::Colour c) { return c.getBrightness() < 0.1f; }
}

TEST (FaceplateLayouts, SizesFollowTheCropHeightWithTheFloorOf120)
{
    struct Case { const char* layout; int height; };
    // Without a cropHeight the default 489 gives 232, and 238 gives 113, which is raised to 120; a
    // cropHeight of 0 is expected to give 253.
    for (auto c : { Case { "{}", 232 }, Case { R"({ "cropHeight": 274 })", 130 }, Case { R"({ "cropHeight": 238 })", 120 },
                    Case { R"({ "cropHeight": 1094 })", 520 }, Case { R"({ "cropHeight": 0 })", 253 } })
    {
        SCOPED_TRACE (c.layout);
        Probe probe (c.layout);
        EXPECT_EQ (probe.editor->getWidth(), 760);
        EXPECT_EQ (probe.editor->getHeight(), c.height);
    }
}

TEST (FaceplateLayouts, ReadersSkipWhatDoesNotBindOrHasNoPlace)
{
    Probe probe (R"({ "cropHeight": 238,
        "knobs": { "items": [ { "id": "level", "cx": 100, "cy": 100, "r": 2 }, { "id": "nothing", "cx": 200, "cy": 100, "r": 20 }, 7 ] },
        "rotarySwitches": [ { "id": "mode", "cx": 300, "cy": 100, "r": 30 } ],
        "buttonBank": { "id": "unbound", "buttons": [ { "x": 1, "y": 1, "w": 10, "h": 10 } ] },
        "buttonBanks": [ { "id": "Oversampling", "onColor": "#00ff00", "buttons": [ { "x": 400, "y": 10, "w": 40, "h": 30 },
                                                                                   { "x": 450, "y": 10, "w": 40, "h": 30 },
                                                                                   { "x": 500, "y": 10, "w": 40, "h": 30 },
                                                                                   { "x": 550, "y": 10, "w": 40, "h": 30 } ] } ],
        "selectors": [ { "id": "mode", "positions": [ "A", "B", "C" ], "chip": { "x": 700, "y": 20, "w": 90, "h": 40 } },
                       { "id": "mode", "positions": [ "A" ] },
                       { "id": "mode", "positions": [ "ONLY" ], "chip": { "x": 800, "y": 20, "w": 90, "h": 40 } } ],
        "switches": [ { "type": "lamp", "id": "in", "cx": 900, "cy": 100, "r": 10 },
                      { "type": "led_button", "id": "in", "button": { "cx": 950, "cy": 100, "r": 10 } },
                      { "type": "jewel", "id": "in", "cx": 1000, "cy": 100, "r": 4 },
                      { "type": "paddle", "id": "in", "rect": { "x": 1100, "y": 20, "w": 40, "h": 100 } },
                      { "type": "paddle", "id": "in" } ] })");
    auto& e = *probe.editor;
    // Unbound IDs such as "nothing" and items that are not objects (the bare 7) make no control,
    // and a rotary switch is drawn as a knob.
    EXPECT_EQ (controlsOf (e, "KnobControl").size(), 2u);          // the level knob and the mode switch
    EXPECT_EQ (controlsOf (e, "ChoiceButton", "os").size(), 4u);   // "Oversampling" binds to "os"
    EXPECT_EQ (controlsOf (e, "ChoiceButton").size(), 4u);         // the unbound bank adds none
    EXPECT_EQ (controlsOf (e, "SelectorChip").size(), 2u);         // one had no chip
    EXPECT_EQ (controlsOf (e, "LampSwitch").size(), 1u);           // not the indicator, not the nested centre
    EXPECT_EQ (controlsOf (e, "PaddleSwitch").size(), 1u);         // the one with a rectangle

    // a 4-unit knob still gets 6 px; a small lamp is sized from a radius of at least 6
    e.setSize (1400, 208);
    // The level knob's square (98, 98, 4, 4) scales to 85.75 and a width of 3.5, which is raised
    // to 6.
    EXPECT_EQ (controlsOf (e, "KnobControl", "level")[0]->getBounds(), R (86, 86, 6, 6));
    // The one lamp is the jewel: r 4 is raised to 6, so its square starts 8.4 before (1000, 100)
    // and is 16.8 wide, and at 0.875 this is about (868, 80, 15, 15).
    EXPECT_EQ (controlsOf (e, "LampSwitch")[0]->getBounds(),
               R (juce::roundToInt (991.6f * 0.875f), juce::roundToInt (91.6f * 0.875f), juce::roundToInt (16.8f * 0.875f), juce::roundToInt (16.8f * 0.875f)));
}

TEST (FaceplateLayouts, SelectorsStepRoundAndLampsReadHalfAsOn)
{
    Probe probe (R"({ "cropHeight": 238,
        "selectors": [ { "id": "mode", "positions": [ "A", "B", "C" ], "chip": { "x": 700, "y": 20, "w": 90, "h": 40 } },
                       { "id": "mode", "positions": [ "ONLY" ], "chip": { "x": 800, "y": 20, "w": 90, "h": 40 } } ],
        "switches": [ { "type": "jewel", "id": "level", "cx": 1000, "cy": 100, "r": 40, "onColor": "#ff0000" },
                      { "type": "paddle", "id": "in", "rect": { "x": 1100, "y": 20, "w": 60, "h": 180 } } ] })");
    auto& e = *probe.editor;
    auto& mode = probe.param ("mode");
    auto chips = controlsOf (e, "SelectorChip");
    ASSERT_EQ (chips.size(), 2u);

    // On three choices the normalised steps are 0, 0.5 and 1, so 1.0 is the last index.
    mode.setValue (1.0f);   // index 2 of 3
    press (*chips[0]);
    // A chip steps to the next choice and wraps from the last back to the first, then on to index
    // 1 (0.5).
    EXPECT_EQ (mode.getValue(), 0.0f);
    press (*chips[0]);
    EXPECT_EQ (mode.getValue(), 0.5f);
    press (*chips[1]);       // one label: clicks do nothing
    EXPECT_EQ (mode.getValue(), 0.5f);

    // a lamp on 0.3 is off and a click turns it on; on 0.5 it is on and a click turns it off
    auto& level = probe.param ("level");
    auto* lamp = controlsOf (e, "LampSwitch")[0];
    const auto centre = lamp->getBounds().getCentre();
    // A lamp bound to a float reads 0.3 as off and 0.5 as on, and a click writes 1.0 or 0.0
    // accordingly.
    level.setValue (0.3f);
    EXPECT_TRUE (isDark (probe.shot().getPixelAt (centre.x, centre.y)));
    press (*lamp);
    EXPECT_EQ (level.getValue(), 1.0f);
    level.setValue (0.5f);
    EXPECT_GT (probe.shot().getPixelAt (centre.x, centre.y).getRed(), 200);
    press (*lamp);
    EXPECT_EQ (level.getValue(), 0.0f);

    // a paddle without a lamp draws nothing while off
    auto* paddle = controlsOf (e, "PaddleSwitch")[0];
    auto area = paddle->getBounds();
    auto off = probe.shot().getClippedImage (area);
    // The paddle's whole area must stay dark while off, since the picture under it is black.
    for (int y = 0; y < off.getHeight(); ++y)
        for (int x = 0; x < off.getWidth(); ++x)
            ASSERT_TRUE (isDark (off.getPixelAt (x, y))) << x << ", " << y;
    press (*paddle);
    EXPECT_EQ (probe.param ("in").getValue(), 1.0f);
    auto on = probe.shot().getClippedImage (area);
    // Sampled 2 px inside the paddle's left edge at half its height.
    EXPECT_FALSE (isDark (on.getPixelAt (2, area.getHeight() / 2)));   // the ring
}

TEST (FaceplateLayouts, BanksLightTheLastButtonInTheHotColourOnlyWhenGiven)
{
    Probe probe (R"({ "cropHeight": 238,
        "buttonBanks": [ { "id": "mode", "onColor": "#00ff00", "hotColor": "#ff0000",
                           "buttons": [ { "x": 100, "y": 20, "w": 80, "h": 60 }, { "x": 200, "y": 20, "w": 80, "h": 60 }, { "x": 300, "y": 20, "w": 80, "h": 60 } ] },
                         { "id": "os", "onColor": "#00ff00", "activeStyle": "underline",
                           "buttons": [ { "x": 500, "y": 20, "w": 80, "h": 60 }, { "x": 600, "y": 20, "w": 80, "h": 60 },
                                        { "x": 700, "y": 20, "w": 80, "h": 60 }, { "x": 800, "y": 20, "w": 80, "h": 60 } ] } ] })");
    auto& e = *probe.editor;
    // Both choices go to their last button, the one a hot colour would light.
    probe.param ("mode").setValue (1.0f);
    probe.param ("os").setValue (1.0f);
    const auto shot = probe.shot();
    // Sampled at the button's centre x, 2 px above its bottom edge.
    auto colourAt = [&] (juce::Component* c) { return shot.getPixelAt (c->getBounds().getCentreX(), c->getBottom() - 2); };
    const auto hot = colourAt (controlsOf (e, "ChoiceButton", "mode")[2]);
    const auto plain = colourAt (controlsOf (e, "ChoiceButton", "os")[3]);
    // With a hotColor the last button is lit in it, so red beats green here; without one it is lit
    // in its onColor, so green beats red.
    EXPECT_GT (hot.getRed(), hot.getGreen());
    EXPECT_GT (plain.getGreen(), plain.getRed());
    // the resting choice is only dimmed while another one is lit; the others draw nothing
    EXPECT_TRUE (isDark (colourAt (controlsOf (e, "ChoiceButton", "mode")[1])));
    EXPECT_TRUE (isDark (colourAt (controlsOf (e, "ChoiceButton", "mode")[0])));
}

//==============================================================================
TEST (FaceplateGallery, TheTenFaceplatesWithLiveControls)
{
    // Controls away from their resting values, so the live pointers, lamps and keys show.
    const std::map<juce::String, std::vector<std::pair<const char*, float>>> settings {
        { "ORVOSTRESSOR", { { "in", 1.0f }, { "input", 0.7f }, { "output", 0.45f }, { "attack", 0.2f }, { "release", 0.9f }, { "ratio", 6.0f / 7.0f } } },
        { "CLASKO", { { "in", 1.0f }, { "threshold", 0.4f }, { "ratio", 0.5f }, { "attack", 0.2f }, { "release", 1.0f }, { "makeup", 0.3f }, { "mix", 0.8f } } },
        { "ZENDRA", { { "in", 1.0f }, { "gain", 0.75f }, { "auto", 1.0f }, { "character", 2.0f / 3.0f }, { "os", 1.0f }, { "dither", 0.5f } } },
        { "TAVIK", { { "in", 1.0f }, { "thresh", 0.65f }, { "gain", 0.4f }, { "ratio", 4.0f / 6.0f } } },
        { "REDOLO", { { "in", 1.0f }, { "time", 0.6f }, { "feedback", 0.5f }, { "mix", 0.4f }, { "tone", 0.3f } } },
        { "Preamp", { { "drive", 0.6f }, { "iron", 0.3f }, { "air", 0.8f } } },
        { "SPOOLIX", { { "drive", 0.7f }, { "output", 0.4f } } },
        { "Dimension", { { "rate", 0.2f }, { "depth", 0.6f }, { "mix", 0.5f } } },
        { "De-Ess", { { "freq", 0.55f }, { "amount", 0.35f } } },
        { "Spring Reverb", { { "dwell", 0.45f }, { "tone", 0.6f }, { "mix", 0.25f } } },
    };

    std::vector<std::pair<juce::String, juce::Image>> shots;
    for (const auto& u : faceplateUnits)
    {
        auto l = load (u.registryName);
        // A unit missing from the build leaves no shot; the count check after the loop then fails.
        if (l.instance == nullptr)
            continue;
        // at() throws for a registry name that has no settings, so every faceplate unit needs an
        // entry in the map.
        for (auto& [id, v] : settings.at (u.registryName))
            if (auto* p = paramOf (*l.instance, id))
                p->setValueNotifyingHost (v);
        std::unique_ptr<juce::AudioProcessorEditor> editor (l.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        shots.push_back ({ u.registryName, editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f) });
    }
    EXPECT_EQ (shots.size(), std::size (faceplateUnits));

    // The shots are stacked top to bottom, each under a caption, so one shot 130 high would give
    // 14 + 22 + 130 + 14 = 180; the width assumes every shot is 760 wide.
    const int pad = 14, caption = 22;
    int height = pad;
    for (auto& s : shots)
        height += caption + s.second.getHeight() + pad;
    juce::Image gallery (juce::Image::RGB, 760 + 2 * pad, height, true);
    juce::Graphics g (gallery);
    g.fillAll (juce::Colour (0xff121010));
    int y = pad;
    for (auto& [name, image] : shots)
    {
        g.setColour (juce::Colour (0xffd8d0c4));
        g.setFont (juce::FontOptions (14.0f));
        g.drawText (name, pad, y, 760, caption, juce::Justification::centredLeft);
        y += caption;
        g.drawImageAt (image, pad, y);
        y += image.getHeight() + pad;
    }
    writePng (gallery, "faceplate-gallery.png");
}
