// The seven rack editors on the private display: each opens (inside the host's wrapper for the
// two without a faceplate) at its design size, lays its sections and widgets out where the panel's rules put them, and feeds its
// meters and lamps from the unit on its refresh. A gallery of all seven is kept as an artefact.
#include "host/BuiltinFxFormat.h"
#include "support/TestSupport.h"
#include "units/rack/common/RackTesting.h"
#include "units/rack/common/RackUnits.h"
#include "units/rack/deess/DeEssEditor.h"
#include "units/rack/dimension/DimensionEditor.h"
#include "units/rack/gate/GateEditor.h"
#include "units/rack/omaster/OMasterEditor.h"
#include "units/rack/preamp/PreampEditor.h"
#include "units/rack/springreverb/SpringReverbEditor.h"
#include "units/rack/tapesaturator/TapeSaturatorEditor.h"
#include "units/faceplate/FaceplateEditor.h"

#include <gtest/gtest.h>

using namespace racktest;
using R = juce::Rectangle<int>;

namespace
{
    // Bundles one opened rack editor with what keeps it alive. Members are destroyed in reverse
    // order of declaration, so the editor goes before the instance that was handed the unit.
    struct Opened
    {
        // Needed because declaring the move constructor removes the implicit default constructor.
        Opened() = default;
        // open() returns by value, and the user-declared destructor would otherwise remove the
        // implicit move. The unique_ptr members make copying impossible.
        Opened (Opened&&) = default;
        // Runs for moved-from objects too. After a move the editor pointer is null, so the guard
        // below skips them even though the raw unit pointer was copied.
        ~Opened()
        {
            // Only editors opened on the unit set unit. Wrapped editors leave it null and skip
            // this call.
            if (unit != nullptr && editor != nullptr)
                unit->editorBeingDeleted (editor.get());
        }

        // The host-side plugin instance, built around the unit's processor.
        std::unique_ptr<juce::AudioPluginInstance> instance;
        // Either the host wrapper's editor or, for faceplate units, the unit's rack editor itself.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        // Points into editor, either at editor itself or at its single child. It stays null when
        // neither is a VxEditorBase, and the tests assert on that.
        vxui::VxEditorBase* unitEditor = nullptr;
        juce::AudioProcessor* unit = nullptr;   // set when the editor is the unit's own, opened on the unit
    };

    // The unit's rack editor. The host wraps it for the units without a faceplate; the five
    // with one show their faceplate in the host, so their rack editor is opened on the unit.
    Opened open (const char* uri)
    {
        // An unknown uri returns an empty Opened, with every pointer null. Callers then fail on
        // their ASSERT_NE checks instead of crashing here.
        Opened o;
        const auto* entry = findBuiltinFxByUri (uri);
        if (entry == nullptr)
            return o;
        // The raw pointer is taken before the unique_ptr is moved into the instance, because the
        // faceplate branch needs to reach the unit directly.
        auto unit = entry->factory();
        auto* rawUnit = unit.get();
        o.instance = createBuiltinInstance (std::move (unit), makeBuiltinDescription (*entry));
        // The instance is prepared at 48000 Hz and 512 samples before any editor exists, so each
        // editor opens on a ready unit.
        o.instance->prepareToPlay (48000, 512);
        // The entry name is lowercased with spaces and apostrophes removed before lookup. For
        // example, "O'Master" becomes "omaster" and "Tape Saturator" becomes "tapesaturator".
        if (hasFaceplate (juce::String (entry->name).toLowerCase().removeCharacters (" '")))
        {
            o.unit = rawUnit;
            // The editor comes from the unit rather than the instance, so the faceplate the host
            // would show is bypassed. o.editor takes ownership of it.
            o.editor.reset (rawUnit->createEditorIfNeeded());
            o.unitEditor = dynamic_cast<vxui::VxEditorBase*> (o.editor.get());
            return o;
        }
        // For the other units the host wrapper's editor is used.
        o.editor.reset (o.instance->createEditorIfNeeded());
        // The unit's editor is looked for only as the wrapper's sole child. Any other child count
        // leaves unitEditor null.
        if (o.editor != nullptr && o.editor->getNumChildComponents() == 1)
            o.unitEditor = dynamic_cast<vxui::VxEditorBase*> (o.editor->getChildComponent (0));
        return o;
    }

