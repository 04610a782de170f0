// The store view on the test display: the card grid at several widths, what each card offers,
// ADD on a card loading the real built-in unit into the chain a VST BOX panel shows, and a
// damaged catalogue giving an empty store with a line that says why.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/ui/MarketplaceComponent.h"
#include "host/ui/VstBoxComponent.h"
#include "support/SyntheticInput.h"
#include "support/TestSupport.h"

namespace
{
    const juce::Colour storeBackground { 0xff1a1816 };

    // The view on the desktop, so that clicks reach it through its peer.
    struct StoreWindow : juce::Component
    {
        explicit StoreWindow (juce::Component& c) : content (c)
        {
            addAndMakeVisible (content);
            setBounds (40, 40, content.getWidth(), content.getHeight());
            addToDesktop (0);
            setVisible (true);
        }
        ~StoreWindow() override { removeChildComponent (&content); }
        void resized() override { content.setBounds (getLocalBounds()); }
        juce::Component& content;
    };

    struct StoreView : ::testing::Test
    {
        OrvoLookAndFeel laf;
        Settings settings;
        PluginHost host;
        vzdtest::SyntheticInput input;
        std::vector<juce::PluginDescription> added;

        void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&laf); }

        // Other test programs share the display, and one of their windows may come over the
        // spot: a click that changed nothing is given again, with the window raised.
        bool clickUntil (juce::Component& top, juce::Component& c, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                top.toFront (false);
                vzdtest::deliverPostedMessages();
                input.click (c);
                if (done())
                    return true;
                vzdtest::deliverPostedMessages();
            }
            return false;
        }
        void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        std::unique_ptr<MarketplaceComponent> makeStore (const juce::String* text = nullptr)
        {
            auto record = [this] (const juce::PluginDescription& d) { added.push_back (d); };
            return text != nullptr ? std::make_unique<MarketplaceComponent> (settings, host, record, *text)
                                   : std::make_unique<MarketplaceComponent> (settings, host, record);
        }
    };

    juce::String catalogue (const char* rows) { return "{ \"units\": [" + juce::String (rows) + "] }"; }

    void savePicture (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    int countPixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() != colour.getARGB() ? 1 : 0;
        return n;
    }
}

TEST_F (StoreView, GridColumnsFollowTheWidth)
{
    auto store = makeStore();
    ASSERT_EQ (store->cards.size(), 15);
    EXPECT_EQ (store->getWidth(), 900);
    EXPECT_EQ (store->getHeight(), 640);
    ASSERT_EQ (store->viewport.getScrollBarThickness(), 8) << "the look-and-feel's default thickness";

    struct Case { int width, columns; };
    const Case cases[] = {
        { 900, 3 },    // 892 / 282
        { 560, 1 },    // 552 / 282
        { 580, 2 },    // 572 / 282
        { 1200, 4 },   // 1192 / 282
        { 1290, 4 },   // 1282 / 282
        { 290, 1 },    // 282 - 10 is not above 272: one column
        { 120, 1 },    // narrower than a card
    };
    for (const auto& c : cases)
    {
        store->setSize (c.width, 640);
        const int rows = (15 + c.columns - 1) / c.columns;
        EXPECT_EQ (store->viewport.getBounds(), juce::Rectangle<int> (0, 0, c.width, 640)) << c.width;
        EXPECT_EQ (store->grid.getWidth(), c.columns * 282 + 10) << c.width;
        EXPECT_EQ (store->grid.getHeight(), juce::jmax (640, rows * 228 + 10)) << c.width;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ (store->cards[i]->getBounds(),
                       juce::Rectangle<int> ((i % c.columns) * 282 + 10, (i / c.columns) * 228 + 10, 272, 218))
                << c.width << " card " << i;
        EXPECT_TRUE (store->viewport.isVerticalScrollBarShown()) << c.width;
        EXPECT_FALSE (store->viewport.isHorizontalScrollBarShown()) << c.width;
    }

    // At 900 wide: three columns, five rows, a grid 856 x 1150 at the left that scrolls.
    store->setSize (900, 640);
    EXPECT_EQ (store->grid.getBounds(), juce::Rectangle<int> (0, 0, 856, 1150));
    store->viewport.setViewPosition (0, 400);
    EXPECT_EQ (store->viewport.getViewPositionY(), 400);
    store->setSize (1000, 640);   // relaid out where it was scrolled to
    EXPECT_EQ (store->grid.getHeight(), 1150);
    EXPECT_EQ (store->viewport.getViewPositionY(), 400);

    // Fewer cards than fill the view: the grid is the view's height, and nothing scrolls.
    const auto two = catalogue (R"({ "id": "tavik", "tier": "free" }, { "id": "redolo", "tier": "free" })");
    auto small = makeStore (&two);
    ASSERT_EQ (small->cards.size(), 2);
    EXPECT_EQ (small->grid.getBounds(), juce::Rectangle<int> (0, 0, 856, 640));
    EXPECT_EQ (small->cards[1]->getBounds(), juce::Rectangle<int> (292, 10, 272, 218));
    EXPECT_FALSE (small->viewport.canScrollVertically());
}

