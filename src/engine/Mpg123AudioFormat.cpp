#include "engine/Mpg123AudioFormat.h"

#include "platform/FileHandle.h"

#include <mpg123.h>

#include <climits>
#include <cstdio>

namespace
{
    const char* const mp3FormatName = "MP3 file";

    // The decoder reads the file through the JUCE stream it was given; a read that failed is an
    // error to it, not the end of the file.
    mpg123_ssize_t readStream (void* handle, void* buffer, size_t bytes)
    {
        auto* in = static_cast<juce::InputStream*> (handle);
        const int got = in->read (buffer, (int) juce::jmin (bytes, (size_t) INT_MAX));
        return got <= 0 && platform::FileHandle::getReadError (*in) != 0 ? -1 : (mpg123_ssize_t) juce::jmax (0, got);
    }

    off_t seekStream (void* handle, off_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (handle);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = in->getTotalLength();
            if (total < 0)
                return -1;
            target += total;
        }
        if (target < 0 || ! in->setPosition (target))
            return -1;
        return (off_t) in->getPosition();
    }

    class Mpg123Reader final : public juce::AudioFormatReader
    {
    public:
        explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, mp3FormatName)
        {
            usesFloatingPointData = true;
            bitsPerSample = 32;
            sampleRate = 0;

            handle = mpg123_new (nullptr, nullptr);
            if (handle == nullptr)
                return;

            // Quiet, one MPEG stream per file (no change of rate or layer half way), float output.
            mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_GAPLESS, 0.0);
            if (! allowFormats (0, MPG123_MONO | MPG123_STEREO)
                || mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
                || mpg123_open_handle (handle, input) != MPG123_OK)
                return;

            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
                return;

            // The output keeps the first frame's layout; the decoder converts any frame that
            // differs. The length is counted frame by frame: a header's promise is not taken.
            if (! allowFormats (rate, channels) || mpg123_scan (handle) != MPG123_OK)
                return;
            const auto length = mpg123_length (handle);
            const auto start = mpg123_tell (handle);
            if (length < 0 || start < 0)
                return;

            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            lengthInSamples = (juce::int64) length;
            position = (juce::int64) start;
            ok = true;
        }

        ~Mpg123Reader() override
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

        bool isOpen() const { return ok; }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (! ok)
                return false;

            const auto clearFrom = [&] (int done)
            {
                for (int c = 0; c < numDestChannels; ++c)
                    if (destSamples[c] != nullptr)
                        juce::zeromem (destSamples[c] + startOffsetInDestBuffer + done,
                                       (size_t) (numSamples - done) * sizeof (float));
            };

            // Nothing lies beyond the counted length.
            const auto inFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                                    lengthInSamples - startSampleInFile);
            if (inFile < numSamples)
                clearFrom (inFile);
            if (inFile <= 0)
                return true;

            if (startSampleInFile != position)
            {
                const auto reached = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
                if (reached != (off_t) startSampleInFile)
                {
                    position = -1;   // unknown: the next read seeks again
                    return false;
                }
                position = startSampleInFile;
            }

            const int channels = (int) numChannels;
            int done = 0, idle = 0;
            while (done < inFile && idle < 4)
            {
                const int want = juce::jmin (inFile - done, framesPerRead);
                size_t bytes = 0;
                const int result = mpg123_read (handle, interleaved, (size_t) (want * channels) * sizeof (float), &bytes);
                const int got = (int) (bytes / (sizeof (float) * (size_t) channels));

                for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
                    if (destSamples[c] != nullptr)
                    {
                        auto* dest = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
                        for (int i = 0; i < got; ++i)
                            dest[i] = interleaved[i * channels + c];
                    }
                done += got;
                position += got;
                idle = got > 0 ? 0 : idle + 1;   // a change of format gives nothing once

                // the end of the stream before the counted length, or a frame that cannot be decoded
                if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    break;
            }

            if (done < inFile)
            {
                clearFrom (done);
                position = -1;
                return false;
            }
            return true;
        }

    private:
        // Float output only: all rates (rate 0) or one, with the given channel layouts.
        bool allowFormats (long rate, int channels)
        {
            if (mpg123_format_none (handle) != MPG123_OK)
                return false;
            if (rate > 0)
                return mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;

            const long* rates = nullptr;
            size_t count = 0;
            mpg123_rates (&rates, &count);
            for (size_t i = 0; i < count; ++i)
                if (mpg123_format (handle, rates[i], channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
                    return false;
            return count > 0;
        }

        static constexpr int framesPerRead = 4096;
        mpg123_handle* handle = nullptr;
        float interleaved[framesPerRead * 2] {};
        juce::int64 position = 0;   // the next sample the decoder gives; -1 when unknown
        bool ok = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
    };
}

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3")
{
    // a no-op from libmpg123 1.27 on, needed once before any handle on older ones
    static const int initialised = mpg123_init();
    juce::ignoreUnused (initialised);
}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()   { return {}; }
bool Mpg123AudioFormat::canDoStereo()                        { return true; }
bool Mpg123AudioFormat::canDoMono()                          { return true; }
bool Mpg123AudioFormat::isCompressed()                       { return true; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;   // the caller keeps its stream
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