    // Returns each panel section as (area, title) in the panel's own order. Along the way it
    // checks that every section is drawn with screws, and names any failing section by its title.
    std::vector<std::pair<R, juce::String>> sectionsOf (const vxui::VxEditorBase& e)
    {
        std::vector<std::pair<R, juce::String>> out;
        for (const auto& s : e.panel.getSections())
        {
            EXPECT_TRUE (s.screws) << s.title;
            out.push_back ({ s.area, s.title });
        }
        return out;
    }

    ::testing::AssertionResult centredIn (const juce::Component& c, R cell)
    {
        // Compares the centres of the two rectangles. Each axis may be off by 1 px to absorb
        // integer halving. For example, cell {52, 76, 154, 212} has its centre at (52+77, 76+106)
        // = (129, 182).
        const auto d = c.getBounds().getCentre() - cell.getCentre();
        if (std::abs (d.x) <= 1 && std::abs (d.y) <= 1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << c.getBounds().toString() << " is not centred in " << cell.toString();
    }

    juce::Image snapshot (juce::Component& c)
    {
        // The snapshot covers the component's local bounds, children included, at scale 1. Its
        // pixel size therefore equals the component's size.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
}

TEST (RackEditors, EachOpensInTheWrapperAtItsDesignSize)
{
    // ASSERTs inside this loop abort the whole test at the first unit that fails. SCOPED_TRACE
    // names that unit.
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.uri);
        auto o = open (info.uri);
        ASSERT_NE (o.editor, nullptr);
        ASSERT_NE (o.unitEditor, nullptr) << "the unit's own rack editor";
        EXPECT_EQ (o.unitEditor->getDesignWidth(), info.designWidth);
        EXPECT_EQ (o.unitEditor->getDesignHeight(), info.designHeight);
        // Checks the outer editor, whether it is the wrapper or the unit's own, rather than only
        // the inner one.
        EXPECT_EQ (o.editor->getWidth(), info.designWidth);
        EXPECT_EQ (o.editor->getHeight(), info.designHeight);
        // Unit names are compared as UTF-8, because some may not be plain ASCII.
        EXPECT_EQ (o.unitEditor->panel.getTitle(), juce::String::fromUTF8 (info.name));

        // The editor must be on the desktop and the message loop pumped before isShowing and a
        // real snapshot can be trusted.
        o.editor->addToDesktop (0);
        o.editor->setVisible (true);
        vzdtest::pumpMessages (80);
        EXPECT_TRUE (o.editor->isShowing());
        const auto image = snapshot (*o.editor);
        EXPECT_EQ (image.getWidth(), info.designWidth);

        // it grows with its window up to 1.5 times, the panel scaled as one picture
        o.editor->setSize (info.designWidth * 3 / 2, info.designHeight * 3 / 2);
        EXPECT_FLOAT_EQ (o.unitEditor->getScale(), 1.5f);
        // The panel keeps its design width after the resize. The growth is carried by the scale
        // factor, not by laying the panel out again.
        EXPECT_EQ (o.unitEditor->panel.getWidth(), info.designWidth);
        // Taken off the desktop before Opened is destroyed at the end of the iteration.
        o.editor->removeFromDesktop();
    }
}

