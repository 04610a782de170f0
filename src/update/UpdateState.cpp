#include "update/UpdateState.h"

#include "app/services/UntrustedText.h"
#include "platform/Environment.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"
#include "update/UpdateFeed.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>

namespace otupdate
{
    juce::File getUpdatesFolder()
    {
        juce::File folder;
        // a path that is not UTF-8 text is ignored: juce::File would read it as other characters
        const auto overridePath = platform::environmentText ("ORVOTECH_UPDATE_DIR").trim();
        if (overridePath.isNotEmpty() && juce::File::isAbsolutePath (overridePath))
            folder = juce::File (overridePath);
        else
            folder = platform::userAppDataFolder().getChildFile ("Orvotech").getChildFile ("Updates");

        if (! folder.isDirectory())
            folder.createDirectory();
        return folder;
    }

    juce::File getFeedCacheFile() { return getUpdatesFolder().getChildFile ("feed.json"); }
    juce::File getStateFile()     { return getUpdatesFolder().getChildFile ("state.json"); }

    platform::NamedLock& getStateLock()
    {
        // beside state.json, wherever the updates folder is
        static platform::NamedLock lock ("OrvotechUpdatesState", [] { return getUpdatesFolder(); });
        return lock;
    }

    namespace
    {
        untrusted::Limits stateFileLimits()
        {
            auto limits = untrusted::Limits::forOwnFile ((size_t) maxStateFileBytes);
            limits.maxMembers = maxStateFileNames;
            limits.maxNames = maxStateFileNames;
            return limits;
        }
    }

    namespace
    {
        // As readJsonFile; cannotBeRead tells a file that may be whole but cannot be read where it
        // stands (a link to a disk not mounted or in a loop, no permission, a failing disk) from
        // one that is missing, is no file, or does not hold what it should.
        juce::var readJsonFileWhereItStands (const juce::File& file, bool& cannotBeRead)
        {
            cannotBeRead = false;
            if (file.getFullPathName().isEmpty())
                return {};

            int error = 0;
            switch (platform::whyUnreadable (file, &error))
            {
                case platform::Unreadable::no:
                    break;
                case platform::Unreadable::folder:
                case platform::Unreadable::pipe:
                case platform::Unreadable::socket:
                case platform::Unreadable::device:
                    return {};
                case platform::Unreadable::linkToNothing:
                case platform::Unreadable::loopOfLinks:
                case platform::Unreadable::noPermission:
                case platform::Unreadable::otherError:
                    cannotBeRead = true;
                    return {};
            }

            juce::MemoryBlock bytes;
            if (! platform::FileHandle::loadRegularFile (file, bytes, (size_t) maxStateFileBytes, &error))
            {
                cannotBeRead = error != ENOENT && error != EFBIG && error != EINVAL;
                return {};
            }
            juce::var result;
            if (untrusted::parseJson (bytes.getData(), bytes.getSize(), result, stateFileLimits()).isNotEmpty())
                return {};
            return result;
        }
    }

    juce::var readJsonFile (const juce::File& file)
    {
        bool cannotBeRead = false;
        return readJsonFileWhereItStands (file, cannotBeRead);
    }

    bool writeJsonFile (const juce::File& file, const juce::var& value)
    {
        const auto text = juce::JSON::toString (value);

        // Every bare line feed becomes CR LF; one already after a CR stays as it is.
        juce::MemoryOutputStream bytes;
        const auto* utf8 = text.toRawUTF8();
        char previous = 0;
        for (auto* p = utf8; *p != 0; ++p)
        {
            if (*p == '\n' && previous != '\r')
                bytes.writeByte ('\r');
            bytes.writeByte (*p);
            previous = *p;
        }
        // What could not be read back must not replace what can: the choices it holds would
        // all be lost at the next read.
        juce::var readBack;
        if (untrusted::parseJson (bytes.getData(), bytes.getDataSize(), readBack, stateFileLimits()).isNotEmpty())
            return false;

        // A short or failed write must never replace what the user's earlier choices left.
        return platform::replaceFileContent (file, bytes.getData(), bytes.getDataSize());
    }

    namespace
    {
        // The message thread takes the state lock only when no other process holds it.
        bool mayWaitForOtherProcesses()
        {
            return ! juce::MessageManager::existsAndIsCurrentThread();
        }

        juce::var readLocked (const juce::File& file)
        {
            // Read either way: the file is only ever replaced whole, so without the lock the
            // read sees the earlier content or the new one.
            const platform::NamedLock::Hold hold (getStateLock(), mayWaitForOtherProcesses());
            return readJsonFile (file);
        }

