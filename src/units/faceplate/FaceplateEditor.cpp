// The rendered-faceplate editor and its five live controls: knob pointers, paddles, bank
// buttons, selector chips and lamp switches over the embedded faceplate pictures.
#include "units/faceplate/FaceplateEditor.h"

#include "app/services/EmbeddedResources.h"
#include "app/services/UntrustedText.h"

#include <cmath>
#include <map>
#include <vector>

namespace
{
    using Param = juce::AudioProcessorParameter;

    // Width of the layout's coordinate space: every x, y, w, h, cx, cy and r in a layout is in
    // these units, and resized() scales them by the editor's width over this. A cropHeight that is
    // missing or not positive is taken as this width divided by 3.
    constexpr double layoutWidth = 1600.0;

    // Keeps the colour's RGB and replaces its top byte with the given alpha. For example,
    // 0xffe8543c with 0x59 gives 0x59e8543c, the translucent halo the lamps draw around a lit
    // disc.
    juce::Colour withAlpha (juce::uint32 argb, juce::uint8 alpha)
    {
        return juce::Colour ((argb & 0x00ffffffu) | ((juce::uint32) alpha << 24));
    }

    // The choice index a normalised value stands for.
    int indexOf (float value, int steps)
    {
        // The value is spread over steps - 1 intervals and rounded. For example, 0.5 with 3 steps
        // gives round(0.5 * 2) = 1. With 0 or 1 steps the divisor is held at 1, so the result is
        // round(value), 0 or 1.
        return juce::roundToInt (value * (float) juce::jmax (1, steps - 1));
    }

    int currentIndex (const Param& p)
    {
        // The index the parameter shows now, by the same rounding that ChoiceButton and
        // SelectorChip use. Their timers compare it against the last one painted.
        return indexOf (p.getValue(), p.getNumSteps());
    }

    // Sets the parameter and tells the host, once.
    void write (Param& p, float v)
    {
        // The setValue and the listener message go out together, so each caller that wraps this in
        // a begin/end gesture gives the host one change per write.
        p.setValue (v);
        p.sendValueChangedMessageToListeners (v);
    }

    // One complete gesture selecting a choice by its index.
    void setChoiceIndex (Param& p, int index)
    {
        // The index becomes index / (steps - 1). For example, index 2 of 4 steps gives 2 / 3 ≈
        // 0.667, which indexOf rounds back to 2. A parameter with fewer than 2 steps is always
        // written 0.
        const int steps = p.getNumSteps();
        p.beginChangeGesture();
        write (p, steps >= 2 ? (float) index / (float) (steps - 1) : 0.0f);
        p.endChangeGesture();
    }

    // One complete gesture flipping an on/off parameter.
    void toggle (Param& p)
    {
        // Anything at or above one half counts as on and is written 0; anything below is written
        // 1. This is the same threshold the switches use to paint.
        p.beginChangeGesture();
        write (p, p.getValue() >= 0.5f ? 0.0f : 1.0f);
        p.endChangeGesture();
    }

    // What the five controls share: the bound parameter (the instance outlives the editor),
    // the name of their kind, the parameter id, a cursor and a polling timer.
    class FaceplateControl : public juce::Component,
                             protected juce::Timer
    {
    public:
        // The kind becomes the component's name and the parameter id its component ID. The timer
        // is started here and runs for the control's whole life. Polling stands in for a parameter
        // listener, so a change from the host or from automation shows up within one period.
        FaceplateControl (Param* p, const char* kind, const juce::String& parameterId,
                          juce::MouseCursor::StandardCursorType cursor, int pollMs)
            : param (p)
        {
            // The kind is one of the fixed strings the derived classes pass: "KnobControl",
            // "PaddleSwitch", "ChoiceButton", "SelectorChip" or "LampSwitch".
            setName (kind);
            setComponentID (parameterId);
            setMouseCursor (cursor);
            startTimer (pollMs);
        }

        // The timer is stopped before the derived parts are gone, so no callback reaches a
        // half-destroyed control.
        ~FaceplateControl() override { stopTimer(); }

    protected:
        // May be null; each handler and paint checks this before touching it. The pointer itself
        // never changes after construction.
        Param* const param;
    };

    // An on/off switch: a click flips the parameter in one gesture, and the face is repainted
    // when the value crosses one half, whoever moved it.
    class OnOffControl : public FaceplateControl
    {
    public:
        // A 50 ms poll. A press flips the value at once; there is no drag.
        OnOffControl (Param* p, const char* kind, const juce::String& parameterId)
            : FaceplateControl (p, kind, parameterId, juce::MouseCursor::PointingHandCursor, 50)
        {
        }

