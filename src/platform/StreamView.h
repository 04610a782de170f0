#pragma once
#include <juce_core/juce_core.h>

namespace platform
{
    // A stream that reads its bytes from another one, as a view of part of a file does: a read of
    // the other that failed is asked for through the view (FileHandle::getReadError). A view
    // answers no read below 0 either, and counts as exhausted once the stream it reads is.
    class StreamView : public juce::InputStream
    {
    public:
        virtual juce::InputStream& getViewedStream() = 0;
    };
}
