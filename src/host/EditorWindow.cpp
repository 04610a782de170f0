// The window that shows a chain slot's plug-in editor, and the chain's call that opens it.
#include "host/PluginChain.h"

#include "app/services/UntrustedText.h"

#include "deck/look/DeckPalette.h"
#include "deck/look/SmallWindow.h"

#include <functional>

namespace
{
    // The close button and Escape (SmallWindow) tell the chain, which deletes the window.
    class EditorWindow final : public SmallWindow
    {
    public:
        // Keeps the window's size within the editor's own limits, plus the title bar and frame.
        class DecoratorConstrainer final : public juce::BorderedComponentBoundsConstrainer
        {
        public:
            explicit DecoratorConstrainer (EditorWindow& w) : window (w) {}
            ~DecoratorConstrainer() override = default;

            juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override
            {
                if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window.getContentComponent()))
                    return editor->getConstrainer();
                return nullptr;
            }

            juce::BorderSize<int> getAdditionalBorder() const override
            {
               #if JUCE_LINUX || JUCE_BSD
                // Here the window's bounds are its area inside the window manager's frame (the
                // limits the window manager is given are that area's): only the border around the
                // content counts.
                return window.getContentComponentBorder();
               #else
                juce::BorderSize<int> frame;
                if (auto* peer = window.getPeer())
                    if (const auto size = peer->getFrameSizeIfPresent())
                        frame = *size;
                return frame.addedTo (window.getContentComponentBorder());
               #endif
            }

        private:
            EditorWindow& window;
        };

        EditorWindow (const juce::String& title, juce::AudioProcessor& processor, int slotIndex)
            : SmallWindow (title, DeckPalette::body, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setSize (420, 320);

            std::unique_ptr<juce::AudioProcessorEditor> editor;
            if (processor.hasEditor())
            {
                // The processor keeps track of its active editor; the window takes it over.
                editor.reset (processor.createEditorIfNeeded());
            }
            if (editor == nullptr)
            {
                auto generic = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
                generic->setResizeLimits (300, 200, 1200, 10000);
                generic->setSize (460, 420);
                editor = std::move (generic);
            }

            const bool resizable = editor->isResizable();
            setContentOwned (editor.release(), true);
            setResizable (resizable, false);
            setConstrainer (&constrainer);

            juce::Rectangle<int> area (0, 0, 1440, 900);
            if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                area = display->userArea;

            const int offset = (slotIndex % 8) * 28;
            const int w = getWidth(), h = getHeight();
            const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - w),
                                        area.getX() + area.getWidth() / 2 + offset - w / 2);
            const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - h),
                                        area.getY() + area.getHeight() / 2 + offset - h / 2);
            setTopLeftPosition (x, y);

            setVisible (true);
            toFront (true);
        }

        ~EditorWindow() override
        {
            // The editor goes first, while the processor and this window are intact.
            clearContentComponent();
            setConstrainer (nullptr);
        }

        void closeButtonPressed() override
        {
            if (onClose)
                onClose (*this);
        }

        // Escape that reaches the window closes it without being offered to the editor first:
        // JUCE's frame around a VST3 plug-in's own view answers every key as used and passes none
        // on (the plug-in reads the keys typed into its view from the display itself), so the
        // offer would swallow it. An editor of ours has no use for it either.
        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key.isKeyCode (juce::KeyPress::escapeKey))
            {
                closeButtonPressed();
                return true;
            }
            return SmallWindow::keyPressed (key);
        }

        float getDesktopScaleFactor() const override { return 1.0f; }

        std::function<void (EditorWindow&)> onClose;   // in place of the plain one: the chain is told which window

    private:
        DecoratorConstrainer constrainer { *this };

        JUCE_DECLARE_NON_COPYABLE (EditorWindow)
    };
}

void PluginChain::openEditor (int index)
{
    if (index < 0 || index >= (int) slots.size())
        return;

    auto& slot = *slots[(size_t) index];
    if (slot.instance == nullptr)
        return;

    if (auto* existing = slot.editor.get())
    {
        if (existing->isMinimised())
            existing->setMinimised (false);
        existing->setVisible (true);
        existing->toFront (true);
        return;
    }

    // The name and maker may come back from stored bytes of any kind: the title is plain text.
    auto title = untrusted::plainText (getSlotName (index));
    const auto maker = untrusted::plainText (slot.description.manufacturerName);
    if (maker.isNotEmpty())
        title << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) << maker;
    title << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 VST BOX"));

    auto window = std::make_unique<EditorWindow> (title, *slot.instance, index);
    window->onClose = [this] (EditorWindow& w) { onEditorClosed (w); };
    slot.editor = std::move (window);
}