        // The flip is a whole gesture (begin, write, end) in one press, so nothing is left open if
        // the mouse never comes up over the control.
        void mouseDown (const juce::MouseEvent&) override
        {
            if (param != nullptr)
                toggle (*param);
        }

    private:
        // Repaints only when the on/off state changes, not on every small value change. A host
        // sweeping the value between 0.6 and 0.9 causes no repaint.
        void timerCallback() override
        {
            if (param == nullptr)
                return;
            // The same one-half threshold as toggle, so the face always agrees with what a click
            // would flip from.
            const bool on = param->getValue() >= 0.5f;
            if (on != lastOn)
            {
                lastOn = on;
                repaint();
            }
        }

        // Starts off. An instance already on therefore repaints on the first tick, while one
        // already off relies on the control's first ordinary paint.
        bool lastOn = false;
    };

    //==============================================================================
    // The pointer of a knob or a rotary switch; the knob body is in the picture.
    class KnobControl final : public FaceplateControl
    {
    public:
        // The angles are in degrees, measured clockwise from straight up. They are the pointer's
        // positions at normalised values 0 and 1. A 33 ms poll keeps the pointer close to host
        // automation.
        KnobControl (Param* p, const juce::String& id, float startAngle, float endAngle)
            : FaceplateControl (p, "KnobControl", id, juce::MouseCursor::UpDownResizeCursor, 33),
              a0 (startAngle), a1 (endAngle)
        {
        }

        // Stops the timer here as well as in the base, before this class's members go.
        ~KnobControl() override { stopTimer(); }

        // The gesture opens on the press and is closed in mouseUp. The value at the press is the
        // reference for every drag step.
        void mouseDown (const juce::MouseEvent&) override
        {
            if (param == nullptr)
                return;
            param->beginChangeGesture();
            dragStartValue = param->getValue();
        }

        // Drags only ever read dragStartValue, so small errors do not pile up over a long drag.
        void mouseDrag (const juce::MouseEvent& e) override
        {
            if (param == nullptr)
                return;
            // Every step is measured from the press: 200 px upwards covers the whole range.
            const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
            // 0.005 per pixel, with upward (negative dy) raising the value. For example, from 0.2
            // a drag 100 px up gives 0.2 + 0.5 = 0.7, and 300 px up clamps at 1.
            write (*param, juce::jlimit (0.0f, 1.0f, dragStartValue - (float) dy * 0.005f));
        }

        // Closes the gesture that mouseDown opened, so a host records the whole drag as one
        // change.
        void mouseUp (const juce::MouseEvent&) override
        {
            if (param != nullptr)
                param->endChangeGesture();
        }

        // Writes the default outside any gesture of its own. The double click's own press and
        // release already bracket it with mouseDown and mouseUp.
        void mouseDoubleClick (const juce::MouseEvent&) override
        {
            if (param != nullptr)
                write (*param, param->getDefaultValue());
        }

        // Only the pointer is drawn, since the knob body is in the picture behind. The pointer is
        // a dark 5 px line under a light 2.3 px line, with a dot at the tip.
        void paint (juce::Graphics& g) override
        {
            if (param == nullptr)
                return;
            const float w = (float) getWidth(), h = (float) getHeight();
            // Linear from a0 to a1. For example, with 0 and 270 a value of 0.5 gives 135°, so the
            // pointer points down and to the right.
            const float theta = juce::degreesToRadians (a0 + param->getValue() * (a1 - a0));
            const juce::Point<float> c (w * 0.5f, h * 0.5f);
            // The pointer reaches 60 % of the half-width, so it stays inside the knob drawn in the
            // picture.
            const float length = 0.6f * w * 0.5f;
            // Sine for x and minus cosine for y turn "clockwise from up" into screen coordinates,
            // where y grows downwards.
            const juce::Point<float> tip (c.x + std::sin (theta) * length, c.y - std::cos (theta) * length);
            g.setColour (juce::Colour (0x80000000));
            g.drawLine ({ c, tip }, 5.0f);
            g.setColour (juce::Colour (0xfff2e8d5));
            g.drawLine ({ c, tip }, 2.3f);
            g.fillEllipse (juce::Rectangle<float> (5.2f, 5.2f).withCentre (tip));
        }

    private:
        // Repaints on any value change that approximatelyEqual can tell apart, whoever made it: a
        // drag here, the host or automation.
        void timerCallback() override
        {
            if (param == nullptr)
                return;
            const float v = param->getValue();
            if (! juce::approximatelyEqual (v, lastValue))
            {
                lastValue = v;
                repaint();
            }
        }

        const float a0, a1;
        float dragStartValue = 0.0f;
        // Starts at -1, outside 0 to 1, so the first tick always repaints.
        float lastValue = -1.0f;
    };

