#include "deck/DeckDrawing.h"
#include "deck/DeckParts.h"

DeckComponent::MasterColumn::MasterColumn (DeckComponent* o) : owner (o) {}
DeckComponent::MasterColumn::~MasterColumn() = default;

void DeckComponent::MasterColumn::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), DeckPalette::well, 10.0f, false);
}

DeckComponent::TrackingView::TrackingView (DeckComponent* o) : owner (o) {}
DeckComponent::TrackingView::~TrackingView() = default;

void DeckComponent::TrackingView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true);
}