        juce::var asObject (juce::var v)
        {
            return isJsonObject (v) ? v : juce::var (new juce::DynamicObject());
        }
    }

    Stored rewriteJsonFile (const juce::File& file, const std::function<void (juce::var& object)>& change)
    {
        const platform::NamedLock::Hold hold (getStateLock(), mayWaitForOtherProcesses());
        if (hold.isBusy())
            return { Stored::lockBusy };
        if (! hold.isHeld())
            return {};   // another process could be rewriting it right now

        // Every writer of the file holds the lock: a temporary file of its name now is what a
        // write ended part way left (a program killed while it wrote).
        platform::FileReplacement::removeLeftovers (file.getParentDirectory(), { file.getFileName() });

        bool cannotBeRead = false;
        auto content = readJsonFileWhereItStands (file, cannotBeRead);
        if (! isJsonObject (content))
        {
            // what cannot be read where it stands is not damaged: it stays, and is not written over
            if (cannotBeRead)
                return {};
            content = juce::var (new juce::DynamicObject());
            if (platform::entryStands (file) && ! platform::setAsideAsDamaged (file))
                return {};
        }

        change (content);
        return { writeJsonFile (file, content) ? Stored::written : Stored::notWritten };
    }

    juce::var readFeedCache() { return readLocked (getFeedCacheFile()); }
    juce::var readState()     { return asObject (readLocked (getStateFile())); }

    bool isAutoCheckEnabled()
    {
        return untrusted::switchOf (readState().getProperty ("enabled", true));
    }

    Stored setAutoCheckEnabled (bool enabled)
    {
        return rewriteJsonFile (getStateFile(), [enabled] (juce::var& state)
        {
            state.getDynamicObject()->setProperty ("enabled", enabled);
        });
    }

    juce::var getOrCreateObject (juce::var& object, const juce::Identifier& key)
    {
        auto* o = object.getDynamicObject();
        jassert (o != nullptr);
        if (o == nullptr)
            return juce::var (new juce::DynamicObject());

        if (! isJsonObject (o->getProperty (key)))
            o->setProperty (key, juce::var (new juce::DynamicObject()));
        return o->getProperty (key);
    }

    juce::String choiceNotKeptMessage (const juce::String& fileShown)
    {
        return "Could not keep this choice" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + fileShown + " cannot be written.";
    }

    juce::String choiceNotKeptMessage (const Stored& stored, const juce::String& fileShown)
    {
        if (stored.outcome == Stored::lockBusy)
            return "Could not keep this choice now" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + fileShown
                 + " is in use; try again.";
        return choiceNotKeptMessage (fileShown);
    }

    Stored skipVersion (const juce::String& productId, const juce::String& version)
    {
        if (productId.isEmpty())
            return {};
        return rewriteJsonFile (getStateFile(), [&] (juce::var& state)
        {
            getOrCreateObject (state, "skipped").getDynamicObject()->setProperty (productId, version);
        });
    }

    bool isSkipped (const juce::String& productId, const juce::String& version)
    {
        if (productId.isEmpty())
            return false;
        const auto skipped = readState().getProperty ("skipped", {}).getProperty (productId, {});
        const auto text = jsonText (skipped);
        return text.isNotEmpty() && compareVersions (text, version) >= 0;
    }

    Stored snoozeUntil (const juce::String& productId, const juce::String& version, juce::int64 untilMs)
    {
        if (productId.isEmpty())
            return {};
        return rewriteJsonFile (getStateFile(), [&] (juce::var& state)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("version", version);
            entry->setProperty ("until", untilMs);
            getOrCreateObject (state, "snoozed").getDynamicObject()->setProperty (productId, juce::var (entry));
        });
    }

    Stored snooze (const juce::String& productId, const juce::String& version, int days)
    {
        return snoozeUntil (productId, version,
                     juce::Time::currentTimeMillis() + (juce::int64) juce::jmax (0, days) * 86400000);
    }

    bool isSnoozed (const juce::String& productId, const juce::String& version)
    {
        if (productId.isEmpty())
            return false;
        const auto entry = readState().getProperty ("snoozed", {}).getProperty (productId, {});
        if (! isJsonObject (entry))
            return false;
        const auto snoozedVersion = jsonText (entry.getProperty ("version", {}));
        if (compareVersions (snoozedVersion, version) < 0)
            return false;
        return juce::Time::currentTimeMillis() < toInt64 (entry.getProperty ("until", {}));
    }
}
