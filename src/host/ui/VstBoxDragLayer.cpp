// The overlay of a row drag in the VST BOX panel: the row's picture following the pointer, the
// gap where it lands, the label over the tab row, and the drop animation.
#include "host/ui/VstBoxDragLayer.h"

#include "deck/look/DeckDrawing.h"
#include "engine/TapeEngine.h"
#include "host/ui/VstBoxLook.h"
#include "host/ui/VstBoxSlotRow.h"

#include <cmath>

using namespace vstbox;

namespace
{
    // lo..hi, or hi when the range is empty.
    float clampTo (float lo, float hi, float v) { return lo > hi ? hi : juce::jlimit (lo, hi, v); }
    // Clamps an alpha or opacity into 0..1, since the values passed in are products of fades that
    // can leave that range.
    float unit (float v) { return juce::jlimit (0.0f, 1.0f, v); }

    // Moves each of x, y, width and height in a straight line from a to b: t = 0 gives a, t = 1
    // gives b. For example, x going from 10 to 50 at t = 0.5 gives 30.
    juce::Rectangle<float> blend (juce::Rectangle<float> a, juce::Rectangle<float> b, float t)
    {
        return { a.getX() + (b.getX() - a.getX()) * t, a.getY() + (b.getY() - a.getY()) * t,
                 a.getWidth() + (b.getWidth() - a.getWidth()) * t, a.getHeight() + (b.getHeight() - a.getHeight()) * t };
    }
}

// The layer lets every click through, so the row that started the drag keeps receiving the mouse
// events. It still takes keyboard focus so that Escape reaches keyPressed.
VstBoxComponent::DragLayer::DragLayer (VstBoxComponent& o) : owner (o)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
}

// Stops the 16 ms ticks so none arrives after the layer is gone.
VstBoxComponent::DragLayer::~DragLayer()
{
    stopTimer();
}

// Records the row's index as both the source and the current landing slot. It pictures the row,
// hides the real row so only the picture shows, and covers the whole panel on top of its children.
// A targetTab of -2 means no tab is the target.
void VstBoxComponent::DragLayer::begin (SlotRow& row, juce::Point<int> pointerInPanel)
{
    source = dropIndex = row.index;
    targetTab = -2;
    hoveredTab = -1;
    name = row.nameLabel.getText();
    rowWidth = row.getWidth();
    rowHeight = row.getHeight();
    // grab is the pointer's offset inside the row, and the picture is drawn at pointer - grab so
    // the row keeps its place under the pointer. For example, a row at (20,100) in the panel with
    // the pointer at (50,120) gives grab (30,20).
    grab = pointerInPanel - owner.getLocalPoint (&row, juce::Point<int>());
    pointer = pointerInPanel;
    lift = 0.0f;
    aboveList = false;

    // The snapshot is taken at the row's display scale so the picture stays sharp on high-density
    // screens.
    snapshot = row.createComponentSnapshot (row.getLocalBounds(), true,
                                            juce::Component::getApproximateScaleFactorForComponent (&row));

    row.setVisible (false);
    // The focus is noted before grabKeyboardFocus below takes it, so finish can hand it back.
    previousFocus = juce::Component::getCurrentlyFocusedComponent();

    setBounds (owner.getLocalBounds());
    owner.addChildComponent (this);
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();

    dragging = true;
    dropping = false;
    onDropDone = nullptr;
    // Ticks of about 60 a second drive the lift, the label fade and the edge scrolling.
    startTimer (16);
    updateHover();
    repaint();
}

