#pragma once
#include <juce_core/juce_core.h>

class TapeProject;
class TapeEngine;
class PluginChain;
struct TapeTrack;

// "project.json": the document of a saved tape, built from the project and its engine.
juce::var toProjectJson (const TapeProject& project);

// The document as "project.json" holds it: UTF-8, CR LF line ends.
juce::MemoryBlock projectJsonBytes (const juce::var& document);

// Writes the document beside its target through a temporary file; the folder's "project.json"
// is replaced whole or left as it was.
bool writeProjectJson (const juce::File& folder, const juce::var& document);

// Applies a parsed document to the project and its engine; false (nothing changed) when the
// root is not an object. Values are converted and clamped to their ranges.
bool applyProjectJson (TapeProject& project, const juce::var& root);
void applyTrackJson (TapeTrack& track, const juce::var& entry);

// Every chain text that applyProjectJson would read from the document (for an engine of
// trackCount tracks) is read here first: empty when all of them are readable XML or empty,
// else which chain is not and why. Opening checks this before anything changes.
juce::String findUnreadableChain (const juce::var& root, int trackCount);

// The tape minutes applyProjectJson gives the engine for the document (0: the longest tape), or
// current when the document gives none.
int tapeMinutesOf (const juce::var& root, int current);

// A chain as one line of XML text ("" for none), and back ("" or unreadable text clears it).
juce::String chainToText (const PluginChain* chain);
void setChainFromText (PluginChain* chain, const juce::String& text);

// The plug-ins the tape's chains keep but could not make when they were restored, in order
// (tracks, then the master), each as "NAME on track N (why)" or "NAME on the master (why)",
// in plain text.
juce::StringArray unloadedPlugins (const TapeEngine& engine);
