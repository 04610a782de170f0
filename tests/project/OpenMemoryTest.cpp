// OPEN holds one tape at a time: the takes are checked while the tape stays, and read into the
// memory the erased tape gave back. Measured as the heap bytes held at once, counted at every
// allocation (support/alloc/HeapBytes), never as the process's resident memory.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"
#include "support/alloc/HeapBytes.h"

#include <cmath>

namespace
{
    juce::AudioBuffer<float> tone (int n, float freq)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.25f * std::sin ((float) i * freq));
        return b;
    }
}

// A tape of four 30-second takes is open; a project of four 40-second takes (one of them at
// 44.1 kHz, resampled on the way) is opened over it. Reading the new takes beside the tape held
// both at once (54 MB here where 31 MB do; a one-hour tape of ten tracks needed 13.8 GB to open
// another). The heap never holds more than the larger of the two tapes and a little besides.
TEST (OpenMemory, OpeningATapeNeverHoldsItBesideTheOneItReplaces)
{
    if (! vzdtest::heapBytesCounted())
        GTEST_SKIP() << "the sanitizer's own allocator counts the heap in this build";

    vzdtest::TempDir projects;
    Settings settings;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    TapeEngine engine (nullptr);
    engine.setTrackCount (4);
    TapeProject project (engine, settings);

    const int rate = 48000;
    const auto takeBytes = [&] (double seconds) { return (long long) std::ceil (seconds / 10.0) * 10 * rate * (long long) sizeof (float); };

    // the project to open, written with the program's own writer
    project.name = "Long";
    for (int t = 0; t < 4; ++t)
        engine.writeTrack (t, tone (40 * rate, 0.01f * (float) (t + 1)));
    ASSERT_EQ (project.save ({}), "");
    const auto folder = project.getProjectFolder();
    ASSERT_TRUE (writeWavFile (folder.getChildFile ("track4_raw.wav"), tone (40 * 44100, 0.02f), 44100, 0));
    const auto newTape = 4 * takeBytes (40.0);

    // the tape that is open: four takes of 30 s
    project.newTape();
    for (int t = 0; t < 4; ++t)
        engine.writeTrack (t, tone (30 * rate, 0.03f * (float) (t + 1)));
    const auto oldTape = 4 * takeBytes (30.0);

    const auto before = vzdtest::heapBytesInUse();
    vzdtest::resetHeapPeak();
    ASSERT_EQ (project.open (folder), "");
    const auto peak = vzdtest::heapPeakBytes();
    for (int t = 0; t < 4; ++t)
        EXPECT_GE (engine.tracks[(size_t) t]->recordedLength.load(), 40 * rate) << t;

    // what the heap held besides the old tape, against the larger tape and a few blocks of
    // reading (a file's block, the resampler, the chains' reset)
    const auto withoutOldTape = before - oldTape;
    const long long room = 4 << 20;
    EXPECT_LE (peak - withoutOldTape, juce::jmax (oldTape, newTape) + room)
        << "peak " << peak << " B, before " << before << " B, old tape " << oldTape << " B, new tape " << newTape << " B";
}