    //==============================================================================
    // A toggle paddle; with a lamp it lights it, without one it rings the paddle while on.
    class PaddleSwitch final : public OnOffControl
    {
    public:
        // The lamp colour is used only when withLamp is true. Without a lamp the paddle shows "on"
        // as an amber ring instead.
        PaddleSwitch (Param* p, const juce::String& id, bool withLamp, juce::uint32 lampColour)
            : OnOffControl (p, "PaddleSwitch", id), hasLamp (withLamp), colour (lampColour)
        {
        }

        void paint (juce::Graphics& g) override
        {
            if (param == nullptr)
                return;
            const bool on = param->getValue() >= 0.5f;
            const float w = (float) getWidth(), h = (float) getHeight();
            if (hasLamp)
            {
                // The lamp sits on the centre line at 14 % of the height from the top. Its radius
                // is a quarter of the width.
                const juce::Point<float> c (w * 0.5f, 0.14f * h);
                const float r = w * 0.25f;
                if (on)
                {
                    g.setColour (withAlpha (colour, 0x59));
                    // The halo is a disc as wide as the control, drawn at the colour's RGB with
                    // alpha 0x59. The solid lamp is drawn over it.
                    g.fillEllipse (juce::Rectangle<float> (w, w).withCentre (c));
                    g.setColour (juce::Colour (colour));
                }
                else
                {
                    // Off is a translucent dark disc that shades the lamp in the picture, rather
                    // than leaving it as painted.
                    g.setColour (juce::Colour (0x66000000));
                }
                g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
            }
            else if (on)
            {
                g.setColour (juce::Colour (0xd9f2a83a));
                // The width and height are held at zero or more, so a control squeezed below 4 px
                // draws an empty ring rather than a negative one.
                g.drawRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f), 5.0f, 2.2f);
            }
        }

    private:
        const bool hasLamp;
        const juce::uint32 colour;
    };

    //==============================================================================
    // One button of a bank: lit while its choice is the current one.
    class ChoiceButton final : public FaceplateControl
    {
    public:
        // defaultIndex is worked out once from the parameter's default value, so it stays fixed
        // when the current value moves. The last button of a bank is given the bank's hot colour
        // by addButtonBank.
        ChoiceButton (Param* p, const juce::String& id, int buttonIndex, juce::uint32 litColour, int activeStyle)
            : FaceplateControl (p, "ChoiceButton", id, juce::MouseCursor::PointingHandCursor, 50),
              index (buttonIndex),
              defaultIndex (p != nullptr ? indexOf (p->getDefaultValue(), p->getNumSteps()) : 0),
              colour (litColour),
              style (activeStyle)
        {
        }

        ~ChoiceButton() override { stopTimer(); }

        // Each press is one whole gesture. Pressing the lit button writes the same value again.
        void mouseDown (const juce::MouseEvent&) override
        {
            if (param != nullptr)
                setChoiceIndex (*param, index);
        }

        void paint (juce::Graphics& g) override
        {
            if (param == nullptr)
                return;
            const float w = (float) getWidth(), h = (float) getHeight();
            const int current = currentIndex (*param);
            // style 1 ("underline") tints the face and adds a 3 px bar at the bottom. Style 2
            // ("glow") spills a halo 2 px past the bounds and adds a ring. Any other name gives
            // the tint and a ring.
            if (current == index)
            {
                if (style == 1)
                {
                    g.setColour (withAlpha (colour, 0x24));
                    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
                    g.setColour (juce::Colour (colour));
                    g.fillRect (2.0f, h - 3.0f, w - 4.0f, 3.0f);
                }
                else if (style == 2)
                {
                    g.setColour (withAlpha (colour, 0x4c));
                    g.fillRoundedRectangle (-2.0f, -2.0f, juce::jmax (0.0f, w + 4.0f), juce::jmax (0.0f, h + 4.0f), 6.0f);
                    g.setColour (withAlpha (colour, 0x66));
                    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
                    g.setColour (juce::Colour (colour));
                    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.8f);
                }
                else
                {
                    g.setColour (withAlpha (colour, 0x66));
                    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
                    g.setColour (withAlpha (colour, 0xf2));
                    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.8f);
                }
            }
            else if (index == defaultIndex)
            {
                // The picture shows the resting position lit: dim it while another is selected.
                g.setColour (juce::Colour (0x9917120e));
                g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
            }
        }

    private:
        // Repaints when the current index changes. Every button in a bank repaints when the
        // selection moves, because each polls the same parameter on its own.
        void timerCallback() override
        {
            if (param == nullptr)
                return;
            const int current = currentIndex (*param);
            if (current != lastIndex)
            {
                lastIndex = current;
                repaint();
            }
        }

        const int index, defaultIndex;
        // Starts at -1, which is no index, so the first tick repaints.
        int lastIndex = -1;
        const juce::uint32 colour;
        const int style;
    };

    //==============================================================================
    // A small display showing the current choice; a click steps to the next one.
    class SelectorChip final : public FaceplateControl
    {
    public:
        // The labels come from the layout's "positions", in order. Their count, not the
        // parameter's steps, sets how many places a click cycles through.
        SelectorChip (Param* p, const juce::String& id, juce::StringArray positionLabels)
            : FaceplateControl (p, "SelectorChip", id, juce::MouseCursor::PointingHandCursor, 50),
              labels (std::move (positionLabels))
        {
        }

        ~SelectorChip() override { stopTimer(); }

        // Fewer than 2 labels leaves nothing to step to. The press is then ignored, though the
        // chip still draws a single label.
        void mouseDown (const juce::MouseEvent&) override
        {
            if (param == nullptr || labels.size() < 2)
                return;
            // Steps modulo the label count. For example, with 3 labels and current 2 the next is
            // 0, which wraps back to the first position.
            setChoiceIndex (*param, (currentIndex (*param) + 1) % labels.size());
        }

        void paint (juce::Graphics& g) override
        {
            if (param == nullptr || labels.isEmpty())
                return;
            // Clamped so that a parameter with more steps than labels still shows the nearest
            // label instead of reading past the array.
            const int current = juce::jlimit (0, labels.size() - 1, currentIndex (*param));
            const auto r = getLocalBounds().toFloat();
            g.setColour (juce::Colour (0xff15110d));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (juce::Colour (0xfff2a83a));
            // The font is 56 % of the chip's height, with a floor of 8 so that a tiny chip stays
            // readable.
            g.setFont (juce::Font (juce::FontOptions (juce::jmax (8.0f, 0.56f * r.getHeight()), juce::Font::bold)));
            g.drawText (labels[current], r, juce::Justification::centred, false);
        }

    private:
        // The same polling as ChoiceButton: a repaint only when the index changes.
        void timerCallback() override
        {
            if (param == nullptr)
                return;
            const int current = currentIndex (*param);
            if (current != lastIndex)
            {
                lastIndex = current;
                repaint();
            }
        }

        const juce::StringArray labels;
        int lastIndex = -1;
    };

    //==============================================================================
    // A round lamp that is its own on/off switch.
    class LampSwitch final : public OnOffControl
    {
    public:
        // Shares OnOffControl's press-to-flip and its repaint-on-crossing. Only the painting
        // differs.
        LampSwitch (Param* p, const juce::String& id, juce::uint32 lampColour)
            : OnOffControl (p, "LampSwitch", id), colour (lampColour)
        {
        }

        void paint (juce::Graphics& g) override
        {
            if (param == nullptr)
                return;
            const float w = (float) getWidth(), h = (float) getHeight();
            // The lamp disc is inset 18 % of the width on every side. This leaves room for the
            // halo, which fills the whole bounds.
            const float inset = 0.18f * w;
            const juce::Rectangle<float> disc (inset, inset, juce::jmax (0.0f, w - 2.0f * inset), juce::jmax (0.0f, h - 2.0f * inset));
            // Lit is a halo, a solid disc and a white highlight. Dark is a translucent shadow over
            // the disc.
            if (param->getValue() >= 0.5f)
            {
                g.setColour (withAlpha (colour, 0x59));
                g.fillEllipse (getLocalBounds().toFloat());
                g.setColour (juce::Colour (colour));
                g.fillEllipse (disc);
                const float dw = disc.getWidth(), dh = disc.getHeight();
                g.setColour (juce::Colour (0x99ffffff));
                g.fillEllipse (inset + 0.34f * dw, inset + 0.34f * dw,
                               juce::jmax (0.0f, dw - 0.68f * dw), juce::jmax (0.0f, dh - 0.68f * dw));
            }
            else
            {
                g.setColour (juce::Colour (0x66000000));
                g.fillEllipse (disc);
            }
        }

    private:
        const juce::uint32 colour;
    };

    //==============================================================================
    juce::String parameterIdOf (const Param& p)
    {
        // Tried in turn: the hosted parameter's id, then the paramID of a parameter that carries
        // one. A parameter with neither gives an empty string, and findFaceplateParameter never
        // looks up an empty id.
        if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&p))
            return hosted->getParameterID();
        if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&p))
            return withId->paramID;
        return {};
    }

    // A missing coordinate counts as 0, so a layout entry without "w" or "h" gives an empty area.
    // resized() still shows it at least 6 px square.
    juce::Rectangle<float> rectOf (const juce::var& o)
    {
        return { (float) readFaceplateNumber (o, "x", 0.0), (float) readFaceplateNumber (o, "y", 0.0),
                 (float) readFaceplateNumber (o, "w", 0.0), (float) readFaceplateNumber (o, "h", 0.0) };
    }

    // Turns a centre and radius into the bounding square. For example, cx 100, cy 80, r 20 gives
    // {80, 60, 40, 40}.
    juce::Rectangle<float> circleOf (const juce::var& o)
    {
        const auto r = (float) readFaceplateNumber (o, "r", 0.0);
        const auto cx = (float) readFaceplateNumber (o, "cx", 0.0), cy = (float) readFaceplateNumber (o, "cy", 0.0);
        return { cx - r, cy - r, 2.0f * r, 2.0f * r };
    }

    //==============================================================================
    class RenderFaceplateEditor final : public juce::AudioProcessorEditor
    {
    public:
        // The layout is read only here. The controls keep their areas in layout units, and
        // resized() maps those to pixels each time.
        RenderFaceplateEditor (juce::AudioProcessor& instance, juce::Image picture, const juce::var& layout)
            : juce::AudioProcessorEditor (instance),
              image (std::move (picture))
        {
            setName ("RenderFaceplateEditor");
            setOpaque (true);
            cropHeight = readFaceplateNumber (layout, "cropHeight", 489.0);
            // The aspect is the layout's width over its crop height. For example, 1600 / 489 ≈
            // 3.27. A crop height that is missing, zero, negative or NaN gives an aspect of 3, and
            // the line after it sets the crop height to match.
            aspect = cropHeight > 0.0 ? layoutWidth / cropHeight : 3.0;
            if (! (cropHeight > 0.0))
                cropHeight = layoutWidth / aspect;

            // "knobs" as an object is a group with shared angles. "rotarySwitches" is passed to
            // both readers: as an object it is a group, as an array a plain list. Only the reader
            // that accepts its shape adds anything.
            addKnobGroup (instance, layout["knobs"]);
            addKnobGroup (instance, layout["rotarySwitches"]);
            addRotarySwitches (instance, layout["rotarySwitches"]);
            // A single "buttonBank" object and a "buttonBanks" array can both be present; every
            // bank found adds its buttons.
            addButtonBank (instance, layout["buttonBank"]);
            if (auto* banks = layout["buttonBanks"].getArray())
                for (auto& bank : *banks)
                    addButtonBank (instance, bank);
            if (auto* selectors = layout["selectors"].getArray())
                for (auto& selector : *selectors)
                    addSelector (instance, selector);
            addSwitches (instance, layout["switches"]);

            // Limits first, then the fixed aspect, then the size: a constrainer that already holds
            // the aspect would bend the opening size (760 x 120 would become 760 x 113).
            setResizable (true, true);
            // With the default aspect of about 3.27, the limits are 420 x 128 up to 1400 x 428.
            // The height floor of 90 only matters for plates flatter than about 4.7 : 1.
            setResizeLimits (420, juce::jmax (90, juce::roundToInt (420.0 / aspect)),
                             1400, juce::roundToInt (1400.0 / aspect));
            if (auto* c = getConstrainer())
                c->setFixedAspectRatio (aspect);
            // With the default aspect the editor opens at 760 x 232. A plate flatter than about
            // 6.3 : 1 opens at the 120 px height floor instead.
            setSize (760, juce::jmax (120, juce::roundToInt (760.0 / aspect)));
        }

        ~RenderFaceplateEditor() override
        {
            // The instance forgets its editor before the editor goes.
            processor.editorBeingDeleted (this);
            // Clearing the vector destroys each control, and with it its timer, while the editor
            // is still whole.
            controls.clear();   // each control stops its timer as it goes
        }

        void paint (juce::Graphics& g) override
        {
            // The backdrop is filled first, so the editor stays opaque as setOpaque promises, even
            // when the picture is missing or the editor has no size.
            g.fillAll (juce::Colour (0xff1a1613));
            if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
                return;

            // The picture is shown stretched to the whole editor; it is resampled once per size
            // (and display scale) with good quality, so that fine print survives the shrinking.
            const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            // Physical pixels, not logical ones. For example, 760 x 232 on a 2× display rescales
            // the picture to 1520 x 464, so it is drawn without a second scaling.
            const int pw = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale));
            const int ph = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));
            // The rescaled picture is kept in scaled until the pixel size changes, so repaints at
            // a fixed size do no resampling.
            if (! scaled.isValid() || scaled.getWidth() != pw || scaled.getHeight() != ph)
                scaled = image.rescaled (pw, ph, juce::Graphics::highResamplingQuality);
            g.drawImage (scaled, getLocalBounds().toFloat());
        }

        void resized() override
        {
            // The picture is stretched over the editor; the controls follow it. While the editor
            // keeps the picture's aspect one scale serves both axes; when its height is held away
            // from that aspect (the 120 px floor of the flattest plates), the vertical scale
            // follows the picture so the pointers stay on their knobs.
            const double sx = getWidth() / layoutWidth;
            // The height the editor would have if it held the picture's aspect at this width.
            const double fittedHeight = cropHeight * sx;
            // More than 1 px off means the height is being held away from the aspect. For example,
            // a crop height of 200 at width 760 gives a fitted height of 95, but the floor holds
            // it at 120, so sy = 0.6 while sx = 0.475.
            const double sy = std::abs (getHeight() - fittedHeight) > 1.0 ? getHeight() / cropHeight : sx;
            // Every control is re-placed from its layout-space area. No control is ever smaller
            // than 6 px in either direction, however far the editor shrinks.
            for (auto& [control, area] : controls)
                control->setBounds (juce::roundToInt (area.getX() * sx), juce::roundToInt (area.getY() * sy),
                                    juce::jmax (6, juce::roundToInt (area.getWidth() * sx)),
                                    juce::jmax (6, juce::roundToInt (area.getHeight() * sy)));
        }

        // The control is made visible before it is stored. Controls added later sit above earlier
        // ones, so switches and selectors overlap knobs rather than the reverse.
        void addControl (std::unique_ptr<juce::Component> control, juce::Rectangle<float> area)
        {
            addAndMakeVisible (*control);
            controls.emplace_back (std::move (control), area);
        }

        // The group's "a0" and "a1" (0 and 270 when missing) are the defaults for each item, and
        // an item can set its own. Items without an "id" that findFaceplateParameter can match are
        // skipped.
        void addKnobGroup (juce::AudioProcessor& instance, const juce::var& group)
        {
            if (! group.isObject())
                return;
            const auto a0 = (float) readFaceplateNumber (group, "a0", 0.0);
            const auto a1 = (float) readFaceplateNumber (group, "a1", 270.0);
            if (auto* items = group["items"].getArray())
                for (auto& item : *items)
                {
                    if (! item.isObject())
                        continue;
                    auto* p = findFaceplateParameter (instance, item["id"].toString());
                    if (p == nullptr)
                        continue;
                    addControl (std::make_unique<KnobControl> (p, parameterIdOf (*p),
                                                               (float) readFaceplateNumber (item, "a0", a0),
                                                               (float) readFaceplateNumber (item, "a1", a1)),
                                circleOf (item));
                }
        }

        // For an array of rotary switches each item carries its own angles, defaulting to 0 and
        // 270. This is the same pointer control a knob uses.
        void addRotarySwitches (juce::AudioProcessor& instance, const juce::var& switches)
        {
            if (auto* items = switches.getArray())
                for (auto& item : *items)
                {
                    if (! item.isObject())
                        continue;
                    auto* p = findFaceplateParameter (instance, item["id"].toString());
                    if (p == nullptr)
                        continue;
                    addControl (std::make_unique<KnobControl> (p, parameterIdOf (*p),
                                                               (float) readFaceplateNumber (item, "a0", 0.0),
                                                               (float) readFaceplateNumber (item, "a1", 270.0)),
                                circleOf (item));
                }
        }

        // One ChoiceButton per object in "buttons", all bound to the bank's parameter. A bank
        // without a matching parameter or without a buttons array adds nothing.
        void addButtonBank (juce::AudioProcessor& instance, const juce::var& bank)
        {
            if (! bank.isObject())
                return;
            auto* p = findFaceplateParameter (instance, bank["id"].toString());
            auto* buttons = bank["buttons"].getArray();
            if (p == nullptr || buttons == nullptr)
                return;
            // "onColor" is the default for every button, "hotColor" only for the last one, and a
            // missing hot colour falls back to the on colour.
            const auto on = readFaceplateColour (bank, "onColor", 0xfff2a83a);
            const auto hot = readFaceplateColour (bank, "hotColor", on);
            const auto styleName = bank["activeStyle"].toString();
            const int style = styleName == "underline" ? 1 : styleName == "glow" ? 2 : 0;
            // When the bank itself has "y", its y, w and h are shared, and each button gives only
            // its "x". Otherwise each button carries its own full rectangle.
            const bool shared = bank.hasProperty ("y");
            for (int n = 0; n < buttons->size(); ++n)
            {
                const auto& b = buttons->getReference (n);
                if (! b.isObject())
                    continue;
                // The choice index is the button's "i" when it has one, otherwise its position in
                // the array. This lets a bank list its buttons in a different order from the
                // parameter's choices.
                const int index = b.hasProperty ("i") ? (int) b["i"] : n;
                const auto area = shared ? rectOf (bank).withX ((float) readFaceplateNumber (b, "x", 0.0))
                                         : rectOf (b);
                addControl (std::make_unique<ChoiceButton> (p, parameterIdOf (*p), index,
                                                            n == buttons->size() - 1 ? hot : on, style),
                            area);
            }
        }

        void addSelector (juce::AudioProcessor& instance, const juce::var& selector)
        {
            if (! selector.isObject())
                return;
            auto* p = findFaceplateParameter (instance, selector["id"].toString());
            // A selector needs both a parameter and a "chip" object, which is the chip's
            // rectangle. Without either, nothing is added.
            if (p == nullptr || ! selector["chip"].isObject())
                return;
            juce::StringArray labels;
            if (auto* positions = selector["positions"].getArray())
                for (auto& label : *positions)
                    labels.add (label.toString());
            addControl (std::make_unique<SelectorChip> (p, parameterIdOf (*p), std::move (labels)),
                        rectOf (selector["chip"]));
        }

        // Each entry is a "lamp" (skipped), a "paddle" (needs a "rect"), or otherwise a lamp
        // switch placed by its circle.
        void addSwitches (juce::AudioProcessor& instance, const juce::var& switches)
        {
            auto* items = switches.getArray();
            if (items == nullptr)
                return;
            for (auto& s : *items)
            {
                if (! s.isObject())
                    continue;
                const auto type = s["type"].toString();
                if (type == "lamp")
                    continue;   // an indicator only
                auto* p = findFaceplateParameter (instance, s["id"].toString());
                if (type == "paddle")
                {
                    if (p != nullptr && s["rect"].isObject())
                    {
                        const bool withLamp = s["lamp"].isObject();
                        // With no lamp object the colour is never shown, so the fixed value only
                        // fills the argument.
                        const auto colour = withLamp ? readFaceplateColour (s["lamp"], "onColor", 0xffe8543c) : 0xffe8543cu;
                        addControl (std::make_unique<PaddleSwitch> (p, parameterIdOf (*p), withLamp, colour),
                                    rectOf (s["rect"]));
                    }
                    continue;
                }
                // The circle is read from the entry's "lamp" object when it has one, otherwise
                // from the entry itself.
                const auto& geometry = s["lamp"].isObject() ? s["lamp"] : s;
                const auto cx = (float) readFaceplateNumber (geometry, "cx", 0.0);
                const auto cy = (float) readFaceplateNumber (geometry, "cy", 0.0);
                // The radius is held at 6 or more, so a missing "r" still gives a clickable lamp.
                const auto r = juce::jmax (6.0f, (float) readFaceplateNumber (geometry, "r", 0.0));
                const auto colour = readFaceplateColour (geometry, "onColor", 0xffe8732a);
                // A lamp at (0, 0) is taken as having no position and is skipped. The area is a
                // square 2.8 r on a side around the centre: for example, r 10 at (100, 50) gives
                // {86, 36, 28, 28}.
                if (p != nullptr && (cx != 0.0f || cy != 0.0f))
                    addControl (std::make_unique<LampSwitch> (p, parameterIdOf (*p), colour),
                                { cx - 1.4f * r, cy - 1.4f * r, 2.8f * r, 2.8f * r });
            }
        }

    private:
        juce::Image image;
        double aspect = 3.0;
        // Each control with its area in layout units; the vector owns the controls.
        std::vector<std::pair<std::unique_ptr<juce::Component>, juce::Rectangle<float>>> controls;
        double cropHeight = 489.0;
        // The picture resampled to the current physical size, or invalid until the first paint.
        juce::Image scaled;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderFaceplateEditor)
    };

    //==============================================================================
    const juce::StringArray& faceplateKeys()
    {
        // The faceplate keys accepted by hasFaceplate, compared ignoring case. Each key also needs
        // an embedded "<key>_png" picture and an entry under "units" in the layout document.
        static const juce::StringArray keys { "orvostressor", "clasko", "zendra", "preamp", "spoolix",
                                              "dimension", "sibbit", "spring", "redolo", "tavik" };
        return keys;
    }

    const juce::var& controlsDocument()
    {
        // Parsed once per process, on first use, and shared by every editor. An absent or empty
        // resource leaves a void var, which getFaceplateLayout turns into no layout.
        static const juce::var document = []
        {
            int size = 0;
            const char* data = lookupEmbeddedResource ("controls_json", size);
            juce::var parsed;
            if (data != nullptr && size > 0)
                untrusted::parseJson (data, (size_t) size, parsed);
            return parsed;
        }();
        return document;
    }
}

