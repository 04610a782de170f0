/*
 * Runs the shared editor frame. The constructor installs the editor's own look-and-feel, adds the
 * panel and starts the refresh timer. setDesignSize fixes the size limits and the aspect ratio.
 * resized turns the window width into a scale factor, which is applied to the panel as a transform
 * while the panel itself keeps the design size.
 */
#include "units/rack/kit/VxEditorBase.h"

#include <cmath>

namespace vxui
{
    VxEditorBase::VxEditorBase (juce::AudioProcessor& processor, const juce::String& title,
                                const juce::String& eyebrow, const RackPalette& palette)
        : juce::AudioProcessorEditor (processor),
          panel (title, eyebrow, palette),
          tooltipWindow (this, 600)
    {
        // the tip is a rounded bubble: what lies behind its corners must show
        tooltipWindow.setOpaque (false);
        attachPanel();
    }

    VxEditorBase::~VxEditorBase()
    {
        stopTimer();
        // The look-and-feel is cleared only if it is still the member one, so the component does
        // not keep pointing at that member once it is destroyed.
        if (&getLookAndFeel() == &lookAndFeel)
            setLookAndFeel (nullptr);
    }

    void VxEditorBase::attachPanel()
    {
        if (&getLookAndFeel() != &lookAndFeel)
            setLookAndFeel (&lookAndFeel);
        setOpaque (true);
        addAndMakeVisible (panel);
        startTimer (refreshIntervalMs);
    }

    void VxEditorBase::setDesignSize (int w, int h)
    {
        designWidth = w;
        designHeight = h;
        setResizable (true, true);
        // Example: a 400 × 300 design gives limits from 400 × 300 up to 600 × 450.
        setResizeLimits ((int) std::round (minScale * (float) w), (int) std::round (minScale * (float) h),
                         (int) std::round (maxScale * (float) w), (int) std::round (maxScale * (float) h));
        if (auto* constrainer = getConstrainer())
            constrainer->setFixedAspectRatio (w > 0 && h > 0 ? (double) w / (double) h : 0.0);
        setSize (w, h);
    }

    void VxEditorBase::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff191613));
    }

    void VxEditorBase::resized()
    {
        if (designWidth <= 0 || designHeight <= 0)
            return;

        const float ratio = (float) getWidth() / (float) designWidth;
        // Example: a window 500 wide on a 400 design gives 1.25. The ratio is clamped to the range
        // minScale to maxScale.
        scale = minScale > ratio ? minScale : juce::jmin (maxScale, ratio);

        // The transform is cleared before setBounds so the bounds are taken in untransformed
        // coordinates; the new scale is applied afterwards.
        panel.setTransform ({});
        panel.setBounds (0, 0, designWidth, designHeight);
        panel.setTransform (juce::AffineTransform::scale (scale));
    }

    void VxEditorBase::timerCallback()
    {
        refresh();
    }
}
