#include "engine/OutsideAudioFile.h"

#include "engine/AudioFileCheck.h"
#include "engine/AudioFormats.h"
#include "engine/Mpg123AudioFormat.h"
#include "engine/OggVorbisFileFormat.h"
#include "engine/PcmFileLayout.h"
#include "engine/PcmFileReader.h"
#include "platform/FolderListing.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    using juce::int64;
    using juce::uint8;

    juce::String dash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    juce::String unsupportedText (const juce::String& name)
    {
        return "Can't read " + name + dash() + "not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).";
    }

    //==========================================================================
    // Why a file could not be opened as a regular file, from the open's error and what stands
    // at its path.
    juce::String notOpenedText (const juce::File& file, const juce::String& name, int error)
    {
        const auto notFound = "File not found: " + platform::shownName (file.getFullPathName());
        switch (platform::entryType (file))
        {
            case platform::EntryType::folder:     return name + " is a folder, not a file.";
            case platform::EntryType::pipe:       return name + " is a pipe, not a file.";
            case platform::EntryType::device:     return name + " is a device, not a file.";
            case platform::EntryType::socket:     return name + " is a socket, not a file.";
            case platform::EntryType::brokenLink: return name + " is a link to something that is not there.";
            case platform::EntryType::loopedLink: return name + " is a link that leads round in a loop, not to a file.";
            case platform::EntryType::other:      return name + " is not a file.";
            case platform::EntryType::none:
            case platform::EntryType::file:
            case platform::EntryType::denied:
                break;
        }
        switch (error)
        {
            case ENOENT:
            case ENOTDIR:
            case EINVAL:       return notFound;
            case EACCES:
            case EPERM:        return name + " can't be read: permission denied.";
            case ELOOP:        return name + " is a link that leads round in a loop, not to a file.";
            case EMFILE:
            case ENFILE:       return name + " can't be opened: too many files are open.";
            case ENOMEM:       return "Not enough memory to open " + name;
            case ENAMETOOLONG: return name + " can't be opened: its path is too long.";
            default:           return name + " can't be opened (system error " + juce::String (error) + ").";
        }
    }

    //==========================================================================
    // What a file holds, told by its first bytes.
    enum class Content { unknown, wav, aiff, flac, ogg, mp3, mpeg4, caf };

    // What an Ogg file's first stream holds, by the start of its first packet.
    enum class OggCodec { unknown, vorbis, opus, flac, speex };

    struct FileStart
    {
        Content content = Content::unknown;
        OggCodec oggCodec = OggCodec::unknown;
    };

    bool startsWith (const uint8* p, int n, const char* mark, int length)
    {
        return n >= length && std::memcmp (p, mark, (size_t) length) == 0;
    }

    // An MPEG audio frame header (layer I to III, a bit rate and a sample rate that exist).
    bool isMpegAudioFrame (const uint8* p, int n)
    {
        return n >= 4 && p[0] == 0xff && (p[1] & 0xe0) == 0xe0 && (p[1] & 0x18) != 0x08 && (p[1] & 0x06) != 0
            && (p[2] & 0xf0) != 0xf0 && (p[2] & 0x0c) != 0x0c;
    }

    FileStart readFileStart (juce::InputStream& in)
    {
        FileStart start;
        uint8 head[512] {};
        if (! in.setPosition (0))
            return start;
        const int n = juce::jmax (0, in.read (head, (int) sizeof (head)));

        if ((startsWith (head, n, "RIFF", 4) || startsWith (head, n, "RF64", 4) || startsWith (head, n, "BW64", 4))
            && startsWith (head + 8, n - 8, "WAVE", 4))
            start.content = Content::wav;
        else if (startsWith (head, n, "FORM", 4) && (startsWith (head + 8, n - 8, "AIFF", 4) || startsWith (head + 8, n - 8, "AIFC", 4)))
            start.content = Content::aiff;
        else if (startsWith (head, n, "fLaC", 4))
            start.content = Content::flac;
        else if (startsWith (head, n, "OggS", 4))
        {
            start.content = Content::ogg;
            // the page header, its segment table, then the first packet
            const int packet = n > 26 ? 27 + head[26] : n;
            const auto* p = head + packet;
            const int left = n - packet;
            if (startsWith (p, left, "\x01vorbis", 7))       start.oggCodec = OggCodec::vorbis;
            else if (startsWith (p, left, "OpusHead", 8))    start.oggCodec = OggCodec::opus;
            else if (startsWith (p, left, "\x7f" "FLAC", 5)) start.oggCodec = OggCodec::flac;
            else if (startsWith (p, left, "Speex   ", 8))    start.oggCodec = OggCodec::speex;
        }
        else if (startsWith (head, n, "ID3", 3) && n >= 10)
        {
            // an ID3v2 tag: what follows it is a FLAC stream or MP3 frames
            const int64 tagEnd = 10 + (((int64) (head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) | (head[9] & 0x7f))
                               + ((head[5] & 0x10) != 0 ? 10 : 0);
            uint8 after[4] {};
            const bool flac = in.setPosition (tagEnd) && in.read (after, 4) == 4 && startsWith (after, 4, "fLaC", 4);
            start.content = flac ? Content::flac : Content::mp3;
        }
        else if (isMpegAudioFrame (head, n))
            start.content = Content::mp3;
        else if (startsWith (head + 4, n - 4, "ftyp", 4))
            start.content = Content::mpeg4;
        else if (startsWith (head, n, "caff", 4))
            start.content = Content::caf;
        return start;
    }

    // The content the file's name asks the readers for, by its ending (as the formats of
    // registerAudioFormats take names).
    Content contentByName (const juce::File& file)
    {
        if (file.hasFileExtension ("wav;bwf"))       return Content::wav;
        if (file.hasFileExtension ("aif;aiff;aifc")) return Content::aiff;
        if (file.hasFileExtension ("flac"))          return Content::flac;
        if (file.hasFileExtension ("ogg"))           return Content::ogg;
        if (file.hasFileExtension ("mp3"))           return Content::mp3;
        return Content::unknown;
    }

    const char* kindName (Content c)
    {
        switch (c)
        {
            case Content::wav:  return "a WAV";
            case Content::aiff: return "an AIFF";
            case Content::flac: return "a FLAC";
            case Content::ogg:  return "an Ogg";
            case Content::mp3:  return "an MP3";
            case Content::mpeg4:
            case Content::caf:
            case Content::unknown:
                break;
        }
        return "an audio";
    }

    const char* usualEnding (Content c)
    {
        switch (c)
        {
            case Content::wav:  return ".wav";
            case Content::aiff: return ".aiff";
            case Content::flac: return ".flac";
            case Content::ogg:  return ".ogg";
            case Content::mp3:  return ".mp3";
            case Content::mpeg4:
            case Content::caf:
            case Content::unknown:
                break;
        }
        return "";
    }

    // The audio of a WAV format tag or an AIFC compression type, for a message.
    juce::String wavCoding (int tag)
    {
        switch (tag)
        {
            case 0x0002: return "ADPCM audio";
            case 0x0006: return "A-law audio";
            case 0x0007: return "u-law audio";
            case 0x0011: return "IMA ADPCM audio";
            case 0x0014: return "G.723 ADPCM audio";
            case 0x0031: return "GSM 6.10 audio";
            case 0x0040: return "G.721 ADPCM audio";
            case 0x0050: return "MPEG audio";
            case 0x0055: return "MP3 audio";
            case 0x0064: return "G.726 ADPCM audio";
            default:     break;
        }
        return "audio of format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }

    juce::String aiffCoding (const char* type)
    {
        const auto is = [type] (const char* id) { return std::memcmp (type, id, 4) == 0; };
        if (is ("ulaw") || is ("ULAW")) return "u-law audio";
        if (is ("alaw") || is ("ALAW")) return "A-law audio";
        if (is ("ima4"))                return "IMA ADPCM audio";
        if (is ("GSM "))                return "GSM 6.10 audio";
        if (is ("MAC3") || is ("MAC6")) return "MACE audio";
        juce::String shown;
        for (int i = 0; i < 4; ++i)
        {
            if (type[i] < 0x20 || type[i] > 0x7e)
                return "audio of an unknown coding";
            shown << juce::String::charToString ((juce::juce_wchar) type[i]);
        }
        return "audio coded as \"" + shown + "\"";
    }

    // Why a WAV or AIFF file's own reader refused it, from the layout it found.
    juce::String layoutRefusalText (const juce::String& name, const PcmFileLayout& layout, bool aiff)
    {
        using Refusal = PcmFileLayout::Refusal;
        const juce::String kind = aiff ? "an AIFF" : "a WAV";
        const auto damaged = [&] (const juce::String& what) { return name + " is " + kind + " file " + what + ": its header is damaged."; };
        switch (layout.refusal)
        {
            case Refusal::encoding:
                return name + " is " + kind + " file of " + (aiff ? aiffCoding (layout.compression) : wavCoding (layout.formatTag))
                     + ", which this program can't read" + dash() + "convert it to PCM.";
            case Refusal::sampleDepth:
                return name + " is " + kind + " file of " + juce::String (layout.bitsPerSample) + "-bit "
                     + (layout.isFloat ? "float " : "") + "samples, which this program can't read.";
            case Refusal::frameSize:    return damaged ("whose frame size does not fit its samples");
            case Refusal::channelCount:
                return layout.numChannels <= 0 ? name + " has no audio channels."
                                               : name + " is " + kind + " file of " + juce::String (layout.numChannels)
                                                     + " channels, which this program can't read.";
            case Refusal::sampleRate:   return sampleRateRefusal (name, layout.sampleRate);
            case Refusal::twoFormats:   return name + " is " + kind + " file with two format chunks: which of them describes the audio can't be told.";
            case Refusal::twoSoundData: return name + " is " + kind + " file with two sound data chunks: which of them holds the audio can't be told.";
            case Refusal::noFormat:     return damaged ("without a format chunk where its chunks lead");
            case Refusal::shortFormat:  return damaged ("whose format chunk is too short");
            case Refusal::noDs64:       return damaged ("without the ds64 chunk that gives its sizes");
            case Refusal::soundOffset:  return damaged ("whose audio would start before the file does");
            case Refusal::none:         break;
        }
        return damaged ("that can't be read");
    }

    // Why no reader took an open file: what the file holds, and why that is not read, or that
    // its name asks for another kind of file.
    juce::String unreadableText (const juce::File& file, const juce::String& name, const platform::FileHandle& handle)
    {
        auto in = handle.createInputStream();
        if (in == nullptr)
            return unsupportedText (name);
        const auto start = readFileStart (*in);
        if (platform::FileHandle::getReadError (*in) != 0)
            return OutsideAudioFile::readErrorText (name);   // what the file holds can't be told
        const auto named = contentByName (file);
        const juce::String convert = dash() + "convert it to WAV, AIFF, FLAC, Ogg Vorbis or MP3.";

        switch (start.content)
        {
            case Content::unknown:
                // a file named as an MP3 may hold its frames after junk, but not this far in
                if (named == Content::mp3)
                    return "Can't read " + name + dash() + "no MP3 audio begins within its first "
                         + juce::String (Mpg123AudioFormat::firstFramesWithin / 1024) + " KB: it is damaged, or not an MP3 file.";
                return unsupportedText (name);
            case Content::mpeg4:   return name + " is an MPEG-4 audio file (AAC or ALAC), which this program can't read" + convert;
            case Content::caf:     return name + " is a CAF file, which this program can't read" + convert;
            case Content::wav:
            case Content::aiff:
            {
                // the header's own reader says why it refuses the audio, whatever the name
                PcmFileLayout layout;
                const bool aiff = start.content == Content::aiff;
                const auto kind = aiff ? readAiffLayout (*in, layout) : readWavLayout (*in, layout);
                if (platform::FileHandle::getReadError (*in) != 0)
                    return OutsideAudioFile::readErrorText (name);
                if (kind == PcmFileLayout::Kind::refused)
                    return layoutRefusalText (name, layout, aiff);
                break;
            }
            case Content::ogg:
                if (start.oggCodec == OggCodec::opus)  return name + " is an Ogg file of Opus audio, which this program can't read" + convert;
                if (start.oggCodec == OggCodec::flac)  return name + " is an Ogg file of FLAC audio, which this program can't read" + convert;
                if (start.oggCodec == OggCodec::speex) return name + " is an Ogg file of Speex audio, which this program can't read" + convert;
                if (start.oggCodec == OggCodec::unknown)
                    return name + " is an Ogg file without Vorbis audio, which this program can't read" + convert;
                break;
            case Content::flac:
            case Content::mp3:
                break;
        }

        if (named != start.content)
        {
            const auto ending = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false) : juce::String();
            return name + " is " + kindName (start.content) + " file, but its name "
                 + (ending.isNotEmpty() ? "ends in " + ending : juce::String ("has no ending"))
                 + dash() + "rename it to end in " + usualEnding (start.content) + ".";
        }
        if (start.content == Content::ogg)
            return name + " is an Ogg Vorbis file that can't be read: it is damaged.";
        return name + " is " + kindName (start.content) + " file that can't be read: it is damaged.";
    }

    // A length of audio for a message: "1.50 s".
    juce::String secondsText (int64 samples, double rate)
    {
        return juce::String (rate > 0 ? (double) samples / rate : 0.0, 2) + " s";
    }

    // Why an MP3 file's reader gives less than the file holds or declares.
    juce::String shortfallText (const juce::String& name, const Mpg123AudioFormat::Shortfall& shortfall, double rate)
    {
        using Kind = Mpg123AudioFormat::Shortfall::Kind;
        const juce::String convert = dash() + "convert it to WAV, AIFF or FLAC first.";
        switch (shortfall.kind)
        {
            case Kind::lessThanDeclared:
                return name + " is damaged: it holds " + secondsText (shortfall.readable, rate) + " of audio where its header gives "
                     + secondsText (shortfall.declared, rate) + ".";
            case Kind::rateChange:
                return name + " changes its sample rate after " + secondsText (shortfall.readable, rate) + " (from "
                     + juce::String ((int) rate) + " Hz to " + juce::String ((int) shortfall.laterRate)
                     + " Hz, as MP3 files of two rates joined together do): it can't be read as one file" + convert;
            case Kind::tooManyStreams:
                return name + " is more than 64 MP3 files joined together: only its first " + secondsText (shortfall.readable, rate)
                     + " can be read" + convert;
            case Kind::none:
                break;
        }
        return {};
    }

    // Why a chain of Ogg Vorbis streams whose links differ in rate is refused: its samples would
    // all be taken at one rate, the later links played at another's speed.
    juce::String chainedRatesText (const juce::String& name, const juce::Array<int>& rates)
    {
        constexpr int shown = 4;
        juce::StringArray named;
        for (int i = 0; i < juce::jmin (shown, rates.size()); ++i)
            named.add (juce::String (rates[i]) + " Hz");
        return name + " is a chain of Ogg Vorbis streams at different sample rates (" + named.joinIntoString (", then ")
             + (rates.size() > shown ? " and more" : "") + "), which this program can't read" + dash()
             + "convert it to one stream at one rate.";
    }

    //==========================================================================
    // The bytes of a take of no samples as the program writes one: its WAV header.
    int64 emptyTakeBytes()
    {
        static const int64 bytes = []
        {
            int64 most = 0;
            for (int bits : { 16, 24, 32 })
            {
                juce::MemoryBlock written;
                {
                    auto stream = std::make_unique<juce::MemoryOutputStream> (written, false);
                    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000, 1, bits, {}, 0));
                    if (writer != nullptr)
                        stream.release();
                }
                most = juce::jmax (most, (int64) written.getSize());
            }
            return most;
        }();
        return bytes;
    }

    // Ids of the chunks writers and taggers put after the audio of a WAV or AIFF file.
    bool isKnownChunkId (const uint8* id)
    {
        static const char* const known[] { "LIST", "list", "id3 ", "ID3 ", "bext", "cue ", "smpl", "inst", "acid",
                                           "JUNK", "junk", "PAD ", "fact", "iXML", "axml", "_PMX", "DISP", "cart",
                                           "umid", "MARK", "COMT", "INST", "APPL", "NAME", "AUTH", "ANNO", "(c) " };
        for (auto* k : known)
            if (std::memcmp (id, k, 4) == 0)
                return true;
        return false;
    }

    // The bytes of a stream read forward in pages, each page once while the positions asked for
    // only grow; nothing at or past `end` is read.
    class ForwardBytes
    {
    public:
        ForwardBytes (juce::InputStream& s, int64 endOfBytes) : stream (s), end (endOfBytes) {}

        bool read (int64 pos, uint8* dest, int n)
        {
            if (pos < 0 || n > pageBytes || pos > end - n)
                return false;
            if (pos < pageStart || pos + n > pageStart + pageFill)
            {
                if (page.empty())
                    page.resize ((size_t) pageBytes);
                pageStart = pos;
                pageFill = 0;
                const auto wanted = (int) juce::jmin ((int64) pageBytes, end - pos);
                if (! stream.setPosition (pos))
                    return false;
                pageFill = juce::jmax (0, stream.read (page.data(), wanted));
                if (n > pageFill)
                    return false;
            }
            std::memcpy (dest, page.data() + (pos - pageStart), (size_t) n);
            return true;
        }

    private:
        static constexpr int pageBytes = 65536;
        juce::InputStream& stream;
        const int64 end;
        std::vector<uint8> page;
        int64 pageStart = 0;
        int pageFill = 0;
    };

    // Whether, from one of the starts firstStart to lastStart, the bytes of the file up to `end`
    // are chunks as a RIFF (little-endian lengths) or an AIFF file (big-endian) has them after its
    // sound data: each an id of four printable characters, a length, that many bytes and a pad
    // byte to an even length (the last pad byte may be missing), at most mostChunks of them. The
    // last may be cut short when its id is one writers put there (a LIST whose length runs past
    // the file's end is no audio; four bytes of audio that happen to be printable are not taken
    // for the start of a chunk cut short). Nothing at all counts too.
    // The chunks from every start are followed together, the nearest the file's start first, and
    // where those of two starts meet they go on as one (with the fewer chunks behind them): the
    // bytes are read once, in order, however many starts there are and however long their runs.
    bool chunksFollowOneOf (juce::InputStream& in, int64 firstStart, int64 lastStart, int64 end, bool bigEndian)
    {
        constexpr int mostChunks = 256;   // more than any file puts after its audio
        ForwardBytes bytes (in, end);

        // where the chunks followed so far lead, past the starts taken, with the chunks behind
        // them; the nearest first
        using Reached = std::pair<int64, int>;
        std::priority_queue<Reached, std::vector<Reached>, std::greater<Reached>> reached;
        auto nextStart = firstStart;

        for (;;)
        {
            int64 pos;
            int behind;
            if (nextStart <= lastStart && (reached.empty() || nextStart <= reached.top().first))
            {
                pos = nextStart++;
                behind = 0;
            }
            else if (! reached.empty())
            {
                std::tie (pos, behind) = reached.top();
            }
            else
                return false;
            while (! reached.empty() && reached.top().first == pos)   // every way here, the fewest chunks counted
                reached.pop();

            if (pos >= end)
                return true;
            uint8 h[8];
            if (behind == mostChunks || end - pos < 8 || ! bytes.read (pos, h, 8))
                continue;
            bool printable = true;
            for (int i = 0; i < 4; ++i)
                printable = printable && h[i] >= 0x20 && h[i] <= 0x7e;
            if (! printable)
                continue;
            const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (h + 4) : juce::ByteOrder::littleEndianInt (h + 4);
            if ((int64) size > end - pos - 8)
            {
                if (isKnownChunkId (h))
                    return true;
                continue;
            }
            reached.emplace (pos + 8 + (int64) size + (int64) (size & 1), behind + 1);
        }
    }

    enum class Given { all, notAll, noSoundData };

    // Whether a WAV or AIFF file holds audio its reader does not give: sound data the chunks do
    // not lead to, in a file larger than an empty take; sound data that gives no frame though it
    // holds bytes (a frame larger than the data); or sound data that goes on past the frames the
    // reader gives with bytes that are no chunk (a writer that did not finish leaves the size its
    // header gives short of what follows). Bytes past the end of the RIFF or FORM chunk, when
    // that end lies past the audio, are not the file's: a tag appended there (ID3v1's 128 bytes)
    // is no audio.
    Given audioGiven (const PcmFileLayout& layout, juce::InputStream& in, int64 fileSize, int64 frames)
    {
        if (! layout.hasSoundData)
            return fileSize > emptyTakeBytes() ? Given::noSoundData : Given::all;
        if (layout.bytesPerFrame <= 0 || frames < 0 || frames > (fileSize - layout.dataStart) / layout.bytesPerFrame)
            return Given::all;   // cut short, which is told before

        // the audio given ends here, or up to a frame and a pad byte later (part of a frame
        // that is no audio, at the end of the sound data); sound data that gives no frame at
        // all holds nothing but chunks after its start
        const auto end = layout.dataStart + frames * layout.bytesPerFrame;
        const auto last = layout.formEnd >= end ? layout.formEnd : fileSize;
        const auto latest = frames > 0 ? juce::jmin (last, end + layout.bytesPerFrame + 1) : end;
        return chunksFollowOneOf (in, end, latest, last, layout.aiff) ? Given::all : Given::notAll;
    }
}

