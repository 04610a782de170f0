#include "host/CrashListEntry.h"

#include "host/IdentifierBytes.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    // Guards every read-modify-write of the crash list in this process.
    std::mutex crashListMutex;

    // A crash list larger than this is no list this program wrote.
    constexpr juce::int64 maxCrashListBytes = 1 << 20;

    // Identifiers are file paths, and a path is bytes: one need not be UTF-8 (a Latin-1
    // "Caf\xe9 Delay.vst3"), and a juce::String keeps such bytes as they are. The list must give
    // back exactly those bytes, so identifiers are handled as bytes throughout, never stepped
    // through as characters. In the UTF-16 text of the file, each byte that is not part of
    // well-formed UTF-8, and each CR or LF inside an identifier, is written as the lone low
    // surrogate U+DC00 + byte (the usual lossless escape for undecodable bytes); the reader turns
    // lone low surrogates back into those bytes.

    void removeAll (juce::StringArray& lines, const juce::String& identifier)
    {
        const auto wanted = bytesOf (identifier);
        for (int i = lines.size(); --i >= 0;)
            if (bytesOf (lines[i]) == wanted)
                lines.remove (i);
    }

    void appendUnit (std::string& out, juce::uint32 unit)
    {
        out.push_back ((char) (unit & 0xff));
        out.push_back ((char) (unit >> 8));
    }

    // One identifier's bytes as UTF-16LE code units.
    void appendUtf16 (std::string& out, const std::string& bytes)
    {
        const auto* s = reinterpret_cast<const juce::uint8*> (bytes.data());
        const auto n = bytes.size();
        for (size_t i = 0; i < n;)
        {
            juce::uint32 c = 0;
            const auto length = utf8Sequence (s + i, n - i, c);
            if (length == 0 || c == '\r' || c == '\n')
            {
                appendUnit (out, 0xdc00u | s[i]);
                ++i;
                continue;
            }
            if (c >= 0x10000)
            {
                appendUnit (out, 0xd800u + ((c - 0x10000) >> 10));
                appendUnit (out, 0xdc00u + ((c - 0x10000) & 0x3ff));
            }
            else
            {
                appendUnit (out, c);
            }
            i += (size_t) length;
        }
    }

    // UTF-16 text back into bytes: lines end at CR LF, LF or CR (the code units, not escapes).
    std::vector<std::string> linesOfUtf16 (const juce::uint8* s, size_t n, bool bigEndian)
    {
        std::vector<std::string> lines (1);
        const auto unitAt = [&] (size_t i) -> juce::uint32
        {
            return bigEndian ? (juce::uint32) ((s[i] << 8) | s[i + 1]) : (juce::uint32) (s[i] | (s[i + 1] << 8));
        };

        for (size_t i = 0; i + 1 < n; i += 2)
        {
            const auto unit = unitAt (i);
            auto& line = lines.back();
            if (unit == '\n' || unit == '\r')
            {
                if (unit == '\r' && i + 3 < n && unitAt (i + 2) == '\n')
                    i += 2;
                lines.emplace_back();
            }
            else if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < n && unitAt (i + 2) >= 0xdc00 && unitAt (i + 2) <= 0xdfff)
            {
                platform::appendUtf8 (line, 0x10000 + ((unit - 0xd800) << 10) + (unitAt (i + 2) - 0xdc00));
                i += 2;
            }
            else if (unit >= 0xdc00 && unit <= 0xdcff)
            {
                if ((unit & 0xff) != 0)
                    line.push_back ((char) (unit & 0xff));   // an escaped byte
            }
            else if (unit >= 0xd800 && unit <= 0xdfff)
            {
                platform::appendUtf8 (line, 0xfffd);   // a lone surrogate no writer of this list makes
            }
            else if (unit != 0)
            {
                platform::appendUtf8 (line, unit);
            }
        }
        return lines;
    }

    // Text without a UTF-16 byte-order mark is taken as bytes (UTF-8 or not).
    std::vector<std::string> linesOfBytes (const juce::uint8* s, size_t n)
    {
        std::vector<std::string> lines (1);
        for (size_t i = 0; i < n; ++i)
        {
            if (s[i] == '\n' || s[i] == '\r')
            {
                if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')
                    ++i;
                lines.emplace_back();
            }
            else if (s[i] != 0)
            {
                lines.back().push_back ((char) s[i]);
            }
        }
        return lines;
    }

    bool isBlank (const std::string& line)
    {
        return std::all_of (line.begin(), line.end(), [] (char c) { return c == ' ' || (c >= 9 && c <= 13); });
    }
}

juce::StringArray readCrashList (const juce::File& crashList)
{
    juce::StringArray lines;
    if (! crashList.existsAsFile() || crashList.getSize() > maxCrashListBytes)
        return lines;

    juce::MemoryBlock data;
    if (! platform::FileHandle::loadRegularFile (crashList, data, (size_t) maxCrashListBytes))
        return lines;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    std::vector<std::string> raw;
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        raw = linesOfUtf16 (bytes + 2, size - 2, false);
    else if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        raw = linesOfUtf16 (bytes + 2, size - 2, true);
    else if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        raw = linesOfBytes (bytes + 3, size - 3);
    else
        raw = linesOfBytes (bytes, size);

    for (const auto& line : raw)
        if (! isBlank (line))
            lines.add (stringOfBytes (line));
    return lines;
}

namespace
{
    // The list goes when it holds nothing: a file or a link at its name, never a folder, and
    // never a write-protected file (one that would not be rewritten either).
    bool removeCrashList (const juce::File& crashList)
    {
        const auto folder = platform::FileHandle::openFolder (crashList.getParentDirectory());
        if (! folder.isOpen())
            return ! crashList.getParentDirectory().exists();
        const auto path = platform::nativePath (crashList);
        const auto name = path.substr (path.rfind ('/') + 1);
        struct stat info {};
        if (::fstatat (folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (! (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode))
            || platform::FileReplacement::isWriteProtectedAt (folder.get(), name))
            return false;
        return ::unlinkat (folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
    }
}

bool writeCrashList (const juce::File& crashList, const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return removeCrashList (crashList);

    // UTF-16LE with a byte-order mark; lines joined by CR LF.
    std::string text ("\xff\xfe");
    for (int i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            text.append ("\r\0\n\0", 4);
        appendUtf16 (text, bytesOf (lines[i]));
    }

    return platform::replaceFileContent (crashList, text.data(), text.size());
}

CrashListEntry::CrashListEntry (const juce::File& crashList, const juce::String& id)
    : file (crashList), identifier (id)
{
    if (file.getFullPathName().isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (crashListMutex);
    auto lines = readCrashList (file);
    removeAll (lines, identifier);
    lines.add (identifier);
    file.getParentDirectory().createDirectory();   // the program's own folder, on a first start not there yet
    marked = writeCrashList (file, lines);
}

CrashListEntry::~CrashListEntry()
{
    if (file.getFullPathName().isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (crashListMutex);
    auto lines = readCrashList (file);
    removeAll (lines, identifier);
    writeCrashList (file, lines);
}