// Recomputes three things from pointer: the tab under it, whether that tab can take the plug-in,
// and the list slot where the row would land. When the slot changes, it slides the other rows to
// open a gap there.
void VstBoxComponent::DragLayer::updateHover()
{
    targetTab = -2;
    hoveredTab = -1;

    for (int i = 0; i < owner.tabs.size(); ++i)
    {
        auto* tab = owner.tabs[i];
        if (! tab->isVisible())
            continue;
        const auto b = tab->getBounds();
        // Each tab's hit zone is widened by 2 px on each side and 6 px above and below its bounds.
        const juce::Rectangle<int> zone (b.getX() - 2, b.getY() - 6, juce::jmax (0, b.getWidth() + 4), juce::jmax (0, b.getHeight() + 12));
        if (! zone.contains (pointer))
            continue;

        hoveredTab = i;
        const int chain = tab->track;
        // A hovered tab becomes the target only if it is not the chain already shown, and it is
        // either the master (-1) or a track that exists. Otherwise it stays hovered but refused,
        // and paint outlines it in the muted colour.
        if (chain != owner.target && (chain < 0 || chain < (int) owner.engine.tracks.size()))
            targetTab = chain;
        break;
    }

    // Over the header or the tab row the label is shown, and the landing slot falls back to the
    // source, so the list keeps its order.
    aboveList = pointer.y < owner.viewport.getY();

    const int previousDrop = dropIndex;
    dropIndex = source;
    const int n = owner.rows.size();
    if (! aboveList && n >= 2)
    {
        // cy is the centre of the ghost: its top, pointer.y - grab.y, plus half a row. Mapping cy
        // into the list adds the scroll offset. For example, 150 px into the list / 62 gives slot
        // 2. The result is clamped to 0..n-1.
        const float cy = (float) rowHeight / 2.0f + (float) (pointer.y - grab.y);
        const float inList = owner.list.getLocalPoint (&owner, juce::Point<float> (0.0f, cy)).y;
        dropIndex = juce::jlimit (0, n - 1, (int) std::floor (inList / (float) rowPitch));
    }

    // The rows are moved only when the slot changes, so each pointer move does not restart the 140
    // ms slides.
    if (dropIndex != previousDrop)
    {
        auto& animator = juce::Desktop::getInstance().getAnimator();
        for (int i = 0; i < n; ++i)
        {
            if (i == source)
                continue;
            // When moving up (dropIndex < source), the rows dropIndex..source-1 slide down one
            // pitch. When moving down, source+1..dropIndex slide up one pitch. For example, source
            // 1 and slot 3 put rows 2 and 3 at y 62 and 124. Every other row goes back to i *
            // rowPitch, which undoes an earlier shift.
            int ty = i * rowPitch;
            if (dropIndex <= i && i < source)
                ty = (i + 1) * rowPitch;
            else if (source < i && i <= dropIndex)
                ty = (i - 1) * rowPitch;
            auto* row = owner.rows[i];
            animator.animateComponent (row, { 0, ty, row->getWidth(), row->getHeight() }, 1.0f, 140, false, 1.0, 1.0);
        }
    }
}

// Scrolls the list while the pointer is within 32 px of the viewport's top or bottom edge, and
// returns whether it scrolled. Speed grows linearly up to 14 px a tick, and stops more than 8 px
// outside the viewport. For example, y = top + 16 gives (32 - 16) / 32 * 14, a step of -7.
bool VstBoxComponent::DragLayer::autoScroll()
{
    auto& viewport = owner.viewport;
    // A maxScroll of zero or less means every row already fits, so there is nothing to scroll.
    const int maxScroll = owner.list.getHeight() - viewport.getViewHeight();
    if (maxScroll <= 0)
        return false;

    const int vt = viewport.getY(), vb = viewport.getBottom(), y = pointer.y;
    if (y < vt - 8 || y > vb + 8)
        return false;

    int step = 0;
    if (y < vt + 32)
        step = -juce::roundToInt (juce::jlimit (0.0f, 1.0f, (float) (vt + 32 - y) / 32.0f) * 14.0f);
    else if (y > vb - 32)
        step = juce::roundToInt (juce::jlimit (0.0f, 1.0f, (float) (y - vb + 32) / 32.0f) * 14.0f);
    if (step == 0)
        return false;

    const auto position = viewport.getViewPosition();
    const int newY = juce::jlimit (0, maxScroll, position.y + step);
    if (newY == position.y)
        return false;

    viewport.setViewPosition (position.x, newY);
    // The list moved under a pointer that stayed still, so the landing slot must be found again.
    updateHover();
    return true;
}

void VstBoxComponent::DragLayer::timerCallback()
{
    // During the drop, d is the fraction of the 130 ms elapsed. dropProgress eases out as 1 - (1 -
    // d)^3, so d = 0.5 gives 0.875. lift falls linearly to zero over the same time.
    if (dropping)
    {
        const float d = (float) ((nowMs() - dropStart) / 130.0);
        dropProgress = 1.0f - std::pow (1.0f - juce::jlimit (0.0f, 1.0f, d), 3.0f);
        labelVisibility += ((targetTab == -2 ? 0.0f : 1.0f) - labelVisibility) * 0.35f;
        lift = juce::jmax (0.0f, 1.0f - d);
        repaint();
        if (d >= 1.0f)
        {
            dropping = false;
            // The action is taken out and the member is cleared before finish runs, so the action
            // runs once, after the overlay has left the panel.
            auto action = std::move (onDropDone);
            onDropDone = nullptr;
            finish();
            if (action)
                action();
        }
        return;
    }

    if (dragging)
    {
        bool changed = false;
        if (lift < 1.0f)
        {
            // lift climbs 0.14 a tick, reaching 1 after 8 ticks, about 128 ms.
            lift = juce::jmin (1.0f, lift + 0.14f);
            changed = true;
        }
        const float wanted = aboveList ? 1.0f : 0.0f;
        if (std::abs (wanted - labelVisibility) > 0.002f)
        {
            // The label closes 30% of the remaining gap each tick and snaps once it is within
            // 0.01. Gaps under 0.002 count as settled, so repainting stops.
            labelVisibility += (wanted - labelVisibility) * 0.3f;
            if (std::abs (wanted - labelVisibility) < 0.01f)
                labelVisibility = wanted;
            changed = true;
        }
        // autoScroll is called first, so it runs on every tick even when something else already
        // changed.
        if (autoScroll() || changed)
            repaint();
        return;
    }

    // With neither a drag nor a drop under way, nothing is left to animate.
    stopTimer();
}

