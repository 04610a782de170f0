#pragma once

// The program's only waits that keep the message loop running (the plug-in creation wait and the
// stem split) and the tests' pumping go through here. JUCE offers no bounded dispatch loop once
// its modal loops are switched off, which we do so that no nested modal loop can return unseen.
namespace platform
{
    // What a wait does with an exception that a message handler it dispatched lets escape.
    enum class OnHandlerException
    {
        keepRunning,   // dropped; the wait goes on
        rethrow        // the wait ends at once and the exception reaches its caller
    };

    // Dispatches messages on the message thread for up to ms milliseconds (returning as soon as
    // the time is up, sleeping a millisecond whenever nothing is pending). False once the
    // application has been asked to quit.
    bool runMessageLoopFor (int ms, OnHandlerException onException = OnHandlerException::keepRunning);
}
