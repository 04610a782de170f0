// The faceplate geometry table and the two layout documents written from it.
#include "FaceplateTable.h"

namespace faceplates
{
    namespace
    {
        // Six evenly spaced legends shared by the plates whose knobs read 0 to 10. Each Knob
        // initialised from it holds its own copy of the pointer list.
        const std::vector<const char*> zeroToTen { "0", "2", "4", "6", "8", "10" };

        // Builds a VU meter with the swing every VU meter in the table shares: a0 −48 and a1 48
        // give a 96-degree arc centred on zero. Only the pivot and the needle length differ from
        // unit to unit.
        Meter vu (const char* id, const char* source, Box rect, float pivotX, float pivotY, float needle)
        {
            Meter m { id, "vu", source, rect };
            m.pivotX = pivotX;
            m.pivotY = pivotY;
            m.needle = needle;
            m.a0 = -48.0f;
            m.a1 = 48.0f;
            m.rest = 17.8f;   // a reduction meter rests on 0 VU
            return m;
        }

        // Builds a bar meter. Only lowDb, highDb and fromRight are filled in, the VU fields stay
        // zero, and meterObject writes only the bar fields for a kind other than "vu".
        Meter bar (const char* id, const char* source, Box rect, float lowDb, float highDb, bool fromRight)
        {
            Meter m { id, "bar", source, rect };
            m.lowDb = lowDb;
            m.highDb = highDb;
            m.fromRight = fromRight;
            return m;
        }

