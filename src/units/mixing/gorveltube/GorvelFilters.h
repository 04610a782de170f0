#pragma once
// The biquad of the tube unit and its five designers (audio-EQ cookbook forms).

namespace gtui
{
    // Two-channel biquad in transposed direct form II, coefficients already divided by a0,
    // computed in double whatever the sample type.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1[2] {}, s2[2] {};

        inline double process (double x, int channel) noexcept
        {
            const double y = b0 * x + s1[channel];
            s1[channel] = b1 * x - a1 * y + s2[channel];
            s2[channel] = b2 * x - a2 * y;
            return y;
        }

        void clear() noexcept
        {
            s1[0] = s1[1] = s2[0] = s2[1] = 0.0;
        }

        void setIdentity() noexcept
        {
            b0 = 1.0;
            b1 = b2 = a1 = a2 = 0.0;
        }
    };

    // Each designer keeps the frequency at or below 0.45 of the given rate, so that a filter
    // asked for more than the rate can carry stays stable and keeps its shape.
    void designHighShelf (Biquad& filter, double sampleRate, double frequency, double q, double gainDb);
    void designLowShelf (Biquad& filter, double sampleRate, double frequency, double q, double gainDb);
    void designPeak (Biquad& filter, double sampleRate, double frequency, double q, double gainDb);
    void designHighPass (Biquad& filter, double sampleRate, double frequency, double q);
    void designLowPass (Biquad& filter, double sampleRate, double frequency, double q);

    // The frequency a designer actually uses at this rate.
    double limitDesignFrequency (double sampleRate, double frequency);
}
