#pragma once
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// File names as the system keeps them: bytes, which need not be UTF-8 (a folder copied from an
// older system may be named in Latin-1). JUCE's strings hold UTF-8 and step through it character
// by character, and a name that is not UTF-8 makes them read past its end, so such bytes never
// reach a juce::String as they are. Instead the program holds every name in one text form: the
// bytes that are well-formed UTF-8 as they are, and each other byte b as the character
// U+DC00 + b (a lone low surrogate, the usual lossless escape for undecodable bytes, also used
// by the crash list). Text in this form is safe in every string function; it is turned back
// into the exact bytes only at the system's door (this file, FolderAccess, the argument vectors
// of started programs). JUCE's folder listing (its file chooser, its font list) gives names in
// this form too, and JUCE looks at a path in this form (whether it exists, what it is) by the bytes
// it stands for (scripts/juce-patches/folder-names-as-text.patch); but it opens, writes, renames
// and removes by the escapes' bytes: a file from outside is opened through
// FileHandle::openRegularFile, and the files under such a folder are reached through a
// FolderAccess.
namespace platform
{
    // The text form of a name's bytes.
    juce::String nameFromBytes (const char* bytes, size_t numBytes);

    // The bytes a name or path in text form stands for: each U+DC80..U+DCFF is its byte again.
    // Text that holds no escapes gives its own UTF-8 bytes.
    std::string bytesOfName (const juce::String& text);

    // The full path's bytes, for a system call.
    std::string nativePath (const juce::File& file);

    // True when the text holds escaped bytes (then JUCE's file classes cannot reach it).
    bool holdsEscapedBytes (const juce::String& text);

    // A name or path for showing: each escaped byte and each control character becomes U+FFFD,
    // so that the text can be drawn and carries no line breaks.
    juce::String shownName (const juce::String& text);

    struct FolderEntry
    {
        juce::String name;       // in text form
        bool isFolder = false;   // a folder, or a link to one
    };

    // The folder's child of exactly that name (one name, no '/'). JUCE's getChildFile reads a
    // name that starts with '~' as a path in the home folder: a folder "~Demo" would be looked
    // for, or a tape of that name saved, outside the folder.
    juce::File childOf (const juce::File& folder, const juce::String& name);

    // The entries of a folder in the order the system lists them, without "." and "..". Empty
    // when the folder does not exist or cannot be read.
    std::vector<FolderEntry> listFolder (const juce::File& folder);

    enum class EntryKind { none, file, folder, other };

    // What the path names (links followed), read through its bytes.
    EntryKind entryKind (const juce::File& path);

    // The same told apart as a message needs it: what kind of thing other than a regular file
    // stands there, a link that leads to nothing (or round in a loop: loopedLink) as such, and a
    // path the process may not look into (denied: a folder on the way may not be searched).
    enum class EntryType { none, file, folder, pipe, device, socket, brokenLink, loopedLink, denied, other };
    EntryType entryType (const juce::File& path);

    // Whether anything stands at the path itself: a link counts as itself, wherever it leads
    // (or when it leads nowhere).
    bool entryStands (const juce::File& path);

    // Why what stands at the path is no regular file that can be read. A link is followed.
    enum class Unreadable
    {
        no,              // a regular file that opens for reading, or nothing at all
        linkToNothing,   // a link whose target is missing (a disk not mounted, say)
        loopOfLinks,
        folder,
        pipe,
        socket,
        device,
        noPermission,
        otherError       // errorNumber says which
    };
    Unreadable whyUnreadable (const juce::File& path, int* errorNumber = nullptr);

    // Creates the folder and any missing parent folders, syncing the folder that holds each one
    // made; true when it is a folder afterwards and every such sync was done (or its file system
    // cannot sync).
    bool createFolder (const juce::File& folder);

    // Deletes a file, or a folder with everything in it (links are deleted, never followed);
    // true when nothing is left at the path.
    bool deleteRecursively (const juce::File& path);

    // Moves what stands at the path (a file, a link, a folder with what is in it) beside it, to
    // the first of "<name>.damaged", "<name>.damaged-2"... "<name>.damaged-99" at which nothing
    // stands: nothing already there is replaced or deleted, whoever put it there, also when it
    // is put there while the move is under way. True when moved; false, with nothing changed,
    // when every such name is in use or the move is refused (a FAT file system mounted through
    // fusefat renames a folder only to a name at which nothing stands: a folder is not moved
    // there).
    bool setAsideAsDamaged (const juce::File& path);

    // For tests. Whether setAsideAsDamaged moves with the system's rename that refuses to replace
    // (true, where the file system has it) or as on a file system without that rename; the
    // setting before.
    bool setNoReplaceRenameUsed (bool used);

    // For tests: called by setAsideAsDamaged with the name it is about to take, just before the
    // step that takes it (nullptr: none), so that a test can put something there at that moment;
    // the function before.
    using SetAsideStep = void (*) (const juce::File& asideName);
    SetAsideStep setSetAsideStep (SetAsideStep step);
}
