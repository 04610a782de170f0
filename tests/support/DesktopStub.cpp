/*
 * Puts an executable shell script named xdg-open in a folder of its own and places that folder
 * first on PATH, so any program run that runs xdg-open by name runs this script. Each run appends
 * one record to "calls.log": its arguments, the files on descriptors 0 to 2, its pid, its parent,
 * its session, whether descriptor 57 is open, and its ignored-signal mask. calls() parses those
 * records. The wait helpers poll them, and release() ends runs that are held. The destructor puts
 * PATH back and deletes the folder.
 */
#include "support/DesktopStub.h"

#include "platform/FolderListing.h"
#include "support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vzdtest
{
    // exitStatus is the status every run of the script exits with. When held is true, each run
    // waits after logging until release() is called or the folder is deleted.
    DesktopStub::DesktopStub (int exitStatus, bool held)
    {
        // A folder of this process's own: where two test processes side by side shared one,
        // one's handlers logged into the other's calls and one's clean-up deleted the other's
        // stand-in.
        dir = newTemporaryFolder ("vzd-desktop-");
        folder().createDirectory();
        log = dir.getChildFile ("calls.log");

        const auto script = folder().getChildFile ("xdg-open");
        // The script is written without a Unicode header and with "\n" line endings, so sh reads
        // it as written. The log and release paths are embedded in single quotes.
        script.replaceWithText ("#!/bin/sh\n"
                                "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                "leak=no; [ -e /proc/$$/fd/57 ] && leak=yes\n"
                                // the signals it ignores, as the hexadecimal mask the system shows
                                "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                                // the session: the fourth field after the name in /proc/PID/stat
                                "sid=$(sed 's/^.*) //' /proc/$$/stat | cut -d' ' -f4)\n"
                                // The whole record goes out in one write, so that handlers
                                // started together never mix their lines.
                                "rec=$(\n"
                                "  printf 'call\\n'\n"
                                "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                "  printf 'stdin=%s\\nstdout=%s\\nstderr=%s\\npid=%s\\nparent=%s\\nsession=%s\\nleak=%s\\nignored=%s\\nend\\n' \"$in\" \"$out\" \"$err\" \"$$\" \"$PPID\" \"$sid\" \"$leak\" \"$ign\"\n"
                                ")\n"
                                "printf '%s\\n' \"$rec\" >> '" + log.getFullPathName() + "'\n"
                                // held: until released, or until the stub's folder is gone
                                + (held ? "while [ ! -e '" + dir.getChildFile ("release").getFullPathName() + "' ] && [ -d '"
                                              + dir.getFullPathName() + "' ]; do sleep 0.05; done\n"
                                        : juce::String())
                                + "exit " + juce::String (exitStatus) + "\n",
                                false, false, "\n");
        // Without execute permission the PATH lookup would skip the script.
        script.setExecutePermission (true);

        // PATH being unset is remembered apart from PATH being empty, so the destructor can
        // restore exactly what was there.
        if (const char* path = std::getenv ("PATH"))
        {
            hadPath = true;
            previousPath = path;
        }
        // Placing the folder first makes this script win over any other xdg-open on PATH. With no
        // previous PATH, the folder is the only entry.
        const auto newPath = folder().getFullPathName() + (hadPath ? ":" + previousPath : juce::String());
        ::setenv ("PATH", newPath.toRawUTF8(), 1);
    }

    DesktopStub::~DesktopStub()
    {
        if (hadPath)
            ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        else
            ::unsetenv ("PATH");
        // Removing the folder also ends held runs, since their loop stops once the folder is gone.
        platform::deleteRecursively (dir);
    }

    std::vector<DesktopStub::Call> DesktopStub::calls() const
    {
        std::vector<Call> result;
        Call current;
        bool open = false;
        // read as bytes: an argument may be a path that is not UTF-8 (it comes back in the
        // program's text form of such names)
        juce::MemoryBlock bytes;
        log.loadFileAsData (bytes);
        juce::StringArray lines;
        const auto* data = static_cast<const char*> (bytes.getData());
        // Running i up to the size keeps a last line that has no trailing newline. A trailing
        // newline only adds an empty line, which is ignored.
        for (size_t start = 0, i = 0; i <= bytes.getSize(); ++i)
            if (i == bytes.getSize() || data[i] == '\n')
            {
                lines.add (platform::nameFromBytes (data + start, i - start));
                start = i + 1;
            }

        for (const auto& line : lines)
        {
            // Only the first '=' splits the line, so an argument that itself contains '=' comes
            // back whole.
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);
            // A "call" line starts a record and lines outside a record are skipped. A record is
            // only returned once its "end" line has been read.
            if (line == "call")
            {
                current = {};
                open = true;
            }
            else if (! open)
                continue;
            else if (line.startsWith ("arg="))
                current.args.add (value);
            else if (line.startsWith ("stdin="))
                current.stdIn = value;
            else if (line.startsWith ("stdout="))
                current.stdOut = value;
            else if (line.startsWith ("stderr="))
                current.stdErr = value;
            else if (line.startsWith ("pid="))
                current.pid = value.getIntValue();
            else if (line.startsWith ("parent="))
                current.parent = value.getIntValue();
            else if (line.startsWith ("session="))
                current.session = value.getIntValue();
            else if (line.startsWith ("leak="))
                current.leakedDescriptor = value == "yes";
            else if (line.startsWith ("ignored="))
                current.ignoredSignals = (juce::uint64) value.getHexValue64();
            else if (line == "end")
            {
                result.push_back (current);
                open = false;
            }
        }
        return result;
    }

    void DesktopStub::release() const
    {
        // Held runs poll for this file every 0.05 s.
        dir.getChildFile ("release").create();
    }

    bool DesktopStub::processExists (int pid)
    {
        // Signal 0 only checks the process. An error other than ESRCH, such as EPERM, still means
        // the process exists. A pid of 0 or less is refused because kill would then address a
        // process group.
        return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH);
    }

    bool DesktopStub::waitUntilAllEnded (int timeoutMs) const
    {
        // Each poll re-reads the log, so runs that start during the wait are checked too.
        return waitFor ([this]
        {
            for (const auto& call : calls())
                if (processExists (call.pid))
                    return false;
            return true;
        }, timeoutMs);
    }

    bool DesktopStub::waitForCalls (size_t n, int timeoutMs) const
    {
        return waitFor ([this, n] { return calls().size() >= n; }, timeoutMs);
    }

    bool DesktopStub::waitFor (const std::function<bool()>& enough, int timeoutMs)
    {
        // On the message thread the wait goes to runMessageLoopUntil. The instance is checked
        // first without creating one, so a test without a MessageManager never gets one.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && juce::MessageManager::getInstance()->isThisTheMessageThread())
            return runMessageLoopUntil (enough, timeoutMs);

        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! enough())
        {
            // After the deadline the condition is checked one last time, so a condition met just
            // at the end still counts as met.
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return enough();
            juce::Thread::sleep (10);
        }
        return true;
    }
}