        // Builds the ten units in a fixed order. That order is the order find searches, the order
        // the pictures are matched against, and the order the unit keys are inserted into both
        // documents.
        std::vector<Unit> makeTable()
        {
            std::vector<Unit> t;

            // FET limiting amplifier: four small knobs, the meter, eight ratio keys, an
            // illuminated IN rocker.
            {
                Unit u { "orvostressor", 274, 274 };
                u.knobs = { { "input", "INPUT", 420, 120, 37.0f },
                            { "attack", "ATTACK", 690, 120, 37.0f },
                            { "release", "RELEASE", 815, 120, 37.0f },
                            { "output", "OUTPUT", 545, 120, 37.0f } };
                // Fields in order: onColor, hotColor, activeStyle "plain", rest 3 (the fourth key,
                // "4", starts lit), a shared row for y, w and h, and writeIndices true so each
                // button is written with its "i". The row's x of 0 is never read, because each
                // button keeps its own x.
                Bank ratio { "ratio", "RATIO", "#f2a83a", "#e8402a", "plain", 3, Box { 0, 158.9f, 45.7f, 34.3f }, true, {} };
                const char* ratios[] = { "1", "2", "3", "4", "6", "10", "20", "RAD!" };
                // The keys step 50.5 apart from x 1110, so the eighth (i = 7) sits at 1463.5. With
                // the row's w of 45.7, that leaves a 4.8-wide gap between neighbours.
                for (int i = 0; i < 8; ++i)
                    ratio.buttons.push_back ({ 1110.0f + 50.5f * (float) i, 0, 0, 0, ratios[i] });
                u.buttonBank = ratio;
                // lampOnElement stays false here, so this lamp is written as a nested "lamp"
                // object. Its cx of 1552 is the body's centre, 1530 + 44 / 2.
                u.switches = { { "rocker+lamp", "in", "IN", Box { 1530, 108, 44, 88 }, Lamp { 1552, 131, 8.6f, "#e8732a" } } };
                // The pivot x of 985 is the meter rect's centre, 880 + 210 / 2. The pivot y of 182
                // lies inside the rect, whose top is 44 and bottom 194.
                u.meters = { vu ("gr", "gainReduction", { 880, 44, 210, 150 }, 985.0f, 182.0f, 108.0f) };
                t.push_back (u);
            }

            // VCA bus compressor: seven knobs, four of them stepped switches, a green jewel.
            {
                Unit u { "clasko", 489, 489 };
                // A trailing true marks a knob as stepped. It is then written with "positions"
                // instead of "scale", and drawn with one tick per legend.
                u.knobs = { { "threshold", "THRESHOLD", 160, 335, 50, { "-40", "-30", "-20", "-10", "0" } },
                            { "ratio", "RATIO", 350, 335, 50, { "1.5", "2", "4", "10", "AUTO" }, true },
                            { "attack", "ATTACK", 540, 335, 50, { ".1", ".3", "1", "3", "10", "30" }, true },
                            { "release", "RELEASE", 730, 335, 50, { ".1", ".3", ".6", "1.2", "AUTO" }, true },
                            { "makeup", "MAKE-UP", 920, 335, 50, { "0", "+6", "+12", "+18" } },
                            { "mix", "MIX", 1110, 335, 50, { "DRY", "WET" } },
                            { "schpf", "SC HPF", 1300, 335, 50, { "OFF", "60", "90", "150" }, true } };
                // The sixth field, true, is lampOnElement: the jewel's cx, cy, r and onColor are
                // written straight onto the switch, and the switch has no rect.
                u.switches = { { "jewel", "in", "IN", std::nullopt, Lamp { 1465, 335, 24, "#3bd16a" }, true } };
                // The pivot x of 800 is again the rect's centre: 640 + 320 / 2.
                u.meters = { vu ("gr", "gainReduction", { 640, 40, 320, 170 }, 800.0f, 196.4f, 122.4f) };
                t.push_back (u);
            }

            // True-peak limiter: the bar display, three big knobs, AUTO and TRUE PEAK paddles,
            // the IN jewel and three banks of keys.
            {
                Unit u { "zendra", 1094, 1094 };
                u.knobs = { { "gain", "GAIN", 240, 660, 86, { "-6", "-3", "0", "+3", "+6", "+9", "+12" } },
                            { "ceiling", "CEILING", 580, 660, 86, { "-3", "-2", "-1", "0" } },
                            { "release", "RELEASE", 920, 660, 86, { "1", "10", "100", "1k" } } };
                // A null hotColor keeps "hotColor" out of the JSON. With no row, every button
                // carries its own y, w and h, and all three banks leave writeIndices off.
                Bank character { "character", "CHARACTER", "#ff5a44", nullptr, "glow", 0, std::nullopt, false, {} };
                for (auto [x, label] : { std::pair { 100.0f, "CLEAR" }, { 232.0f, "PUNCH" }, { 364.0f, "GLUE" }, { 496.0f, "LOUD" } })
                    character.buttons.push_back ({ x, 915, 120, 64, label });
                // rest 2 starts the third key, "4x", lit.
                Bank os { "oversampling", "TRUE-PEAK OS", "#ff5a44", nullptr, "underline", 2, std::nullopt, false, {} };
                for (auto [x, label] : { std::pair { 700.0f, "1x" }, { 810.0f, "2x" }, { 920.0f, "4x" }, { 1030.0f, "8x" } })
                    os.buttons.push_back ({ x, 915, 100, 64, label });
                Bank dither { "dither", "DITHER", "#ff5a44", nullptr, "underline", 0, std::nullopt, false, {} };
                for (auto [x, label] : { std::pair { 1196.0f, "OFF" }, { 1300.0f, "16" }, { 1404.0f, "24" } })
                    dither.buttons.push_back ({ x, 915, 96, 64, label });
                u.buttonBanks = { character, os, dither };
                // A paddle's lamp glows w / 2 round a centre 0.14 h down: tall enough paddles keep
                // the glow inside them.
                u.switches = { { "paddle", "autoRelease", "AUTO", Box { 1098, 588, 46, 166 } },
                               { "paddle", "truePeak", "TRUE PEAK", Box { 1238, 588, 46, 166 }, Lamp { 1261, 611.2f, 11.5f, "#e8543c" } },
                               { "jewel", "in", "IN", std::nullopt, Lamp { 1440, 660, 30, "#ff5a44" }, true } };
                // The three bars share x and width and are stacked 76 apart. Only the reduction
                // bar, spanning 0 to 24 dB, fills from the right.
                u.meters = { bar ("in", "inputPeak", { 220, 228, 1220, 40 }, -48, 0, false),
                             bar ("gr", "gainReduction", { 220, 304, 1220, 40 }, 0, 24, true),
                             bar ("out", "outputPeak", { 220, 380, 1220, 40 }, -48, 0, false) };
                t.push_back (u);
            }

            // Optical leveler: big GAIN and PEAK REDUCTION knobs either side of the meter, the
            // stepped ratio switch and the IN lamp on the left, attack and release on the right.
            {
                Unit u { "tavik", 489, 489 };
                // Items are written in this list order, not in order of x.
                u.knobs = { { "thresh", "PEAK REDUCTION", 1400, 300, 78, zeroToTen },
                            { "attack", "ATTACK", 1180, 205, 40 },
                            { "release", "RELEASE", 1180, 385, 40 },
                            { "gain", "GAIN", 200, 300, 78, zeroToTen } };
                // The switch's own angles sweep 256 degrees. They are written as a0 and a1 in its
                // item and used in the picture in place of the 0 to 270 default for rotary
                // switches.
                Knob ratio { "ratio", "RATIO", 420, 215, 44, { "1.5", "2", "2.5", "3", "4", "6", "10" }, true };
                ratio.a0 = 232.0f;
                ratio.a1 = 488.0f;
                u.rotarySwitches = { ratio };
                u.switches = { { "bat+lamp", "in", "IN", std::nullopt, Lamp { 420, 370, 14, "#d6362a" } } };
                // The pivot x of 800 = 540 + 520 / 2.
                u.meters = { vu ("gr", "gainReduction", { 540, 70, 520, 340 }, 800.0f, 382.8f, 244.8f) };
                t.push_back (u);
            }

            // Tape echo: four knobs over the legend strip, the IN lamp, the tape window.
            {
                Unit u { "redolo", 274, 274 };
                u.knobs = { { "time", "TIME", 560, 130, 40 },
                            { "feedback", "FEEDBACK", 740, 130, 40 },
                            { "mix", "ECHO", 1100, 130, 40 },
                            { "tone", "TONE", 920, 130, 40 } };
                // A bat+lamp switch has no rect, so its lamp is the only geometry written for it.
                u.switches = { { "bat+lamp", "in", "IN", std::nullopt, Lamp { 1270, 130, 13, "#3bd16a" } } };
                t.push_back (u);
            }

            // The one-unit rack plates.
            {
                Unit u { "preamp", 238, 238 };
                u.knobs = { { "drive", "DRIVE", 640, 110, 46, zeroToTen },
                            { "iron", "IRON", 880, 110, 46, zeroToTen },
                            { "air", "AIR", 1120, 110, 46, zeroToTen } };
                t.push_back (u);
            }
            {
                // The picture is taller than its layout space and shown stretched to it.
                Unit u { "spoolix", 485, 586 };
                // With imageHeight 586 against cropHeight 485, drawFaceplate draws in the 485-high
                // space and then rescales the picture to 586.
                u.knobs = { { "drive", "DRIVE", 260, 300, 84, zeroToTen },
                            { "output", "OUTPUT", 1340, 300, 84, zeroToTen } };
                t.push_back (u);
            }
            {
                Unit u { "dimension", 238, 238 };
                u.knobs = { { "rate", "RATE", 660, 110, 46, zeroToTen },
                            { "depth", "DEPTH", 880, 110, 46, zeroToTen },
                            { "mix", "MIX", 1100, 110, 46, { "DRY", "WET" } } };
                t.push_back (u);
            }
            {
                Unit u { "sibbit", 238, 238 };
                u.knobs = { { "freq", "FREQUENCY", 780, 110, 46, zeroToTen },
                            { "amount", "AMOUNT", 1020, 110, 46, zeroToTen } };
                t.push_back (u);
            }
            {
                Unit u { "spring", 238, 238 };
                u.knobs = { { "dwell", "DWELL", 660, 110, 46, zeroToTen },
                            { "tone", "TONE", 880, 110, 46, zeroToTen },
                            { "mix", "MIX", 1100, 110, 46, { "DRY", "WET" } } };
                t.push_back (u);
            }
            return t;
        }

