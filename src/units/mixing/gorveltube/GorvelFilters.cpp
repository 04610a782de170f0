/*
 * Designs the tube unit's biquads from cookbook formulas. angleOf turns frequency and Q into the
 * cosine and alpha that every form shares. Each designer then builds the six raw coefficients of
 * its shape, and assign divides them by a0 into the normalised form that Biquad::process expects.
 * The designers write only coefficients, so a filter redesigned while running keeps its states.
 */
#include "units/mixing/gorveltube/GorvelFilters.h"

#include <algorithm>
#include <cmath>

namespace gtui
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586476925286766559;

        struct Angle
        {
            // cosW is the cosine of the normalised angle; alpha is sin(w) / (2Q).
            double cosW, alpha;
        };

        Angle angleOf (double sampleRate, double frequency, double q)
        {
            // The frequency is limited before the angle is taken; at 48 kHz a request for 30 kHz
            // is designed at 21.6 kHz.
            const double w = twoPi * limitDesignFrequency (sampleRate, frequency) / sampleRate;
            // Q is held at 0.001 or above, so a Q of zero or below never divides by zero.
            return { std::cos (w), std::sin (w) / (2.0 * std::max (q, 1.0e-3)) };
        }

        // a0 itself is not kept; with a1 and a2 divided by it, process subtracts a1*y and a2*y, as
        // the cookbook's difference equation does.
        void assign (Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2)
        {
            f.b0 = b0 / a0;
            f.b1 = b1 / a0;
            f.b2 = b2 / a0;
            f.a1 = a1 / a0;
            f.a2 = a2 / a0;
        }
    }

    // The lower bound is 1e-4 of the rate, which is 4.8 Hz at 48 kHz.
    double limitDesignFrequency (double sampleRate, double frequency)
    {
        // Never at or past Nyquist, and never at 0 Hz, where the forms below degenerate.
        return std::clamp (frequency, 1.0e-4 * sampleRate, 0.45 * sampleRate);
    }

    void designHighShelf (Biquad& f, double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [c, alpha] = angleOf (sampleRate, frequency, q);
        // A is the square root of the linear gain; +12 dB gives A = 10^0.3, about 1.995.
        const double A = std::pow (10.0, gainDb / 40.0);
        // k = 2 * sqrt(A) * alpha is the shelf's slope term, shared by the numerator and the
        // denominator.
        const double k = 2.0 * std::sqrt (A) * alpha;
        assign (f, A * ((A + 1.0) + (A - 1.0) * c + k),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                   A * ((A + 1.0) + (A - 1.0) * c - k),
                   (A + 1.0) - (A - 1.0) * c + k,
                   2.0 * ((A - 1.0) - (A + 1.0) * c),
                   (A + 1.0) - (A - 1.0) * c - k);
    }

    void designLowShelf (Biquad& f, double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [c, alpha] = angleOf (sampleRate, frequency, q);
        const double A = std::pow (10.0, gainDb / 40.0);
        const double k = 2.0 * std::sqrt (A) * alpha;
        assign (f, A * ((A + 1.0) - (A - 1.0) * c + k),
                   2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                   A * ((A + 1.0) - (A - 1.0) * c - k),
                   (A + 1.0) + (A - 1.0) * c + k,
                   -2.0 * ((A - 1.0) + (A + 1.0) * c),
                   (A + 1.0) + (A - 1.0) * c - k);
    }

    void designPeak (Biquad& f, double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [c, alpha] = angleOf (sampleRate, frequency, q);
        const double A = std::pow (10.0, gainDb / 40.0);
        // At 0 dB, A is 1, so the numerator equals the denominator and the bell passes the signal
        // unchanged.
        assign (f, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A,
                   1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    }

    void designHighPass (Biquad& f, double sampleRate, double frequency, double q)
    {
        const auto [c, alpha] = angleOf (sampleRate, frequency, q);
        // The numerator sums to zero (b0 + b1 + b2 = 0), so the gain at DC is zero.
        assign (f, (1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5,
                   1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    void designLowPass (Biquad& f, double sampleRate, double frequency, double q)
    {
        const auto [c, alpha] = angleOf (sampleRate, frequency, q);
        // The numerator and denominator both sum to 2 - 2c, so the gain at DC is exactly one.
        assign (f, (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5,
                   1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }
}
