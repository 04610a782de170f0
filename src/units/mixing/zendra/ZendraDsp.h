#pragma once
// One channel of the ZENDRA limiter: input drive, a peak (or true-peak) detector, a sliding
// minimum over the lookahead window, an envelope with attack inside the lookahead and a release
// shaped by the character, the delay line, optional dither and the final clamp to the ceiling.
// Every buffer lives inside the object: nothing is allocated while processing.
#include "units/mixing/zendra/TruePeakDetector.h"

#include <cstdint>

namespace forgeline
{
    struct ZendraDsp
    {
        static constexpr int ringSize = 4096;
        static constexpr int maxLookahead = 4079;    // the window (lookahead + 1) always fits the queue
        static constexpr int truePeakDelay = 16;     // the detector's own delay

        // Clears the running state for a sample rate (at least 8000 Hz) and sets the lookahead
        // to 1.5 ms.
        void prepare (double hostSampleRate);

        // Limits one block of one channel in place.
        void process (float* samples, int count) noexcept;

        // The delay of the output behind the input, in samples, with the current settings.
        int getDelay() const noexcept;

        // Settings, written before each block.
        float gainDb = 3.0f;          // input gain, dB
        float ceilingDb = -1.0f;      // dBFS
        float releaseMs = 120.0f;     // manual release
        bool autoRelease = false;
        int32_t character = 0;        // CLEAR, PUNCH, GLUE, LOUD
        int32_t oversampling = 4;     // true-peak factor 1, 2, 4 or 8
        bool truePeak = true;
        int32_t dither = 0;           // OFF, 16, 24

        // Running state.
        float grDisplayDb = 0.0f;     // gain reduction, instant rise and slow fall
        float sampleRate = 48000.0f;
        int32_t lookahead = 72;
        float delayRing[ringSize] {};
        int32_t delayWrite = 0;
        float queueValue[ringSize];
        int64_t queueIndex[ringSize] {};
        int64_t queueHead = 0, queueTail = 0, sampleCounter = 0;
        float envelope = 1.0f;
        float glueEnvelope = 1.0f;
        TruePeakDetector inputDetector;
        int32_t detectorOversampling = -1;
        uint32_t ditherState = 0x1234abcdu;
        float lastNoise = 0.0f;

        ZendraDsp() noexcept
        {
            for (auto& v : queueValue)
                v = 1.0f;
        }
    };
}