        //==============================================================================
        // Layout numbers: whole numbers stay whole, the rest keep one decimal.
        juce::var number (float v)
        {
            // The value is rounded to one decimal in double precision. For example, 158.9f becomes
            // 1588.99994, which rounds to 1589 and gives 158.9. A value of 37.0f gives 37.0, equal
            // to its floor, so it is returned as the int 37 and printed without a decimal point.
            const double rounded = std::round ((double) v * 10.0) / 10.0;
            if (rounded == std::floor (rounded))
                return (int) rounded;
            return rounded;
        }

        // The new DynamicObject is handed to a var, which holds it by reference count and owns it.
        // Properties are set in list order; a repeated name keeps the last value.
        juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            auto* o = new juce::DynamicObject();
            for (auto& [name, value] : properties)
                o->setProperty (name, value);
            return juce::var (o);
        }

        // Precondition: o must hold a DynamicObject, such as one made by object().
        // getDynamicObject returns null for any other var.
        void set (juce::var& o, const char* name, const juce::var& value)
        {
            o.getDynamicObject()->setProperty (name, value);
        }

        juce::var box (const Box& b)
        {
            return object ({ { "x", number (b.x) }, { "y", number (b.y) }, { "w", number (b.w) }, { "h", number (b.h) } });
        }

