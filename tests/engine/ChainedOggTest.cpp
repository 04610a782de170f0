// Chained Ogg Vorbis files: streams written one after another into one file, as joining two files
// with `cat` makes them. Each link has its own rate and channel count. A chain is read with each
// link as that link alone reads, all of its channels in the mono mix, or refused with a message
// that says why: the links' audio is never played at another link's speed or mixed as another
// link's channels. And a stream that lost a page amid its pages reads with silence where that
// page's audio was, the rest in its place.
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    struct Link
    {
        double rate;
        int channels;
        double hz;   // channel c holds a tone at hz x (c + 1)
    };

    // One link alone, as JUCE's own Ogg Vorbis writer makes a file: a second of tones, or more.
    juce::MemoryBlock encodeLink (const Link& link, double seconds = 1.0)
    {
        juce::AudioBuffer<float> tones (link.channels, (int) (link.rate * seconds));
        for (int c = 0; c < link.channels; ++c)
            for (int i = 0; i < tones.getNumSamples(); ++i)
                tones.setSample (c, i, (float) (0.5 / (c + 1) * std::sin (2.0 * juce::MathConstants<double>::pi * link.hz * (c + 1) * i / link.rate)));
        juce::MemoryBlock bytes;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::OggVorbisAudioFormat().createWriterFor (stream, link.rate, (unsigned int) link.channels, 16, {}, 6));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << "no Ogg Vorbis writer for " << link.channels << " channels at " << link.rate << " Hz";
            return {};
        }
        writer->writeFromAudioSampleBuffer (tones, 0, tones.getNumSamples());
        writer.reset();
        return bytes;
    }

    // Where each page of an Ogg stream starts, and its length.
    std::vector<std::pair<size_t, size_t>> oggPages (const juce::MemoryBlock& stream)
    {
        std::vector<std::pair<size_t, size_t>> pages;
        const auto* b = static_cast<const juce::uint8*> (stream.getData());
        for (size_t at = 0; at + 27 <= stream.getSize() && std::memcmp (b + at, "OggS", 4) == 0;)
        {
            size_t length = 27 + b[at + 26];
            for (int i = 0; i < b[at + 26]; ++i)
                length += b[at + 27 + (size_t) i];
            pages.emplace_back (at, length);
            at += length;
        }
        return pages;
    }

    // The granule position of the page at a place: its last sample (for audio pages).
    juce::int64 granuleAt (const juce::MemoryBlock& stream, size_t page)
    {
        juce::int64 granule = 0;
        std::memcpy (&granule, static_cast<const char*> (stream.getData()) + page + 6, 8);
        return granule;
    }

    juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::AudioBuffer<float> takeOf (TapeEngine& engine, int track)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (track, take);
        return take;
    }

    // The largest difference between two mono buffers of the same length; infinity otherwise.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() < 1 || b.getNumChannels() < 1)
            return INFINITY;
        float most = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            most = juce::jmax (most, std::abs (a.getSample (0, i) - b.getSample (0, i)));
        return most;
    }
}