//==============================================================================
juce::String faceplateKeyFor (const juce::String& unitKey)
{
    // Lower-case first, so "Gate", "GATE" and "gate" all go the same way. Keys that are not
    // renamed pass through unchanged.
    const auto key = unitKey.toLowerCase();
    if (key == "gate") return "klevor";
    if (key == "de-ess") return "sibbit";
    if (key == "springreverb") return "spring";
    return key;
}

juce::var getFaceplateLayout (const juce::String& unitKey)
{
    const auto& root = controlsDocument();
    // A document that failed to parse, or has no "units" object, gives a void var. Every builder
    // treats that as having no controls.
    if (! root.isObject() || ! root["units"].isObject())
        return {};
    const auto key = faceplateKeyFor (unitKey);
    if (key.isEmpty())
        return {};
    // The layout is looked up under the renamed key, so a unit key and its faceplate key need not
    // be spelled alike.
    return root["units"].getProperty (juce::Identifier (key), {});
}

// All three have to hold: the key is in the list, its picture is embedded, and its layout is an
// object. A failure of any one means no faceplate.
bool hasFaceplate (const juce::String& unitKey)
{
    const auto key = faceplateKeyFor (unitKey);
    if (! faceplateKeys().contains (key, true))
        return false;
    int size = 0;
    if (lookupEmbeddedResource ((key + "_png").toRawUTF8(), size) == nullptr)
        return false;
    return getFaceplateLayout (unitKey).isObject();
}

