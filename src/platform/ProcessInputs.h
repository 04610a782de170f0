#pragma once
#include <string>

// What the program is started with comes as bytes: its arguments, its environment, its working
// folder. JUCE makes text of some of them by itself, without a check: every argument (the command
// line handed to the application, and the first argument as the executable's path), the
// variables TMPDIR and JUCE_FONT_PATH, and the working folder. juce::String's character functions
// write past the text they make of bytes that are not UTF-8, so before JUCE starts each of these
// that is not UTF-8 text is made safe:
// - an argument: each byte that starts no UTF-8 character becomes U+FFFD (argv is changed in
//   place, where the executable's path is also read from); the first argument becomes the
//   executable's own path when that is UTF-8 text;
// - TMPDIR and JUCE_FONT_PATH: removed (JUCE then uses /tmp, and its own font folders);
// - HOME: the user's home folder as the password database gives it, when that is UTF-8 text;
// - the working folder: the program works from "/" instead (it opens nothing by a relative path).
// False when there is no home folder the program could keep its files in (HOME and the password
// database's both not UTF-8 text); the reason is then in *problem.
namespace platform
{
    bool makeStartInputsText (int argc, char** argv, std::string* problem = nullptr);
}
