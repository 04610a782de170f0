// The store window: the store view in a window of its own. A unit added from it goes into the
// chain the VST BOX drawer shows; with the drawer closed (or closing) the drawer first opens on
// the master chain.
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/look/SmallWindow.h"
#include "host/ui/MarketplaceComponent.h"
#include "host/ui/VstBoxComponent.h"

#include <memory>

namespace
{
    // The close button and Escape run onClose (SmallWindow).
    class StoreWindow : public SmallWindow
    {
    public:
        StoreWindow() : SmallWindow ("ORVOTECH STORE", DeckPalette::ink, juce::DocumentWindow::closeButton) {}
    };
}

void DeckComponent::showStore()
{
    if (auto* existing = impl->storeWindow.get())
    {
        existing->toFront (true);
        return;
    }

    const juce::Component::SafePointer<DeckComponent> safe (this);

    auto store = std::make_unique<MarketplaceComponent> (settings, host, [safe] (const juce::PluginDescription& description)
    {
        if (safe == nullptr || safe->vstBox == nullptr)
            return;
        auto& deck = *safe;
        // A drawer sliding shut counts as closed: the unit would land out of sight.
        const bool closing = deck.impl->sliding && deck.impl->slideTo == 0;
        if (! deck.vstBoxOpen || closing)
            deck.impl->toggleVstBox (-1);
        if (safe != nullptr && safe->vstBox != nullptr)
            safe->vstBox->addPlugin (description);
    });
    store->setSize (900, 640);

    auto window = std::make_unique<StoreWindow>();
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (store.release(), true);
    window->setResizable (false, false);
    window->centreAroundComponent (this, window->getWidth(), window->getHeight());

    auto* shown = window.get();
    window->onClose = [safe, shown]
    {
        if (safe == nullptr || safe->impl->storeWindow.get() != shown)
            return;
        // Deleted from the message loop, not from inside its own close handler.
        std::shared_ptr<juce::DocumentWindow> closed (safe->impl->storeWindow.release());
        closed->setVisible (false);
        juce::MessageManager::callAsync ([closed]() mutable { closed.reset(); });
    };

    window->setVisible (true);
    window->toFront (true);
    impl->storeWindow = std::move (window);
}