TEST (RackEditors, LayoutsFollowThePanelRules)
{
    using namespace vxui;
    {
        auto o = open ("orvotech://gate");
        auto& e = dynamic_cast<GateUnit::GateEditor&> (*o.unitEditor);
        // Rectangles are {x, y, width, height}. The sections run 44–214, 224–556 and 566–696, with
        // 10 px gaps between them.
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 170, 240 }, "Threshold" }, { { 224, 56, 332, 240 }, "Envelope" }, { { 566, 56, 130, 240 }, "Status" } }));
        // 642 + 54 = 696, so the power switch's right edge lines up with the Status section's
        // right edge.
        EXPECT_EQ (e.power.getBounds(), R (642, 17, 54, 26));
        // The cell sits 8 px inside the Threshold section on the left and 20 px below its top: 52
        // = 44 + 8 and 76 = 56 + 20.
        EXPECT_TRUE (centredIn (e.threshold, { 52, 76, 154, 212 }));
        // Attack, release and range sit in three 105 px cells side by side, starting at 232, 337
        // and 442.
        EXPECT_TRUE (centredIn (e.attack, { 232, 76, 105, 212 }));
        EXPECT_TRUE (centredIn (e.release, { 337, 76, 105, 212 }));
        EXPECT_TRUE (centredIn (e.range, { 442, 76, 105, 212 }));
        EXPECT_EQ (e.threshold.getDiameter(), 80);
        EXPECT_EQ (e.range.getDiameter(), 56);
        EXPECT_EQ (e.openLamp.getBounds(), R (583, 237, 16, 16));
        EXPECT_EQ (e.openCaption.getBounds(), R (606, 232, 60, 27));
        EXPECT_EQ (e.closedLamp.getBounds(), R (583, 264, 16, 16));
        EXPECT_EQ (e.closedCaption.getBounds(), R (606, 259, 60, 27));
        EXPECT_EQ (e.meterCaption.getBounds(), R (576, 218, 110, 14));
        EXPECT_EQ (e.meter.getBounds(), R (625, 87, 12, 128));
        // Only checked to two decimals, within 0.01.
        EXPECT_NEAR (e.meter.range, 48.87f, 0.01f);
        EXPECT_TRUE (e.meter.vertical && e.meter.fromLeft);
    }
    {
        auto o = open ("orvotech://preamp");
        auto& e = dynamic_cast<PreampUnit::PreampEditor&> (*o.unitEditor);
        // Sections run 44–214, 224–436 and 446–676.
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 170, 250 }, "Input" }, { { 224, 56, 212, 250 }, "Tone" }, { { 446, 56, 230, 250 }, "Output" } }));
        EXPECT_TRUE (centredIn (e.drive, { 52, 76, 154, 222 }));
        // Iron and air share the Tone section as two 98 px cells, starting at 232 and 330.
        EXPECT_TRUE (centredIn (e.iron, { 232, 76, 98, 222 }));
        EXPECT_TRUE (centredIn (e.air, { 330, 76, 98, 222 }));
        EXPECT_EQ (e.meter.getBounds(), R (461, 106, 200, 140));
        EXPECT_EQ (e.lamp.getBounds(), R (512, 273, 18, 18));
        EXPECT_EQ (e.lampCaption.getBounds(), R (531, 270, 100, 24));
        EXPECT_EQ (e.meter.getLabel(), "0 VU = -18 dBFS");
    }
    {
        auto o = open ("orvotech://de-ess");
        auto& e = dynamic_cast<DeEssUnit::DeEssEditor&> (*o.unitEditor);
        // Detector covers 44–356 and Reduction 366–596.
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 312, 230 }, "Detector" }, { { 366, 56, 230, 230 }, "Reduction" } }));
        // The caption spans the same 292 px as the two knob cells, directly under them: 78 + 182 =
        // 260.
        EXPECT_EQ (e.bandCaption.getBounds(), R (54, 260, 292, 16));
        // Freq and amount split the 292 px into two 146 px cells, starting at 54 and 200.
        EXPECT_TRUE (centredIn (e.freq, { 54, 78, 146, 182 }));
        EXPECT_TRUE (centredIn (e.amount, { 200, 78, 146, 182 }));
        EXPECT_EQ (e.meter.getBounds(), R (380, 121, 202, 16));
        EXPECT_EQ (e.meterCaption.getBounds(), R (380, 137, 202, 18));
        EXPECT_EQ (e.listen.getBounds(), R (433, 189, 96, 30));
        EXPECT_EQ (e.keyCaption.getBounds(), R (380, 219, 202, 18));
        // Sixteen segments, laid out horizontally and not filled from the left.
        EXPECT_EQ (e.meter.count, 16);
        EXPECT_FALSE (e.meter.vertical || e.meter.fromLeft);
    }
    {
        auto o = open ("orvotech://tape-saturator");
        auto& e = dynamic_cast<TapeSaturatorUnit::TapeSaturatorEditor&> (*o.unitEditor);
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 392, 230 }, "Tape" }, { { 446, 56, 170, 230 }, "Output" } }));
        // The drive cell ends at 224, and the meter starts 5 px later at 229.
        EXPECT_TRUE (centredIn (e.drive, { 54, 78, 170, 182 }));
        EXPECT_EQ (e.meter.getBounds(), R (229, 99, 192, 140));
        // The description sits directly under the drive cell (78 + 182 = 260) and spans the Tape
        // section minus 10 px on each side.
        EXPECT_EQ (e.description.getBounds(), R (54, 260, 372, 16));
        EXPECT_TRUE (centredIn (e.output, { 456, 78, 150, 174 }));
        EXPECT_EQ (e.lamp.getBounds(), R (477, 256, 16, 16));
        EXPECT_EQ (e.lampCaption.getBounds(), R (494, 252, 90, 24));
    }
    {
        auto o = open ("orvotech://omaster");
        auto& e = dynamic_cast<OMasterUnit::OMasterEditor&> (*o.unitEditor);
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 462, 230 }, "Remaster" }, { { 516, 56, 120, 230 }, "Ceiling" } }));
        // Air, tone and wide sit in three 147 px cells, starting at 54, 201 and 348.
        EXPECT_TRUE (centredIn (e.air, { 54, 80, 147, 196 }));
        EXPECT_TRUE (centredIn (e.tone, { 201, 80, 147, 196 }));
        EXPECT_TRUE (centredIn (e.wide, { 348, 80, 147, 196 }));
        EXPECT_EQ (e.meter.getBounds(), R (570, 87, 12, 126));
        EXPECT_EQ (e.outCaption.getBounds(), R (526, 216, 100, 14));
        EXPECT_EQ (e.clipLamp.getBounds(), R (565, 232, 22, 22));
        EXPECT_EQ (e.clipCaption.getBounds(), R (526, 256, 100, 16));
        // An exact comparison, because 40 is stored exactly.
        EXPECT_EQ (e.meter.range, 40.0f);
    }
    {
        auto o = open ("orvotech://spring-reverb");
        auto& e = dynamic_cast<SpringReverbUnit::SpringReverbEditor&> (*o.unitEditor);
        // With this cheek width the sections start at 36 instead of 44.
        EXPECT_EQ (e.panel.getCheekWidth(), 22);
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 36, 56, 270, 250 }, "Tank" }, { { 316, 56, 368, 250 }, "Controls" } }));
        // 630 + 54 = 684, the right edge of the Controls section.
        EXPECT_EQ (e.power.getBounds(), R (630, 17, 54, 26));
        EXPECT_EQ (e.tank.getBounds(), R (48, 113, 246, 150));
        // Dwell, tone and mix sit in three 116 px cells, starting at 326, 442 and 558.
        EXPECT_TRUE (centredIn (e.dwell, { 326, 78, 116, 202 }));
        EXPECT_TRUE (centredIn (e.tone, { 442, 78, 116, 202 }));
        EXPECT_TRUE (centredIn (e.mix, { 558, 78, 116, 202 }));
        EXPECT_EQ (e.caption.getBounds(), R (326, 280, 348, 16));
        EXPECT_EQ (e.tank.getLegendColour(), juce::Colour (0xff1e1510));

        vxui::SpringReverbUnit::SpringTank::Geometry g;
        // geometryFor reports whether the size is usable and fills g. It is checked here at the
        // tank's laid-out size of 246 × 150.
        ASSERT_TRUE (vxui::SpringReverbUnit::SpringTank::geometryFor (246, 150, g));
        EXPECT_NEAR (g.inset, 9.45f, 1e-4f);
        // 48 × 45 is the smallest size accepted. One pixel less in either dimension is refused, as
        // the next two lines show.
        EXPECT_TRUE (vxui::SpringReverbUnit::SpringTank::geometryFor (48, 45, g));
        EXPECT_FALSE (vxui::SpringReverbUnit::SpringTank::geometryFor (47, 45, g));
        EXPECT_FALSE (vxui::SpringReverbUnit::SpringTank::geometryFor (48, 44, g));
    }
    {
        auto o = open ("orvotech://dimension");
        auto& e = dynamic_cast<DimensionUnit::DimensionEditor&> (*o.unitEditor);
        EXPECT_EQ (sectionsOf (e), (std::vector<std::pair<R, juce::String>> {
                       { { 44, 56, 372, 240 }, "Modulation" }, { { 426, 56, 250, 240 }, "Output" } }));
        // 622 + 54 = 676, the right edge of the Output section.
        EXPECT_EQ (e.power.getBounds(), R (622, 17, 54, 26));
        EXPECT_TRUE (centredIn (e.rate, { 54, 78, 110, 208 }));
        EXPECT_TRUE (centredIn (e.depth, { 296, 78, 110, 208 }));
        // The meter fills exactly the gap between the rate cell (54–164) and the depth cell
        // (296–406).
        EXPECT_EQ (e.meter.getBounds(), R (164, 112, 132, 140));
        EXPECT_TRUE (centredIn (e.mix, { 436, 78, 115, 184 }));
        EXPECT_TRUE (centredIn (e.width, { 551, 78, 115, 184 }));
        EXPECT_EQ (e.lamp.getBounds(), R (494, 266, 16, 16));
        EXPECT_EQ (e.caption.getBounds(), R (511, 262, 130, 24));
    }
}