        // Each C string is copied into a juce::String, so the document does not point into the
        // table.
        juce::var texts (const std::vector<const char*>& list)
        {
            juce::Array<juce::var> a;
            for (auto* s : list)
                a.add (juce::String (s));
            return a;
        }

        // a0 and a1 are written only when the knob has its own angles; otherwise readers use the
        // group's pair. A stepped knob always gets "positions", even an empty one, while a free
        // knob gets "scale" only when it has legends.
        juce::var knobItem (const Knob& k)
        {
            auto o = object ({ { "id", k.id } });
            if (k.a0) set (o, "a0", number (*k.a0));
            if (k.a1) set (o, "a1", number (*k.a1));
            set (o, "cx", number (k.cx));
            set (o, "cy", number (k.cy));
            set (o, "r", number (k.r));
            set (o, "label", k.label);
            if (k.stepped)
                set (o, "positions", texts (k.legends));
            else if (! k.legends.empty())
                set (o, "scale", texts (k.legends));
            return o;
        }

        // With a row, y, w and h are written once on the bank and each button carries only x and
        // label. Without a row, every button carries all four.
        juce::var bankObject (const Bank& b)
        {
            auto o = object ({ { "id", b.id }, { "label", b.label }, { "onColor", b.onColor } });
            if (b.hotColor != nullptr)
                set (o, "hotColor", b.hotColor);
            set (o, "activeStyle", b.activeStyle);
            set (o, "rest", b.rest);
            if (b.row)
            {
                set (o, "y", number (b.row->y));
                set (o, "w", number (b.row->w));
                set (o, "h", number (b.row->h));
            }
            juce::Array<juce::var> buttons;
            for (int i = 0; i < (int) b.buttons.size(); ++i)
            {
                const auto& button = b.buttons[(size_t) i];
                // The index counts from 0 in table order, the same numbering rest uses.
                auto e = b.writeIndices ? object ({ { "i", i } }) : object ({});
                set (e, "x", number (button.x));
                if (! b.row)
                {
                    set (e, "y", number (button.y));
                    set (e, "w", number (button.w));
                    set (e, "h", number (button.h));
                }
                set (e, "label", button.label);
                buttons.add (e);
            }
            set (o, "buttons", buttons);
            return o;
        }

        juce::var lampObject (const Lamp& l)
        {
            return object ({ { "cx", number (l.cx) }, { "cy", number (l.cy) }, { "r", number (l.r) }, { "onColor", l.onColor } });
        }

        juce::var switchObject (const Switch& s)
        {
            auto o = object ({ { "type", s.type }, { "id", s.id }, { "label", s.label } });
            if (s.rect)
                set (o, "rect", box (*s.rect));
            // A lamp only moves onto the element when both a lamp and the flag are present. The
            // flag alone, with no lamp, writes nothing.
            if (s.lamp && s.lampOnElement)
            {
                set (o, "cx", number (s.lamp->cx));
                set (o, "cy", number (s.lamp->cy));
                set (o, "r", number (s.lamp->r));
                set (o, "onColor", s.lamp->onColor);
            }
            else if (s.lamp)
            {
                set (o, "lamp", lampObject (*s.lamp));
            }
            return o;
        }

        juce::var meterObject (const Meter& m)
        {
            auto o = object ({ { "id", m.id }, { "kind", m.kind }, { "source", m.source }, { "rect", box (m.rect) } });
            // The kind is compared as text. Any kind other than "vu" is written as a bar.
            if (juce::String (m.kind) == "vu")
            {
                set (o, "pivot", object ({ { "x", number (m.pivotX) }, { "y", number (m.pivotY) } }));
                set (o, "needle", number (m.needle));
                set (o, "a0", number (m.a0));
                set (o, "a1", number (m.a1));
                set (o, "rest", number (m.rest));
            }
            else
            {
                // The range is written low first. fromRight is written only when true, so readers
                // must treat its absence as false.
                set (o, "rangeDb", juce::Array<juce::var> { number (m.lowDb), number (m.highDb) });
                if (m.fromRight)
                    set (o, "fromRight", true);
            }
            return o;
        }