TEST_F (StoreView, CardsOfferWhatTheirUnitAllows)
{
    const auto text = catalogue (R"(
        { "id": "klevor", "name": "Gate", "eyebrow": "Noise gate", "blurb": "Closes between the notes.", "tier": "free" },
        { "id": "sibbit", "name": "De-Ess", "eyebrow": "Sibilance", "blurb": "Soon.", "tier": "coming" },
        { "id": "zendra", "name": "ZENDRA", "eyebrow": "Limiter", "blurb": "Not sold here.", "tier": "beta" })");
    auto store = makeStore (&text);
    ASSERT_EQ (store->cards.size(), 3);

    savePicture (store->createComponentSnapshot ({ 0, 0, 856, 240 }, true, 1.0f), "store-card-states.png");

    struct Expect { const char* button; bool enabled; bool badge; };
    const Expect expected[] = { { "ADD TO VST BOX", true, false }, { "COMING SOON", false, true }, { "COMING SOON", false, false } };
    for (int i = 0; i < 3; ++i)
    {
        auto& card = *store->cards[i];
        EXPECT_EQ (card.unit.id, store->units[i].id);
        EXPECT_EQ (card.button.getButtonText(), expected[i].button) << i;
        EXPECT_EQ (card.button.isEnabled(), expected[i].enabled) << i;
        EXPECT_EQ (card.button.getBounds(), juce::Rectangle<int> (18, 174, 236, 26)) << i;

        // The badge sits in the top right of the faceplate well, which is otherwise empty there.
        const auto image = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (countPixelsOtherThan (image, { 174, 19, 78, 12 }, storeBackground) > 0, expected[i].badge) << i;
        // Name and blurb are drawn on the card face.
        EXPECT_GT (countPixelsOtherThan (image, { 18, 111, 236, 22 }, juce::Colour (0xff262220)), 0) << i;
        EXPECT_GT (countPixelsOtherThan (image, { 18, 133, 236, 40 }, juce::Colour (0xff262220)), 0) << i;
    }

    // A card squeezed below its rows keeps every size at or above zero.
    auto& card = *store->cards[0];
    card.setSize (30, 20);
    EXPECT_EQ (card.button.getBounds(), juce::Rectangle<int> (18, 18, 0, 0));
    card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
    card.setSize (272, 100);
    EXPECT_EQ (card.button.getBounds(), juce::Rectangle<int> (18, 56, 236, 26));
}