//==============================================================================
OutsideAudioFile::Result OutsideAudioFile::open (const juce::File& file, juce::String& error)
{
    error = {};
    reader.reset();
    handle.close();
    shownName = platform::shownName (file.getFileName());
    const auto& name = shownName;

    int openError = 0;
    handle = platform::FileHandle::openRegularFile (file, &openError);
    if (! handle.isOpen())
    {
        error = notOpenedText (file, name, openError);
        return Result::refused;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    int readError = 0;
    auto taken = createReaderFor (formats, file, handle, &readError);
    if (taken == nullptr)
    {
        error = readError != 0 ? readErrorText (name)
              : handle.getSize() == 0 ? emptyText (name) : unreadableText (file, name, handle);
        return Result::refused;
    }

    // A read that failed while the reader opened the file (its frames counted, its last page
    // looked for) leaves what it found short of the file: nothing it found is taken.
    if (readFailed (*taken))
    {
        error = readErrorText (name);
        return Result::refused;
    }

    // An MP3 file whose reader gives less than the file holds, or than its header gives, is not
    // taken for less.
    if (const auto shortfall = Mpg123AudioFormat::getShortfall (*taken); shortfall.kind != Mpg123AudioFormat::Shortfall::Kind::none)
    {
        error = shortfallText (name, shortfall, taken->sampleRate);
        return Result::refused;
    }

    // A channel count past any int would be taken for a negative one by the read.
    if (taken->numChannels == 0 || taken->numChannels > (unsigned int) std::numeric_limits<int>::max())
    {
        error = name + " has no audio channels.";
        return Result::refused;
    }

    // A file read at another rate is resampled to the tape's: one that declares a rate no audio
    // file has (none at all, or 1 Hz) would make a take its samples do not back.
    if (! isAudioFileSampleRate (taken->sampleRate))
    {
        error = sampleRateRefusal (name, taken->sampleRate);
        return Result::refused;
    }

    // A chained Ogg Vorbis stream gives one rate for all of its links.
    if (const auto rates = OggVorbisFileFormat::linkSampleRates (*taken); ! rates.isEmpty())
    {
        error = chainedRatesText (name, rates);
        return Result::refused;
    }

    // A WAV or AIFF file is held against its header, as its reader found it.
    if (auto* pcm = dynamic_cast<PcmFileReader*> (taken.get()))
    {
        const auto& layout = pcm->getLayout();
        if (layout.lengthInSamples > 0 && layout.heldSamples() < layout.lengthInSamples)
        {
            error = cutShortText (name);
            return Result::refused;
        }

        auto in = handle.createInputStream();
        const auto given = in != nullptr ? audioGiven (layout, *in, handle.getSize(), taken->lengthInSamples) : Given::all;
        if (in != nullptr && platform::FileHandle::getReadError (*in) != 0)
        {
            error = readErrorText (name);
            return Result::refused;
        }
        if (given != Given::all)
        {
            error = given == Given::noSoundData ? name + " has no sound data where its chunks lead"
                                                : name + " holds audio its header does not give";
            return Result::audioNotGiven;
        }
    }
    else if (taken->lengthInSamples <= 0 && contentByName (file) == Content::wav && handle.getSize() > emptyTakeBytes())
    {
        // a WAV that wraps another coding and gives nothing of what it holds
        error = name + " holds audio its header does not give";
        return Result::audioNotGiven;
    }

    reader = std::move (taken);
    return Result::opened;
}

bool OutsideAudioFile::readFailed (juce::AudioFormatReader& reader)
{
    return reader.input != nullptr && platform::FileHandle::getReadError (*reader.input) != 0;
}

juce::String OutsideAudioFile::emptyText (const juce::String& name)
{
    return name + " is empty.";
}

juce::String OutsideAudioFile::readErrorText (const juce::String& name)
{
    return "Error reading " + name;
}

juce::String OutsideAudioFile::cutShortText (const juce::String& name)
{
    return name + " is cut short: the file ends before its audio does.";
}

juce::String OutsideAudioFile::readStoppedText (juce::AudioFormatReader& reader, const juce::String& name)
{
    return readFailed (reader) ? readErrorText (name) : cutShortText (name);
}

juce::String OutsideAudioFile::resampleErrorText (const juce::String& name, const char* what)
{
    // what comes from libsoxr: ASCII text, taken only as far as it is
    juce::String shown;
    for (auto* p = what; p != nullptr && *p != 0 && shown.length() < 200; ++p)
        shown << juce::String::charToString ((*p >= 0x20 && *p < 0x7f) ? (juce::juce_wchar) *p : (juce::juce_wchar) '?');
    return "Couldn't resample " + name + " (" + shown + ").";
}

//==============================================================================
double audioRateRatio (double fileRate, double targetRate)
{
    return targetRate > 0 ? fileRate / targetRate : 1.0;
}

bool isSameAudioRate (double ratio)
{
    return std::abs (ratio - 1.0) <= 1e-9;
}

juce::int64 resampledLength (juce::int64 length, double ratio)
{
    if (length <= 0)
        return 0;
    if (isSameAudioRate (ratio))
        return length;
    const auto resampled = std::ceil ((double) length / ratio);
    return resampled < 9.0e18 ? (juce::int64) resampled : std::numeric_limits<juce::int64>::max();
}
