#pragma once
#include <juce_core/juce_core.h>

#include <memory>

// The one way the program writes a file it keeps (a take, a mix, project.json, the settings, the
// list of plug-ins...). The new content goes into a temporary file beside the target, every
// write checked to its last byte (a full disk or the file-size limit reached part way fails it,
// as juce::FileOutputStream does not notice in its last buffered bytes), and only a temporary
// file that holds every byte written, synced to the disk, takes the target's place, by a rename.
// Until then the target stays as it was, byte for byte; a replacement dropped before it is done
// takes its temporary file away.
namespace platform
{
    class FileReplacement
    {
    public:
        // How the temporary file is named beside the target "name.ext": "name_tempXXXXXXXX.ext",
        // or the same with a dot in front.
        enum class TemporaryName { visible, hidden };

        explicit FileReplacement (const juce::File& target, TemporaryName naming = TemporaryName::visible);
        ~FileReplacement();

        // False when the target's folder could not be opened or the temporary file not made.
        bool isOpen() const noexcept;

        // A seekable stream over the temporary file, writing through a buffer of bufferBytes
        // (writes as large go straight to the file). Its write, setPosition and flush answer
        // false once any byte failed to reach the file, and the replacement fails with them.
        // Null when not open. A writer may own it (juce::AudioFormatWriter does); it must be gone
        // before finish().
        std::unique_ptr<juce::OutputStream> createStream (size_t bufferBytes = 65536);

        // Checks that every byte written is in the temporary file (no write failed, and the
        // file is as long as the furthest byte written) and syncs it to the disk. The target is
        // not touched. False when a stream made here still lives.
        bool finish();

        // Puts the finished temporary file in the target's place; false before finish() has
        // succeeded, or when the rename fails (the target stays as it was then).
        bool replaceTarget();

        // finish(), then replaceTarget(): true when the target holds the new content.
        bool commit();

        const juce::File& getTarget() const noexcept { return target; }

        // The temporary file's path (while there is one).
        juce::File getTemporaryFile() const;

    private:
        struct Sink;
        class Stream;

        juce::File target;
        std::shared_ptr<Sink> sink;

        JUCE_DECLARE_NON_COPYABLE (FileReplacement)
    };

    // The bytes as the file's whole new content, written as FileReplacement writes them; true
    // when the file now holds them.
    bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes,
                             FileReplacement::TemporaryName naming = FileReplacement::TemporaryName::visible);

    // The text, as UTF-8 without a terminating zero, as the file's whole new content.
    bool replaceFileText (const juce::File& target, const juce::String& text,
                          FileReplacement::TemporaryName naming = FileReplacement::TemporaryName::visible);
}