juce::AudioProcessorParameter* findFaceplateParameter (juce::AudioProcessor& instance, const juce::String& layoutId)
{
    // Matches parameter ids ignoring case. The first match in the instance's parameter order wins.
    auto find = [&instance] (const juce::String& id) -> Param*
    {
        for (auto* p : instance.getParameters())
            if (p != nullptr && parameterIdOf (*p).equalsIgnoreCase (id))
                return p;
        return nullptr;
    };

    // Surrounding spaces are ignored, and an empty id matches nothing. Parameters with no id
    // therefore stay out of reach.
    const auto id = layoutId.trim();
    if (id.isEmpty())
        return nullptr;
    if (auto* p = find (id))
        return p;

    // Tried only when the id itself matches nothing. The lookup is by the lower-cased id, so
    // "Thresh" finds a parameter named "threshold".
    static const std::map<juce::String, juce::String> aliases {
        { "oversampling", "os" }, { "autorelease", "auto" }, { "thresh", "threshold" }
    };
    if (auto alias = aliases.find (id.toLowerCase()); alias != aliases.end())
        return find (alias->second);
    return nullptr;
}

double readFaceplateNumber (const juce::var& object, const juce::Identifier& property, double defaultValue)
{
    // Only a property of a dynamic object is read. An array, a string, a void var or a missing
    // property gives the default. A present property is converted by var's own conversion to
    // double.
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (property))
        return (double) o->getProperty (property);
    return defaultValue;
}