// Without a running drag, the action runs at once. Otherwise the current ghost and label
// rectangles become the start of the drop. The end is the hovered tab's bounds when that tab is a
// valid target, or else the landing slot. The timer then plays the drop and calls the action at
// its end.
void VstBoxComponent::DragLayer::startDrop (std::function<void()> action)
{
    if (! dragging)
    {
        if (action)
            action();
        return;
    }

    dragging = false;
    dropping = true;

    // e scales the ghost from 1 to 1.02 with lift, around its centre. For example, a 400 px row
    // grows to 408 px and shifts 4 px left.
    const float e = 1.0f + lift * (1.02f - 1.0f);
    const float w = (float) rowWidth, h = (float) rowHeight;
    ghostStart = { (float) (pointer.x - grab.x) + (w - w * e) / 2.0f, (float) (pointer.y - grab.y) + (h - h * e) / 2.0f, w * e, h * e };
    labelStart = labelRect();
    destination = (targetTab != -2 && juce::isPositiveAndBelow (hoveredTab, owner.tabs.size()))
                      ? owner.tabs[hoveredTab]->getBounds().toFloat()
                      : slotRect();
    dropStart = nowMs();
    dropProgress = 0.0f;
    onDropDone = std::move (action);
    repaint();
}

// Gives focus back only if the layer still holds it: to the earlier component if that is still
// showing, otherwise away. It then detaches from the panel; the layer object itself stays with its
// owner.
void VstBoxComponent::DragLayer::finish()
{
    stopTimer();
    if (hasKeyboardFocus (false))
    {
        if (auto* previous = previousFocus.get(); previous != nullptr && previous->isShowing())
            previous->grabKeyboardFocus();
        else
            giveAwayKeyboardFocus();
    }
    previousFocus = nullptr;
    setVisible (false);
    owner.removeChildComponent (this);
}

bool VstBoxComponent::DragLayer::keyPressed (const juce::KeyPress& key)
{
    // Escape cancels only while dragging; during the drop animation keys pass on.
    if (dragging && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        owner.cancelDrag();
        return true;
    }
    return false;
}

// The top of the landing slot in the list, mapped into panel coordinates, so it already includes
// the scroll offset.
juce::Rectangle<float> VstBoxComponent::DragLayer::slotRect() const
{
    const auto topLeft = owner.getLocalPoint (&owner.list, juce::Point<float> (0.0f, (float) (dropIndex * rowPitch)));
    return { topLeft.x, topLeft.y, (float) rowWidth, (float) rowHeight };
}

juce::String VstBoxComponent::DragLayer::labelText() const
{
    return targetTab != -2 ? name + arrow + tabLabel (targetTab) : name;
}

// The label is the text's width plus 36 px, kept within 120..420. It is centred on the pointer, 35
// px above it, and held 6 px inside the layer. For example, W 300, lw 200 and pointer x 20 want x
// -80, which is clamped to 6; the largest x is 94.
juce::Rectangle<float> VstBoxComponent::DragLayer::labelRect() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float lw = juce::jlimit (120.0f, 420.0f, juce::GlyphArrangement::getStringWidth (makeFont (11.0f, 0.12f), labelText()) + 36.0f);
    const float x = clampTo (6.0f, juce::jmax (0.0f, W - 12.0f - lw) + 6.0f, (float) pointer.x - lw / 2.0f);
    const float y = clampTo (6.0f, juce::jmax (0.0f, H - 12.0f - 30.0f) + 6.0f, (float) pointer.y - 35.0f);
    return { x, y, juce::jmin (juce::jmax (0.0f, W - 12.0f), lw), juce::jmin (juce::jmax (0.0f, H - 12.0f), 30.0f) };
}

