#include "engine/AudioFileMarks.h"

#include <cstring>

namespace
{
    bool readAt (juce::InputStream& stream, juce::int64 position, void* dest, int bytes)
    {
        return stream.setPosition (position) && stream.read (dest, bytes) == bytes;
    }
}

juce::int64 skipId3v2Tags (juce::InputStream& stream)
{
    juce::int64 position = 0;
    for (int tag = 0; tag < maxId3v2Tags; ++tag)
    {
        // "ID3", version, revision, flags, then the size of what follows the header in four
        // bytes of 7 bits each; a footer of 10 more bytes when flag 0x10 is set (version 4 on)
        juce::uint8 header[10] {};
        if (! readAt (stream, position, header, sizeof (header)) || std::memcmp (header, "ID3", 3) != 0)
            break;
        juce::int64 size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (header[i] & 0x7f);
        position += 10 + size + (header[3] >= 4 && (header[5] & 0x10) != 0 ? 10 : 0);
    }
    stream.setPosition (0);
    return position;
}

bool startsWithMark (juce::InputStream& stream, const char* mark)
{
    char found[4] {};
    const bool marked = readAt (stream, skipId3v2Tags (stream), found, 4) && std::memcmp (found, mark, 4) == 0;
    stream.setPosition (0);
    return marked;
}