juce::uint32 readFaceplateColour (const juce::var& object, const juce::Identifier& property, juce::uint32 defaultColour)
{
    // A leading "#" is ignored; a missing or empty value gives the default colour.
    const auto text = object.getProperty (property, {}).toString().removeCharacters ("#");
    if (text.isEmpty())
        return defaultColour;
    // "ff" is prefixed to make the colour opaque. For example, "#e8543c" gives 0xffe8543c.
    return (juce::uint32) ("ff" + text).getHexValue32();
}

std::unique_ptr<juce::AudioProcessorEditor> createFaceplateEditor (juce::AudioProcessor& instance,
                                                                   const juce::String& unitKey)
{
    // No faceplate means no editor. The caller gets null.
    if (! hasFaceplate (unitKey))
        return nullptr;

    const auto key = faceplateKeyFor (unitKey);
    int size = 0;
    const char* data = lookupEmbeddedResource ((key + "_png").toRawUTF8(), size);
    // Decoded once per process: the image cache keeps it under the address of the data.
    const auto image = data != nullptr && size >= 5 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    // A picture that fails to decode also gives no editor, rather than an editor that shows only
    // the dark backdrop.
    if (! image.isValid())
        return nullptr;
    return makeRenderFaceplateEditor (instance, image, getFaceplateLayout (unitKey));
}

// Builds the editor from whatever picture and layout it is given, with none of the checks
// createFaceplateEditor makes first.
std::unique_ptr<juce::AudioProcessorEditor> makeRenderFaceplateEditor (juce::AudioProcessor& instance, juce::Image picture,
                                                                       const juce::var& layout)
{
    return std::make_unique<RenderFaceplateEditor> (instance, std::move (picture), layout);
}
