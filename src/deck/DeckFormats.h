#pragma once
// The deck's display texts for engine values and paths, and two small helpers its parts share.
#include <juce_gui_basics/juce_gui_basics.h>

// The font of the deck's small labels: no typeface name (the look-and-feel's applies), bold,
// extra kerning 0.12.
juce::Font deckLabelFont (float height);

// The time counter "MM:SS.t" (minutes not wrapped); rate <= 0 counts as 48000, negative
// positions as 0.
juce::String formatTapeTime (juce::int64 samples, double sampleRate);

// "512 samples (10.7 ms)".
juce::String formatLatency (int samples, double sampleRate);

// "INPUT: " + the engine's input label, then " · " + its latency text when that is not empty.
juce::String formatInputLabel (const juce::String& inputLabel, const juce::String& latencyText);

// The same from the engine itself (anything with getInputLabel() and getLatencyText()).
template <typename Engine>
juce::String formatInputLabel (const Engine& engine)
{
    return formatInputLabel (engine.getInputLabel(), engine.getLatencyText());
}

// "PAN C" near the centre, else "PAN L50" / "PAN R100".
juce::String formatPan (float pan);

// A path for showing (platform::shownName), under the user's home folder with the home part
// replaced by "~".
juce::String shortenHomePath (const juce::String& path);
// The same against a given home folder path (empty = unknown: the path comes back unchanged).
juce::String shortenHomePath (const juce::String& path, const juce::String& home);

// The message of a warning box, set so that the box breaks none of its lines itself (its
// balanced layout may narrow to half the width it starts from, and a path broken there reads
// as two names): paths under the home folder begin with "~", and a line longer than that
// narrowest width is wrapped at its spaces, or after a "/" inside a path; a name is cut only
// when it alone is wider. messageFont is the box's message font, screenWidth the width of the
// screen it opens on.
juce::String alertMessageText (const juce::String& message, const juce::String& title,
                               const juce::Font& messageFont, int screenWidth);
// The same against a given home folder path.
juce::String alertMessageText (const juce::String& message, const juce::String& title,
                               const juce::Font& messageFont, int screenWidth, const juce::String& home);

// Every button below the component (depth first) stops wanting the keyboard focus.
void clearButtonFocus (juce::Component&);

// Shows a file or folder in the file manager (platform::revealInFileManager). When nothing can
// show it, onFailure gets the line that says so (platform::openFailureText, naming the folder
// that was to open): at once when the handler could not be started, or later, on the message
// thread, when it ended having opened nothing (with the reason its exit status gives).
void revealOnDesktop (const juce::File& file, std::function<void (const juce::String& line)> onFailure);