// `cat a48.ogg a44.ogg > chained.ogg` gave a take of the first link's rate in which the second
// played 48/44.1 too fast; stereo then mono left the mono link at half its level (the reader kept
// the first link's two channels, the second silent); mono then six channels took the first
// channel of the six alone. A file joined to itself, or A + B + A, gave its first link alone
// (72,000 of 216,000 samples), without a word: the library tells the links apart by the serial
// numbers of their pages, and took every page after the first link's start whose number it had
// seen for that link; a 48 + 44.1 + 48 kHz chain of that kind passed the refusal of mixed rates.
// The take of a chain is now each link's own take, one after another, or the chain is refused,
// by IMPORT and a load alike, and the track keeps its take.
TEST (ChainedOgg, EachLinkGivesItsOwnTakeOrTheChainIsRefused)
{
    vzdtest::TempDir temp;
    struct Case
    {
        const char* name;
        std::vector<Link> links;
        const char* refusal;      // after the file's name; null when the chain imports
        std::vector<int> order;   // the links written, by index, the same bytes each time; all in turn when empty
    };
    const Case cases[] {
        { "same.ogg",        { { 48000, 2, 441 }, { 48000, 2, 660 } }, nullptr, {} },
        { "rates.ogg",       { { 48000, 2, 441 }, { 44100, 2, 441 } },
          " is a chain of Ogg Vorbis streams at different sample rates (48000 Hz, then 44100 Hz), which this program can't read", {} },
        { "three-rates.ogg", { { 44100, 1, 441 }, { 44100, 1, 330 }, { 48000, 1, 441 }, { 44100, 1, 441 } },
          " is a chain of Ogg Vorbis streams at different sample rates (44100 Hz, then 48000 Hz, then 44100 Hz), which this program can't read", {} },
        { "stereo-mono.ogg", { { 48000, 2, 441 }, { 48000, 1, 660 } }, nullptr, {} },
        { "mono-six.ogg",    { { 48000, 1, 441 }, { 48000, 6, 110 } }, nullptr, {} },
        { "twice.ogg",       { { 48000, 2, 441 } }, nullptr, { 0, 0 } },
        { "a-b-a.ogg",       { { 48000, 2, 441 }, { 48000, 1, 660 } }, nullptr, { 0, 1, 0 } },
        { "a-b-a-rates.ogg", { { 48000, 2, 441 }, { 44100, 2, 330 } },
          " is a chain of Ogg Vorbis streams at different sample rates (48000 Hz, then 44100 Hz, then 48000 Hz), which this program can't read",
          { 0, 1, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::MemoryBlock> encoded;
        for (const auto& link : c.links)
            encoded.push_back (encodeLink (link));
        auto order = c.order;
        for (int i = 0; order.size() < c.links.size() && c.order.empty(); ++i)
            order.push_back (i);

        juce::MemoryBlock chain;
        juce::AudioBuffer<float> expected (1, 0);
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto& bytes = encoded[(size_t) order[i]];
            chain.append (bytes.getData(), bytes.getSize());
            if (c.refusal != nullptr)
                continue;

            // the link alone, mixed to mono at the tape's rate, as its own file imports
            const auto alone = writeBytes (temp / ("link" + juce::String ((int) i) + ".ogg"), bytes);
            juce::AudioBuffer<float> own;
            juce::String error;
            ASSERT_TRUE (loadAudioFile (alone, own, 48000, error)) << error;
            const int before = expected.getNumSamples();
            expected.setSize (1, before + own.getNumSamples(), true);
            expected.copyFrom (0, before, own, 0, 0, own.getNumSamples());
        }
        const auto file = writeBytes (temp / c.name, chain);

        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.sampleRate = 48000;
        juce::AudioBuffer<float> old (1, 1000);
        old.clear();
        old.setSample (0, 10, 0.5f);
        engine.writeTrack (0, old);

        juce::String importError, loadError;
        juce::AudioBuffer<float> loaded;
        const bool imported = engine.importFile (0, file, importError);
        const bool load = loadAudioFile (file, loaded, 48000, loadError);
        if (c.refusal != nullptr)
        {
            const auto refusal = juce::String (c.name) + c.refusal + dash + "convert it to one stream at one rate.";
            EXPECT_FALSE (imported);
            EXPECT_EQ (importError, refusal);
            EXPECT_FALSE (load);
            EXPECT_EQ (loadError, refusal);
            const auto kept = takeOf (engine, 0);
            EXPECT_EQ (kept.getNumSamples(), 1000);
            EXPECT_EQ (kept.getSample (0, 10), 0.5f);
            continue;
        }

        ASSERT_TRUE (imported) << importError;
        ASSERT_TRUE (load) << loadError;
        ASSERT_GT (expected.getNumSamples(), 0);
        EXPECT_LE (largestDifference (takeOf (engine, 0), expected), 1e-6f);
        EXPECT_LE (largestDifference (loaded, expected), 1e-6f);
    }
}

// A page lost amid an Ogg Vorbis stream: its checksum wrong (a bit flipped on a disk, a copy gone
// bad), so that the library passes it over, or missing altogether. The decoder went on counting
// the samples after it from where the lost page began: the take held the audio after the loss
// early, about a second of it (the pages of a quiet tone are long) then again in its own place.
// The lost page's audio is silence now, and everything else is where it belongs: the take is as
// long as the whole file's, and each of its samples is the whole file's or, within the lost
// pages' span and a packet either side, silence.
TEST (ChainedOgg, APageLostAmidTheStreamIsSilenceInItsPlace)
{
    vzdtest::TempDir temp;
    const auto whole = encodeLink ({ 48000, 2, 441 }, 8.0);
    const auto pages = oggPages (whole);
    ASSERT_GT (pages.size(), 10u);
    const auto middle = pages.size() / 2, later = pages.size() * 3 / 4;

    struct Case
    {
        const char* name;
        std::vector<size_t> damaged, missing;   // indices of pages
    };
    const Case cases[] {
        { "wrong-checksum.ogg", { middle }, {} },
        { "missing-page.ogg",   {}, { middle } },
        { "two-damaged.ogg",    { middle, later }, {} },
    };

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.sampleRate = 48000;
    juce::String error;
    ASSERT_TRUE (engine.importFile (0, writeBytes (temp / "whole.ogg", whole), error)) << error;
    const auto clean = takeOf (engine, 0);
    ASSERT_EQ (clean.getNumSamples(), 8 * 48000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock file;
        std::vector<juce::Range<juce::int64>> lost;   // the samples of the lost pages, with a packet either side
        for (size_t p = 0; p < pages.size(); ++p)
        {
            const auto [at, length] = pages[p];
            const bool damaged = std::find (c.damaged.begin(), c.damaged.end(), p) != c.damaged.end();
            const bool missing = std::find (c.missing.begin(), c.missing.end(), p) != c.missing.end();
            if (damaged || missing)
                lost.push_back ({ granuleAt (whole, pages[p - 1].first) - 2048, granuleAt (whole, at) + 2048 });
            if (missing)
                continue;
            const auto start = file.getSize();
            file.append (static_cast<const char*> (whole.getData()) + at, length);
            if (damaged)
                static_cast<juce::uint8*> (file.getData())[start + length - 7] ^= 0x55;   // a byte of its audio
        }

        ASSERT_TRUE (engine.importFile (0, writeBytes (temp / c.name, file), error)) << error;
        const auto take = takeOf (engine, 0);
        ASSERT_EQ (take.getNumSamples(), clean.getNumSamples());
        int silent = 0, wrong = 0;
        for (int i = 0; i < take.getNumSamples(); ++i)
        {
            if (std::abs (take.getSample (0, i) - clean.getSample (0, i)) <= 1e-6f)
                continue;
            const bool inLostPage = std::any_of (lost.begin(), lost.end(), [i] (auto r) { return r.contains (i); });
            (inLostPage && take.getSample (0, i) == 0.0f ? silent : wrong)++;
        }
        EXPECT_EQ (wrong, 0);
        EXPECT_GT (silent, 0);
    }
}
