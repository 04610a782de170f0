#pragma once
#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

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
    // never during network traffic and never together with the service's own lock.
    platform::NamedLock& getStateLock();

    // Files above this size read as nothing.
    inline constexpr juce::int64 maxStateFileBytes = 2097152;

    // The parsed content, or void for a missing, oversized or malformed file (or a folder).
    juce::var readJsonFile (const juce::File& file);

    // Writes the value as JSON text (lines ending in CR LF) through a temporary file beside the
    // target that replaces it only when every byte was written; otherwise the earlier file stays.
    // Returns whether the target now holds the new text.
    bool writeJsonFile (const juce::File& file, const juce::var& value);

    // "feed.json" read under the state lock (void when unusable).
    juce::var readFeedCache();

    // "state.json" read under the state lock, as an object (empty when unusable).
    juce::var readState();

    bool isAutoCheckEnabled();
    void setAutoCheckEnabled (bool enabled);

    // Skipping a version also hides every older one.
    void skipVersion (const juce::String& productId, const juce::String& version);
    bool isSkipped (const juce::String& productId, const juce::String& version);

    // A snooze covers its version and older ones until the given time; a newer version is not
    // snoozed. A new snooze of the product replaces the earlier one.
    void snoozeUntil (const juce::String& productId, const juce::String& version, juce::int64 untilMs);
    void snooze (const juce::String& productId, const juce::String& version, int days);
    bool isSnoozed (const juce::String& productId, const juce::String& version);

    // The member object under key, stored as a new empty object first when the member is
    // missing or not an object. object must be an object.
    juce::var getOrCreateObject (juce::var& object, const juce::Identifier& key);
}
