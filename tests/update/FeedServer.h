#pragma once
// The update tests' real HTTP server: tests/update/feed_server.py started on 127.0.0.1 with a
// folder of files to serve, and its log of the requests it received.
#include <juce_core/juce_core.h>

#include "support/TestSupport.h"

namespace vzdtest
{
    class FeedServer
    {
    public:
        // Listens on host, an address of this machine's loopback interface (127.0.0.2 stands for
        // another host reached over plain http).
        explicit FeedServer (const juce::String& host = "127.0.0.1");
        ~FeedServer();

        bool isRunning() const { return port > 0; }

        // "http://HOST:PORT" + path.
        juce::String url (const juce::String& path) const;

        // Puts a file the server hands out under /files/NAME and the other variants.
        void addFile (const juce::String& name, const juce::String& text);

        // Every request so far: objects with "method", "path" and "headers" (lower-case names).
        juce::Array<juce::var> requests() const;

    private:
        TempDir work;
        juce::ChildProcess process;
        juce::String host;
        int port = 0;
    };

    // A port on 127.0.0.1 that nothing listens on (bound, then closed again).
    int unusedLoopbackPort();
}
