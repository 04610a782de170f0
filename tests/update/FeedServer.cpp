/*
 * Runs tests/update/feed_server.py as a child process that serves a temporary "files" folder over
 * HTTP and appends each request it receives to requests.log as one JSON line. The constructor
 * starts it and waits for its port file, and port stays 0 if the start fails. url builds addresses
 * from host and port, addFile puts content in the served folder, and requests reads the log back.
 */
#include "update/FeedServer.h"

#include "app/services/UntrustedText.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vzdtest
{
    FeedServer::FeedServer (const juce::String& listenHost) : host (listenHost)
    {
        // A proxy set in the environment must not see requests meant for this machine.
        setenv ("no_proxy", "127.0.0.1,127.0.0.2,localhost", 1);
        setenv ("NO_PROXY", "127.0.0.1,127.0.0.2,localhost", 1);

        work.dir.getChildFile ("files").createDirectory();
        const auto portFile = work / "port";
        const auto script = juce::File (VAZIDODU_SOURCE_DIR).getChildFile ("tests/update/feed_server.py");

        juce::StringArray args { "python3", script.getFullPathName(),
                                 work.dir.getChildFile ("files").getFullPathName(),
                                 portFile.getFullPathName(), (work / "requests.log").getFullPathName(), host };
        if (! process.start (args, 0))
        {
            ADD_FAILURE() << "python3 could not be started for the feed server";
            return;
        }

        // The server writes its port once it listens (in one rename): waited for as long as the
        // interpreter runs, since on a loaded machine its start alone can take tens of seconds.
        if (runMessageLoopUntil ([&] { return portFile.existsAsFile() || ! process.isRunning(); }, 300000))
            port = portFile.loadFileAsString().trim().getIntValue();
        // Zero covers both a timeout and an early exit; the message tells them apart by whether
        // python3 still runs, and 300000 ms is the 5 minutes it names.
        if (port <= 0)
            ADD_FAILURE() << "the feed server did not start" << (process.isRunning() ? " within 5 minutes" : "; python3 ended: ")
                          << (process.isRunning() ? juce::String() : process.readAllProcessOutput());
    }

    FeedServer::~FeedServer()
    {
        if (process.isRunning())
            process.kill();
        // Waits up to 5 s so the server has ended before the work folder it serves from is
        // removed.
        process.waitForProcessToFinish (5000);
    }

    juce::String FeedServer::url (const juce::String& path) const
    {
        return "http://" + host + ":" + juce::String (port) + path;
    }

    void FeedServer::addFile (const juce::String& name, const juce::String& text)
    {
        // No byte-order mark and "\n" line endings, so the bytes served match the text given.
        work.dir.getChildFile ("files").getChildFile (name).replaceWithText (text, false, false, "\n");
    }

    juce::Array<juce::var> FeedServer::requests() const
    {
        juce::Array<juce::var> result;
        juce::StringArray lines;
        lines.addLines ((work / "requests.log").loadFileAsString());
        for (const auto& line : lines)
        {
            juce::var v;
            // Skips empty lines and any line parseJson reports an error for.
            if (line.isNotEmpty() && untrusted::parseJson (line, v).isEmpty())
                result.add (v);
        }
        return result;
    }

    int unusedLoopbackPort()
    {
        // Binding to port 0 lets the system pick a free port, and closing the listener leaves it
        // unused.
        juce::StreamingSocket probe;
        if (! probe.createListener (0, "127.0.0.1"))
            return 9;
        const auto port = probe.getBoundPort();
        probe.close();
        return port;
    }
}
