#pragma once
#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <functional>

// The update service's memory: two small JSON files in the per-user updates folder, shared by
// every running copy of the program and guarded by one system-wide named lock.
//   "feed.json"  the last fetched feed: "feed", "fetchedAt", "attemptedAt"
//   "state.json" the user's choices: "enabled", "skipped" {product: version},
//                "snoozed" {product: {"version", "until"}}
// Members these functions do not know survive every rewrite.
namespace otupdate
{
    // $ORVOTECH_UPDATE_DIR when it is an absolute path, else the user's application-data folder
    // + "Orvotech/Updates"; created when missing (a failure shows up as failing file access).
    juce::File getUpdatesFolder();
    juce::File getFeedCacheFile();
    juce::File getStateFile();

    // "OrvotechUpdatesState": held around each read of either file and each read-modify-write,
    // never during network traffic and never together with the service's own lock. Its file
    // lives beside state.json, in the updates folder, whatever else the environment names. A rewrite happens only while the lock is held across
    // processes: when it cannot be taken, the rewrite is not made and the file stays as it was
    // (reads go ahead, since a file is only ever replaced whole). The message thread never
    // waits for another process that holds it (the window would freeze for as long as that
    // process keeps it): there a rewrite is not made while another process holds the lock,
    // and a read goes ahead without it. Other threads wait for it.
    platform::NamedLock& getStateLock();

    // What became of a change to one of the files: true when it was written.
    struct Stored
    {
        enum Outcome { written, lockBusy, notWritten };
        Outcome outcome = notWritten;

        explicit operator bool() const noexcept { return outcome == written; }
    };

    // Files above this size read as nothing.
    inline constexpr juce::int64 maxStateFileBytes = 2097152;

    // Distinct member names one file may hold (and members one object may hold): product ids
    // are names here, so this is how many products the choices can cover. Reading costs time
    // with the square of it; 8192 stay well under a second.
    inline constexpr int maxStateFileNames = 8192;

    // The parsed content, or void for a missing, oversized or malformed file (or a folder),
    // or one past the limits above (or nested more than 64 deep).
    juce::var readJsonFile (const juce::File& file);

    // Writes the value as JSON text (lines ending in CR LF) through a temporary file beside the
    // target that replaces it only when every byte was written; otherwise the earlier file stays.
    // Only a text that readJsonFile reads back is written: a value past the limits above is not
    // (the earlier file stays). Returns whether the target now holds the new text.
    bool writeJsonFile (const juce::File& file, const juce::var& value);

    // The read-modify-write of either file, under the state lock: the file's object (a new empty
    // one when the file is missing) is changed and written back. A file that is there but does
    // not read as an object is first kept beside it, under the first of ".damaged",
    // ".damaged-2"... added to its name at which nothing stands, so that nothing unreadable is
    // overwritten. Leaves the file as it was when another process holds the lock and this is the
    // message thread (lockBusy), or when the lock could not be taken across processes, the file
    // cannot be read where it stands (a link to a disk not mounted, no permission, a failing
    // disk: it is not damaged), the unreadable file could not be kept, or the write failed
    // (notWritten).
    Stored rewriteJsonFile (const juce::File& file, const std::function<void (juce::var& object)>& change);

    // "feed.json" read under the state lock (void when unusable).
    juce::var readFeedCache();

    // "state.json" read under the state lock, as an object (empty when unusable).
    juce::var readState();

    // The changes below say whether the choice was stored (see rewriteJsonFile).
    bool isAutoCheckEnabled();
    Stored setAutoCheckEnabled (bool enabled);

    // Skipping a version also hides every older one.
    Stored skipVersion (const juce::String& productId, const juce::String& version);
    bool isSkipped (const juce::String& productId, const juce::String& version);

    // A snooze covers its version and older ones until the given time; a newer version is not
    // snoozed. A new snooze of the product replaces the earlier one.
    Stored snoozeUntil (const juce::String& productId, const juce::String& version, juce::int64 untilMs);
    Stored snooze (const juce::String& productId, const juce::String& version, int days);
    bool isSnoozed (const juce::String& productId, const juce::String& version);

    // The member object under key, stored as a new empty object first when the member is
    // missing or not an object. object must be an object.
    juce::var getOrCreateObject (juce::var& object, const juce::Identifier& key);

    // The line for the user when a skip or snooze was not stored: "Could not keep this choice — "
    // and the state file, as fileShown names it, that cannot be written.
    juce::String choiceNotKeptMessage (const juce::String& fileShown);

    // The same for a change that was not stored, saying why: while another process held the
    // state lock, "Could not keep this choice now — " + the file + " is in use; try again.";
    // otherwise the line above.
    juce::String choiceNotKeptMessage (const Stored& stored, const juce::String& fileShown);
}
