#include "engine/FlacFileFormat.h"

#include "engine/AudioFileMarks.h"
#include "platform/FileHandle.h"
#include "platform/StreamView.h"

namespace
{
    // The first length bytes of a stream: a FLAC file without the hole it ends in. The stream is
    // the view's once a reader takes the view, and stays with whoever gave it otherwise. Ends
    // where the stream does (a file cut meanwhile, a read that failed): libFLAC asks again and
    // again for bytes it is not told have ended.
    class DataView final : public platform::StreamView
    {
    public:
        DataView (juce::InputStream& sourceStream, juce::int64 viewLength) : source (sourceStream), length (viewLength) {}

        ~DataView() override
        {
            if (owner)
                delete &source;
        }

        void takeSource() { owner = true; }

        juce::InputStream& getViewedStream() override { return source; }
        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length || ended; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            ended = false;
            return true;
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto wanted = (int) juce::jmin ((juce::int64) maxBytesToRead, length - position);
            if (wanted <= 0)
                return 0;
            const int got = source.setPosition (position) ? juce::jmax (0, source.read (destBuffer, wanted)) : 0;
            if (got > 0)
                position += got;
            else
                ended = true;
            return got;
        }

    private:
        juce::InputStream& source;
        const juce::int64 length;
        juce::int64 position = 0;
        bool owner = false, ended = false;
    };
}

juce::AudioFormatReader* FlacFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (! startsWithMark (*sourceStream, "fLaC"))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    const auto size = sourceStream->getTotalLength();
    const auto end = platform::FileHandle::getEndOfData (*sourceStream);
    if (end < 0 || size < 0 || end >= size)
        return juce::FlacAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);

    // A stream whose length its header does not give is read through to count its samples, and
    // libFLAC looks for frames all through a hole the file ends in: the library sees the file
    // only up to where its written bytes end.
    auto view = std::make_unique<DataView> (*sourceStream, end);
    if (auto* reader = juce::FlacAudioFormat::createReaderFor (view.get(), false))
    {
        view->takeSource();
        view.release();   // the reader's now
        return reader;
    }
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