        juce::String asDocument (const juce::var& root)
        {
            // The output is multi-line JSON with at most three decimals, a cap that number's
            // one-decimal values never reach.
            const auto text = juce::JSON::toString (root, juce::JSON::FormatOptions {}
                                                              .withSpacing (juce::JSON::Spacing::multiLine)
                                                              .withMaxDecimalPlaces (3));
            // CR LF pairs are first folded to LF, so the second replace cannot double them. Every
            // line, including the last, then ends in CR LF.
            return text.replace ("\r\n", "\n").replace ("\n", "\r\n") + "\r\n";
        }
    }

    const std::vector<Unit>& table()
    {
        // A function-local static is built once, on the first call, with thread-safe
        // initialisation. The vector and the pointers find hands out into it live until the
        // program exits.
        static const std::vector<Unit> units = makeTable();
        return units;
    }

    // The search is linear and returns the first unit whose key matches exactly, or null when none
    // does.
    const Unit* find (const juce::String& key)
    {
        for (auto& u : table())
            if (key == u.key)
                return &u;
        return nullptr;
    }

    // Each unit gets its picture name, key plus ".png", and its cropHeight; imageHeight is not
    // written. A section appears only when the unit has something for it, so readers must treat a
    // missing key as empty.
    juce::String controlsJson()
    {
        auto units = object ({});
        for (auto& u : table())
        {
            auto layout = object ({ { "image", juce::String (u.key) + ".png" }, { "cropHeight", u.cropHeight } });
            if (! u.knobs.empty())
            {
                juce::Array<juce::var> items;
                for (auto& k : u.knobs)
                    items.add (knobItem (k));
                // The free knobs share the group angles 225 and 495 written once here; a knob with
                // its own pair overrides them in its item.
                set (layout, "knobs", object ({ { "a0", number (knobA0) }, { "a1", number (knobA1) }, { "items", items } }));
            }
            if (! u.rotarySwitches.empty())
            {
                juce::Array<juce::var> items;
                for (auto& k : u.rotarySwitches)
                    items.add (knobItem (k));
                set (layout, "rotarySwitches", items);
            }
            // The single bank goes under "buttonBank" and the list under "buttonBanks", so a unit
            // could carry both under separate keys.
            if (u.buttonBank)
                set (layout, "buttonBank", bankObject (*u.buttonBank));
            if (! u.buttonBanks.empty())
            {
                juce::Array<juce::var> banks;
                for (auto& b : u.buttonBanks)
                    banks.add (bankObject (b));
                set (layout, "buttonBanks", banks);
            }
            if (! u.switches.empty())
            {
                juce::Array<juce::var> switches;
                for (auto& s : u.switches)
                    switches.add (switchObject (s));
                set (layout, "switches", switches);
            }
            set (units, u.key, layout);
        }
        // The notes text travels inside the document for its readers; width 1600 matches the W
        // that drawFaceplate draws with.
        return asDocument (object ({ { "version", 1 },
                                     { "space", object ({ { "width", 1600 } }) },
                                     { "notes", "Faceplate controls in a 1600-unit-wide layout space; each unit's height is its "
                                                "cropHeight. Knob angles are degrees clockwise from twelve o'clock. Written by "
                                                "the picture generator from the table the faceplate pictures are drawn from." },
                                     { "units", units } }));
    }

    juce::String metersJson()
    {
        auto units = object ({});
        for (auto& u : table())
        {
            // Units without meters are left out. In this table only orvostressor, clasko, zendra
            // and tavik appear.
            if (u.meters.empty())
                continue;
            juce::Array<juce::var> meters;
            for (auto& m : u.meters)
                meters.add (meterObject (m));
            set (units, u.key, object ({ { "cropHeight", u.cropHeight }, { "meters", meters } }));
        }
        return asDocument (object ({ { "version", 1 }, { "space", object ({ { "width", 1600 } }) }, { "units", units } }));
    }
}