TEST (RackEditors, RefreshFeedsMetersAndLamps)
{
    using namespace vxui;
    {
        // the Gate's closed lamp holds for three more refreshes after the gate opens
        GateUnit::GateProcessor unit;
        // The editor is built straight on a bare processor, with no host instance. The test writes
        // the unit's state fields itself and drives refresh() by hand.
        GateUnit::GateEditor e (unit);
        unit.gateOpen = false;
        unit.gainReductionDb = 30.0f;
        e.refresh();
        EXPECT_TRUE (e.closedLamp.lit);
        EXPECT_FALSE (e.openLamp.lit);
        // The meter level takes the reduction in dB as given, with no conversion.
        EXPECT_EQ (e.meter.level, 30.0f);
        unit.gateOpen = true;
        // While the closed lamp is held, both lamps are lit together. It goes dark on the fourth
        // refresh after the gate opens.
        for (int i = 0; i < 3; ++i)
        {
            e.refresh();
            EXPECT_TRUE (e.closedLamp.lit && e.openLamp.lit) << i;
        }
        e.refresh();
        EXPECT_FALSE (e.closedLamp.lit);
    }
    {
        // the Preamp's lamp: amber from 1 dB, red from 6 dB, held for 7 more refreshes
        PreampUnit::PreampProcessor unit;
        PreampUnit::PreampEditor e (unit);
        // 2 dB lies between the 1 dB and 6 dB thresholds, so the lamp is amber.
        unit.saturationDb = 2.0f;
        e.refresh();
        EXPECT_TRUE (e.lamp.lit);
        EXPECT_EQ (e.lamp.colour, juce::Colour (0xffffcc00));
        unit.saturationDb = 7.0f;
        e.refresh();
        EXPECT_EQ (e.lamp.colour, juce::Colour (0xffe53935));
        unit.saturationDb = 0.0f;
        // Seven refreshes at 0 dB still fall within the hold. The eighth, below, turns the lamp
        // off.
        for (int i = 0; i < 7; ++i)
            e.refresh();
        EXPECT_TRUE (e.lamp.lit);
        EXPECT_EQ (e.lamp.colour, juce::Colour (0xffe53935)) << "hot keeps its last value while it holds";
        e.refresh();
        EXPECT_FALSE (e.lamp.lit);

        // This fixed RMS value is expected to put the needle target at the 0 dB position.
        unit.outputRms = 0.0891f;
        e.refresh();
        EXPECT_NEAR (e.meter.needleTarget, vxui::VuMeter::positionForDb (0.0f), 1e-4f);
    }
    {
        // O'Master: the LED column over the top 40 dB and the clip lamp at full scale
        OMasterUnit::OMasterProcessor unit;
        OMasterUnit::OMasterEditor e (unit);
        // 0.1 is −20 dBFS, and the column's level reads 20. It counts dB below full scale within
        // its 40 dB range.
        unit.outputPeak = 0.1f;
        e.refresh();
        EXPECT_NEAR (e.meter.level, 20.0f, 1e-4f);
        EXPECT_FALSE (e.clipLamp.lit);
        // A peak of exactly full scale lights the clip lamp.
        unit.outputPeak = 1.0f;
        e.refresh();
        EXPECT_TRUE (e.clipLamp.lit);
    }
    {
        // Tape Saturator: driven past 1 lights the lamp, which goes out after 8 quiet refreshes
        TapeSaturatorUnit::TapeSaturatorProcessor unit;
        TapeSaturatorUnit::TapeSaturatorEditor e (unit);
        // 3.7 is about 11.4 dB over 1. The needle target follows 20·log10 of the driven peak.
        unit.drivenPeak = 3.7f;
        e.refresh();
        EXPECT_TRUE (e.lamp.lit);
        EXPECT_NEAR (e.meter.needleTarget, vxui::VuMeter::positionForDb (20.0f * std::log10 (3.7f)), 1e-4f);
        unit.drivenPeak = 0.0f;
        // Seven silent refreshes keep the lamp lit. It goes out on the eighth.
        for (int i = 0; i < 7; ++i)
            e.refresh();
        EXPECT_TRUE (e.lamp.lit);
        e.refresh();
        EXPECT_FALSE (e.lamp.lit);
    }
    {
        // Dimension: a mono instance shows MONO on its first refresh and keeps the lamp dark
        auto unit = make<DimensionUnit::DimensionProcessor> (48000, 512, 1, { { "width", 1.0f } });
        DimensionUnit::DimensionEditor e (*unit);
        e.refresh();
        // The expected text is built from UTF-8 bytes so that the non-ASCII separator compares
        // equal.
        EXPECT_EQ (e.caption.text, juce::String::fromUTF8 ("MONO \xc2\xb7 NO SPREAD"));
        EXPECT_FALSE (e.lamp.lit);

        // The same settings with two channels give the spread caption and a lit lamp.
        auto stereo = make<DimensionUnit::DimensionProcessor> (48000, 512, 2, { { "width", 1.0f } });
        DimensionUnit::DimensionEditor s (*stereo);
        s.refresh();
        EXPECT_EQ (s.caption.text, "STEREO SPREAD");
        EXPECT_TRUE (s.lamp.lit);
    }
    {
        // Spring Reverb: the tank moves while the reverb rings and settles when it stops
        SpringReverbUnit::SpringReverbProcessor unit;
        SpringReverbUnit::SpringReverbEditor e (unit);
        unit.wetPeak = 0.5f;
        e.refresh();
        EXPECT_TRUE (e.tank.isActive());
        // One refresh with signal already moves the phase past 0.32.
        const float phase = e.tank.getPhase();
        EXPECT_GT (phase, 0.32f);
        unit.wetPeak = 0.0f;
        // Two hundred silent refreshes give the tank time to settle.
        for (int i = 0; i < 200; ++i)
            e.refresh();
        EXPECT_FALSE (e.tank.isActive());
        const float still = e.tank.getPhase();
        // Once settled, a further refresh leaves the phase exactly unchanged.
        e.refresh();
        EXPECT_EQ (e.tank.getPhase(), still);
    }
}