void VstBoxComponent::DragLayer::paint (juce::Graphics& g)
{
    if (! dragging && ! dropping)
        return;

    // t fades the ghost and the gap out as the label fades in, so over the tab row the row turns
    // into its label.
    const float t = 1.0f - labelVisibility;
    const float e = 1.0f + lift * (1.02f - 1.0f);
    const float w = (float) rowWidth, h = (float) rowHeight;

    juce::Rectangle<float> ghost, label;
    if (dragging)
    {
        ghost = { (float) (pointer.x - grab.x) + (w - w * e) / 2.0f, (float) (pointer.y - grab.y) + (h - h * e) / 2.0f, w * e, h * e };
        label = labelRect();
    }
    else
    {
        ghost = blend (ghostStart, destination, dropProgress);
        label = blend (labelStart, destination, dropProgress);
    }

    if (t > 0.02f)
    {
        // The dashed gap needs at least two rows. During a drop it is drawn only when landing in
        // the list, and it is clipped to the viewport so it never covers the header.
        if (owner.rows.size() >= 2 && (! dropping || targetTab == -2))
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (owner.viewport.getBounds());
            auto slot = slotRect();
            slot = { slot.getX() + 1.0f, slot.getY() + 1.0f, juce::jmax (0.0f, slot.getWidth() - 2.0f), juce::jmax (0.0f, slot.getHeight() - 2.0f) };
            g.setColour (DeckPalette::accent.withAlpha (unit (t * 0.07f)));
            g.fillRoundedRectangle (slot, 12.0f);

            juce::Path outline, dashed;
            outline.addRoundedRectangle (slot, 12.0f);
            const float dashes[] = { 6.0f, 4.0f };
            juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (DeckPalette::accent.withAlpha (unit (t * 0.75f * (dropping ? 1.0f - dropProgress : 1.0f))));
            g.fillPath (dashed);
        }

        // Without a valid snapshot no ghost, shadow or outline is drawn.
        if (snapshot.isValid())
        {
            drawSoftShadow (g, ghost, 12.0f, lift * 0.5f * t, 16.0f, 9.0f);
            {
                juce::Graphics::ScopedSaveState save (g);
                g.setOpacity (unit (t));
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (snapshot, ghost, juce::RectanglePlacement::stretchToFit);
            }
            g.setColour (DeckPalette::accent.withAlpha (unit (lift * 0.85f * t)));
            g.drawRoundedRectangle (ghost.reduced (0.75f), 12.0f, 1.5f);
        }
    }

    // The hovered tab gets an accent fill and border when it can take the plug-in. A refused tab
    // gets a muted outline, and only while dragging.
    if (juce::isPositiveAndBelow (hoveredTab, owner.tabs.size()) && (dragging || targetTab != -2))
    {
        const auto b = owner.tabs[hoveredTab]->getBounds().toFloat().expanded (3.0f);
        if (targetTab != -2)
        {
            g.setColour (DeckPalette::accent.withAlpha ((juce::uint8) 64));
            g.fillRoundedRectangle (b.expanded (3.0f), 10.0f);
            g.setColour (DeckPalette::accent);
            g.drawRoundedRectangle (b, 8.0f, 2.0f);
        }
        else
        {
            g.setColour (DeckPalette::muted);
            g.drawRoundedRectangle (b, 8.0f, 1.5f);
        }
    }

    if (labelVisibility > 0.02f)
    {
        // While flying into the tab, the label dims to 30% of its strength by the end of the drop.
        const float v = labelVisibility * (dropping ? 1.0f - 0.7f * dropProgress : 1.0f);
        const float corner = label.getHeight() / 2.0f;
        const bool toTab = targetTab != -2;
        drawSoftShadow (g, label, corner, v * 0.45f, 12.0f, 6.0f);
        g.setColour ((toTab ? DeckPalette::accent : DeckPalette::outline).withAlpha (unit (v)));
        g.fillRoundedRectangle (label, corner);
        g.setColour (juce::Colours::white.withAlpha (unit (v * 0.18f)));
        g.drawRoundedRectangle (label.reduced (0.75f), corner, 1.0f);
        g.setFont (makeFont (11.0f, 0.12f));
        g.setColour ((toTab ? juce::Colours::white : DeckPalette::text).withAlpha (unit (v)));
        g.drawText (repairUtf8Text (labelText()),
                    juce::Rectangle<int> (juce::roundToInt (label.getX() + 14.0f), juce::roundToInt (label.getY()),
                                          juce::roundToInt (juce::jmax (label.getWidth() - 28.0f, 0.0f)), juce::roundToInt (label.getHeight())),
                    juce::Justification::centred, false);
    }
}
