// The block-by-block reading of a file as one channel at another rate gives, sample for sample,
// what one resampling call over the whole file's mono mix gives, however the output is asked for.
#include "engine/MonoFileStream.h"
#include "engine/Resampler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    // A 32-bit float WAV of noise at the given rate; returns the mono mix as the stream should see it.
    std::vector<float> writeNoise (const juce::File& file, double rate, int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (length + channels);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        juce::WavAudioFormat wav;
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return {};
        stream.release();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
        writer.reset();

        std::vector<float> mono ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            float sum = buffer.getSample (0, i);
            for (int c = 1; c < channels; ++c)
                sum += buffer.getSample (c, i);
            mono[(size_t) i] = channels > 1 ? sum * (1.0f / (float) channels) : sum;
        }
        return mono;
    }
}

TEST (MonoFileStream, GivesWhatOneCallOverTheWholeFileGives)
{
    vzdtest::TempDir temp;
    struct Case { double fileRate; int channels; int length; int outLength; };
    const Case cases[] = {
        { 44100, 2, 150001, 0 },      // up: a few outputs more than inputs
        { 96000, 3, 150001, 0 },      // down by two
        { 1048575, 1, 200000, 0 },    // down by more than twenty
        { 48000, 2, 150001, 0 },      // the same rate: a copy
        { 1000, 1, 40, 50000 },       // 40 input samples for 1920 outputs
        { 44100, 1, 70000, 90000 },   // more output than the input covers: silence after its end
    };
    const double outRate = 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto file = temp / "noise.wav";
        const auto mono = writeNoise (file, c.fileRate, c.channels, c.length);
        ASSERT_EQ ((int) mono.size(), c.length);
        const double ratio = c.fileRate == outRate ? 1.0 : c.fileRate / outRate;
        const int outLength = c.outLength > 0 ? c.outLength : (int) std::ceil (c.length / ratio);

        std::vector<float> expected ((size_t) outLength);
        if (ratio == 1.0)
        {
            std::memcpy (expected.data(), mono.data(), (size_t) juce::jmin (outLength, c.length) * sizeof (float));
        }
        else
            Resampler::resample (ratio, mono.data(), (size_t) c.length, expected.data(), (size_t) outLength);

        // asked for in parts of several sizes, across the stream's own blocks
        for (int part : { outLength, 65539, 4801, 1 })
        {
            if (part == 1 && outLength > 100000)
                continue;
            SCOPED_TRACE ("parts of " + juce::String (part));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            MonoFileStream stream (*reader, reader->lengthInSamples, ratio);
            std::vector<float> got ((size_t) outLength, 99.0f);
            for (int done = 0; done < outLength; done += part)
                ASSERT_TRUE (stream.read (got.data() + done, juce::jmin (part, outLength - done)));
            int firstDifference = -1;
            for (int i = 0; i < outLength && firstDifference < 0; ++i)
                if (std::memcmp (&got[(size_t) i], &expected[(size_t) i], sizeof (float)) != 0)
                    firstDifference = i;
            EXPECT_EQ (firstDifference, -1) << "got " << got[(size_t) juce::jmax (0, firstDifference)]
                                            << ", expected " << expected[(size_t) juce::jmax (0, firstDifference)];
        }
    }
}

// A reader that fails part way: the stream says so and leaves silence from there on.
TEST (MonoFileStream, AFailedReadIsReportedAndLeavesSilence)
{
    struct Failing : juce::AudioFormatReader
    {
        Failing() : juce::AudioFormatReader (nullptr, "test")
        {
            sampleRate = 48000;
            numChannels = 1;
            lengthInSamples = 200000;
            usesFloatingPointData = true;
        }
        bool readSamples (int* const* dest, int, int offset, juce::int64 start, int n) override
        {
            for (int i = 0; i < n; ++i)
                reinterpret_cast<float*> (dest[0])[offset + i] = 0.25f;
            return start + n <= 100000;
        }
    } reader;

    MonoFileStream stream (reader, reader.lengthInSamples, 1.0);
    std::vector<float> out (200000, 99.0f);
    EXPECT_TRUE (stream.read (out.data(), 65536));
    EXPECT_FALSE (stream.read (out.data() + 65536, 200000 - 65536));
    EXPECT_EQ (out[65535], 0.25f);
    EXPECT_EQ (out[65536], 0.0f);
    EXPECT_EQ (out.back(), 0.0f);
}

// A file may declare up to 32767 channels: a block of 65536 samples of each took 8.6 GB for such
// a file, and 537 MB for one of 4096 samples. The block is capped by samples in all now; run with
// the address space capped a little above what the process uses, the stream gives the same mono
// mix as ever, at the file's rate and resampled.
namespace
{
    struct ManyChannels : juce::AudioFormatReader
    {
        ManyChannels() : juce::AudioFormatReader (nullptr, "test")
        {
            sampleRate = 44100;
            numChannels = 32767;
            lengthInSamples = 4096;
            usesFloatingPointData = true;
        }
        // multiples of 1/64 below 1: any sum of them over the channels is exact
        static float value (int channel, juce::int64 sample) { return (float) ((channel * 31 + sample * 17) % 64 - 32) / 64.0f; }
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n) override
        {
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    for (int i = 0; i < n; ++i)
                        reinterpret_cast<float*> (dest[c])[offset + i] = value (c, start + i);
            return true;
        }
    };

    [[noreturn]] void streamUnderMemoryCap()
    {
        vzdtest::capAddressSpace ((size_t) 256 << 20);

        ManyChannels reader;
        const int length = (int) reader.lengthInSamples;
        std::vector<float> mono ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            float sum = ManyChannels::value (0, i);
            for (int c = 1; c < (int) reader.numChannels; ++c)
                sum += ManyChannels::value (c, i);
            mono[(size_t) i] = sum * (1.0f / (float) reader.numChannels);
        }

        bool same = true;
        for (double ratio : { 1.0, 44100.0 / 48000.0 })
        {
            const int outLength = (int) std::ceil (length / ratio);
            std::vector<float> expected ((size_t) outLength), got ((size_t) outLength);
            if (ratio == 1.0)
                expected = mono;
            else
                Resampler::resample (ratio, mono.data(), (size_t) length, expected.data(), (size_t) outLength);
            MonoFileStream stream (reader, length, ratio);
            same = same && stream.read (got.data(), outLength)
                   && std::memcmp (got.data(), expected.data(), sizeof (float) * (size_t) outLength) == 0;
            std::fprintf (stderr, "ratio %g: %s\n", ratio, same ? "same" : "differs");
        }
        std::_Exit (same ? 0 : 1);
    }
}

TEST (MonoFileStream, ThousandsOfChannelsStreamThroughABoundedBlock)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";
    EXPECT_EXIT (streamUnderMemoryCap(), ::testing::ExitedWithCode (0), "");
}