TEST_F (StoreView, AddOnACardLoadsThatUnitIntoTheChainShown)
{
    TapeEngine engine { &host };
    engine.setTrackCount (10);
    VstBoxComponent panel (engine, host, settings);
    panel.setTarget (2);

    auto store = std::make_unique<MarketplaceComponent> (settings, host, [&] (const juce::PluginDescription& d)
    {
        added.push_back (d);
        panel.addPlugin (d);
    });
    StoreWindow window (*store);
    vzdtest::deliverPostedMessages();
    auto& chain = *engine.tracks[2]->chain;

    // Every card hands over the description of its own unit; the units that exist load into
    // track 3's chain under their registry name.
    juce::StringArray loaded;
    for (auto* card : store->cards)
    {
        store->viewport.setViewPosition (0, card->getY() - 10);
        const auto before = (size_t) added.size();
        const int slots = chain.getNumSlots();
        ASSERT_TRUE (clickUntil (window, card->button, [&] { return added.size() == before + 1; })) << card->unit.id;
        const auto& d = added.back();
        const auto* entry = findBuiltinFxByUri (card->unit.uri);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (d.fileOrIdentifier, card->unit.uri);
        EXPECT_EQ (d.name, juce::String::fromUTF8 (entry->name));
        EXPECT_EQ (d.pluginFormatName, "Internal");

        if (chain.getNumSlots() == slots + 1)
        {
            loaded.add (d.name);
            ASSERT_NE (chain.getInstance (slots), nullptr);
            EXPECT_EQ (chain.slots[(size_t) slots]->description.fileOrIdentifier, card->unit.uri);
            EXPECT_EQ (chain.slots[(size_t) slots]->description.name, d.name);
            EXPECT_EQ (panel.statusLabel.getText(), "ADDED" + juce::String::fromUTF8 ("  \xc2\xb7  ") + d.name.toUpperCase());
        }
        else
        {
            EXPECT_EQ (chain.getNumSlots(), slots) << "a unit that cannot be made changes nothing";
        }
    }
    for (auto* name : { "ORVOSTRESSOR", "TAVIK", "VARLO Q", "REDOLO", "GORVEL TUBE", "BRISALO" })
        EXPECT_TRUE (loaded.contains (name)) << name;
    EXPECT_EQ (panel.rows.size(), chain.getNumSlots());
    EXPECT_EQ (engine.masterChain->getNumSlots(), 0);
    EXPECT_EQ (engine.tracks[0]->chain->getNumSlots(), 0);

    // The real unit runs in the chain.
    chain.prepare (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));
    chain.process (block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));

    // A card that cannot be added does nothing when pressed.
    const auto text = catalogue (R"({ "id": "tavik", "tier": "coming" })");
    MarketplaceComponent announced (settings, host, [&] (const juce::PluginDescription& d) { added.push_back (d); }, text);
    StoreWindow announcedWindow (announced);
    const auto count = added.size();
    input.click (announced.cards[0]->button);
    announced.cards[0]->button.triggerClick();
    EXPECT_TRUE (vzdtest::deliverPostedMessages());   // the click
    EXPECT_EQ (added.size(), count);

    // Without a callback a card does nothing.
    store->onAdd = nullptr;
    input.click (store->cards[0]->button);
    EXPECT_EQ (added.size(), count);

    chain.clear();
}

TEST_F (StoreView, DamagedCatalogueShowsAnEmptyStoreWithALine)
{
    struct Case { const char* text; const char* line; bool detail; };
    const Case cases[] = {
        { "{ \"units\": [ { \"id\": \"tavik\"", "The store catalogue could not be read.", true },
        { "[ 1, 2, 3 ]", "The store catalogue could not be read.", true },
        { "", "The store catalogue could not be read.", true },
        { "{ \"units\": [ { \"id\": \"nebula\" } ] }", "The store catalogue lists no units.", false },
    };
    for (const auto& c : cases)
    {
        const juce::String text (c.text);
        auto store = makeStore (&text);
        EXPECT_TRUE (store->cards.isEmpty()) << c.text;
        EXPECT_EQ (store->emptyText, c.line);
        EXPECT_EQ (store->emptyDetail.isNotEmpty(), c.detail) << store->emptyDetail;
        EXPECT_EQ (store->grid.getHeight(), 640);
        EXPECT_FALSE (store->viewport.canScrollVertically());

        // The line is drawn where the cards would be.
        const auto image = store->createComponentSnapshot (store->getLocalBounds(), true, 1.0f);
        if (&c == &cases[0])
            savePicture (image, "store-damaged-catalogue.png");
        EXPECT_GT (countPixelsOtherThan (image, { 40, 60, 820, 66 }, storeBackground), 0) << c.text;
        EXPECT_EQ (countPixelsOtherThan (image, { 0, 200, 900, 440 }, storeBackground), 0) << c.text;
    }

    // The embedded catalogue has no such line.
    auto store = makeStore();
    EXPECT_EQ (store->emptyText, "");
}
