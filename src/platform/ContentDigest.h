#pragma once
#include "platform/FileHandle.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What tells a file by its bytes alone, wherever the file is: on a stick mounted again (which
// numbers its files anew), in a copy of its folder, on another machine that shares the folder. A
// file's inode, its times and its place prove none of that; its size and the digest of its bytes do.
//
// The digest is XXH3-128 over the file taken in blocks of 1 MiB: the XXH3-128 of the XXH3-128s of
// its blocks, one after another, each as its 16 bytes in canonical (big-endian) order. An empty
// file has no block: its digest is that of no bytes. Its text form is 32 lowercase hex digits.
//
// The blocks let it be taken while the file is written, even by a writer that goes back to rewrite
// what it wrote before (JUCE's WAV writer puts its header at the start once more at its end): the
// first block is kept as its bytes until the digest is finished, a header written again over it
// included; any later block written once, in order, is digested from the bytes as they are
// written; a block written out of order or again is marked and read back from the file when the
// digest is finished.
namespace platform
{
    class ContentDigest
    {
    public:
        static constexpr size_t blockBytes = (size_t) 1 << 20;

        struct Value
        {
            std::array<unsigned char, 16> bytes {};

            std::string toText() const;

            // A digest from exactly 32 lowercase hex digits; false for anything else.
            static bool fromText (std::string_view text, Value& value);

            bool operator== (const Value& o) const noexcept { return bytes == o.bytes; }
            bool operator!= (const Value& o) const noexcept { return bytes != o.bytes; }
        };

        // A digest taken while a file is written, from its empty start.
        ContentDigest();
        ~ContentDigest();

        // The bytes just written to the file at the offset.
        void written (const void* data, size_t numBytes, juce::int64 offset);

        // The digest of the file open on the handle (open for reading), as written and size bytes
        // long: the blocks not taken as they were written are read back from it now. False when
        // one of them cannot be read whole.
        bool finish (const FileHandle& file, juce::int64 size, Value& value);

        // The first block's bytes as written last, from the file's start on as far as the writes
        // reached it without a gap (a write beyond that end is not among them); empty once finished.
        const std::vector<char>& getFirstBytes() const noexcept { return head; }

        // The digest of the file open on the handle, read once from its start to its end (to at
        // most maxBytes of it, when that is 0 or more: a file that grows all the while is read no
        // further), and the number of bytes taken. A whole block that lies in a hole (a stretch no
        // write reached, as truncate leaves: it reads as zeros) is taken as zeros without being
        // read, so that a sparse file of 100 GB costs what its data does. False when a read fails.
        static bool ofFile (const FileHandle& file, Value& value, juce::int64& size, juce::int64 maxBytes = -1);

        // The digest of the bytes as a file's whole content.
        static Value ofBytes (const void* data, size_t numBytes);

    private:
        struct State;
        std::unique_ptr<State> state;
        void mark (juce::int64 offset, size_t numBytes);

        std::vector<char> head;      // the first block's bytes, from its start on, as written last
        std::vector<Value> blocks;   // of the blocks taken whole as written, from the second on (at 1)
        std::vector<bool> marked;    // blocks written out of order or again: read back at the end
        juce::int64 streamed = (juce::int64) blockBytes;   // where the bytes taken as written, from the second block on, end

        JUCE_DECLARE_NON_COPYABLE (ContentDigest)
    };
}