TEST (RackEditors, Gallery)
{
    // the seven editors as a musician meets them, some with signal running, in one picture
    const int columns = 2, gap = 12;
    std::vector<juce::Image> shots;
    for (const auto& info : rackUnits())
    {
        auto o = open (info.uri);
        ASSERT_NE (o.unitEditor, nullptr) << info.uri;
        // Dialled values go through the host instance, the same path the editor sees.
        for (auto& [id, v] : info.dialled)
            set (*o.instance, id, v);
        o.editor->addToDesktop (0);
        o.editor->setVisible (true);

        auto buffer = make (Signal::sineLoud, 2, 512);
        juce::MidiBuffer midi;
        // Twenty blocks alternate between a loud sine and an 8 kHz tone. The message loop gets a
        // turn after each block so the editor can follow the signal.
        for (int i = 0; i < 20; ++i)
        {
            auto block = make (i % 2 == 0 ? Signal::sineLoud : Signal::tone8k, 2, 512);
            o.instance->processBlock (block, midi);
            vzdtest::pumpMessages (20);
        }
        // A longer pump before the snapshot lets meters and lamps catch up with the last block.
        vzdtest::pumpMessages (300);
        shots.push_back (snapshot (*o.editor));
        o.editor->removeFromDesktop();
    }

    // Each row's width is gap + Σ(shot width + gap). The total height is gap + Σ(row height +
    // gap). For seven shots, the rows hold 2, 2, 2 and 1.
    int width = 0, height = gap;
    std::vector<int> rowHeights;
    for (size_t i = 0; i < shots.size(); i += columns)
    {
        int w = gap, h = 0;
        for (size_t j = i; j < std::min (shots.size(), i + columns); ++j)
            w += shots[j].getWidth() + gap, h = std::max (h, shots[j].getHeight());
        width = std::max (width, w);
        rowHeights.push_back (h);
        height += h + gap;
    }

    // An RGB image with no alpha, cleared and then filled dark grey so that any gaps show.
    juce::Image gallery (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (gallery);
        g.fillAll (juce::Colour (0xff202020));
        int y = gap;
        for (size_t i = 0; i < shots.size(); i += columns)
        {
            int x = gap;
            for (size_t j = i; j < std::min (shots.size(), i + columns); ++j)
            {
                g.drawImageAt (shots[j], x, y);
                x += shots[j].getWidth() + gap;
            }
            // i advances by columns, so i / columns gives the row index: i = 0, 2, 4, 6 maps to
            // rows 0–3.
            y += rowHeights[i / columns] + gap;
        }
    }

    const auto file = vzdtest::artifactDir().getChildFile ("rack-units-gallery.png");
    // JUCE's FileOutputStream appends to an existing file, so the old gallery is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (gallery, out));
}
