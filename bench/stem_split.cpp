// Stem split figures: speed as a multiple of real time, peak memory for a short and a long
// source, and the signal-to-distortion ratio of each stem on a synthetic band whose four parts
// are known. Prints figures; never a test.
//
//   bench_stem_split [--quick]     (--quick skips the 10-minute memory run)
#include "project/StemSeparation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>

namespace
{
    // Rate of both the synthesis and the WAV files written, so every count of samples below is a
    // time at 48 kHz.
    constexpr double fs = 48000.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const char* const stemNames[] = { "DRUMS", "BASS", "VOCALS", "INSTR" };

    //==============================================================================
    // A synthetic band, rendered block by block: drums (kick and noise bursts), a low bass line,
    // a centred voice-like harmonic line with vibrato (150 Hz .. 5 kHz) and panned sustained chords.
    // Each part is a stereo signal; the mix is their sum.
    class SyntheticBand
    {
    public:
        // parts[0..3] = DRUMS, BASS, VOCALS, INSTR; each 2 channels x n samples.
        void render (std::array<juce::AudioBuffer<float>, 4>& parts, int n)
        {
            for (auto& p : parts)
            {
                // Reuses each part's memory when n fits the earlier allocation; the clear matters
                // because drums and chords only add into their buffers.
                p.setSize (2, n, false, false, true);
                p.clear();
            }

            // t carries across render calls, so the band depends only on the absolute sample
            // index: rendering 30 s at once or in 1 s blocks gives the same samples.
            for (int i = 0; i < n; ++i, ++t)
            {
                const double sec = (double) t / fs;

                // drums: 120 bpm, kick on 1 and 3, snare on 2 and 4, hats on eighths
                const juce::int64 beat = 24000, eighth = 12000;
                // 24000 samples is 0.5 s, one beat at 120 bpm; beatIndex counts beats 0..3 within
                // a bar of 96000 samples.
                const juce::int64 inBeat = t % beat, inEighth = t % eighth;
                const juce::int64 beatIndex = (t / beat) % 4;
                float dl = 0.0f, dr = 0.0f;

                if (beatIndex == 0 || beatIndex == 2)
                {
                    const double tau = (double) inBeat / fs;
                    // The kick's pitch falls from 120 Hz at the hit towards 45 Hz; integrating the
                    // frequency into a phase keeps the sweep free of jumps.
                    kickPhase += twoPi * (45.0 + 75.0 * std::exp (-tau * 30.0)) / fs;
                    const float k = 0.8f * (float) (std::exp (-tau * 9.0) * std::sin (kickPhase));
                    dl += k; dr += k;
                }
                else
                {
                    // Resetting on the off beats makes every kick start at sine phase zero.
                    kickPhase = 0.0;
                    const double tau = (double) inBeat / fs;
                    // Snare: noise in -0.175 .. 0.175 plus a 190 Hz tone, both under one decay.
                    const float s = (float) std::exp (-tau * 28.0) * (0.35f * noise.nextFloat() - 0.175f
                                    + 0.15f * (float) std::sin (twoPi * 190.0 * tau));
                    dl += s; dr += s;
                }

                const float white = noise.nextFloat() * 2.0f - 1.0f;
                const float hiss = white - lastWhite;   // first difference: a bright noise
                lastWhite = white;
                const float hat = 0.12f * (float) std::exp (-(double) inEighth / fs * 90.0) * hiss;
                // The hat is 0.7 on the left and full on the right, so the drum part differs
                // between its channels.
                dl += 0.7f * hat;
                dr += hat;

                parts[0].setSample (0, i, dl);
                parts[0].setSample (1, i, dr);

                // bass: a new note every half bar, E1..G2 fundamentals, soft attack and release
                static const double bassNotes[] = { 41.2, 55.0, 49.0, 61.7, 73.4, 65.4, 55.0, 98.0 };
                // 48000 samples is 1 s, half a bar; the eight notes repeat every 8 s.
                const juce::int64 note = 48000;
                const double bassHz = bassNotes[(t / note) % 8];
                const double inNote = (double) (t % note) / fs;
                // Rises to full in 20 ms, decays slowly, and falls to zero over the last 50 ms of
                // the note: at 0.99 s the last factor is 0.2.
                const double bassEnv = std::min (1.0, inNote * 50.0) * std::exp (-inNote * 0.8) * std::min (1.0, (1.0 - inNote) * 20.0);
                bassPhase += twoPi * bassHz / fs;
                // Fundamental plus a second harmonic at 0.3, written identically to both channels
                // so the bass sits in the centre.
                const float b = (float) (0.45 * bassEnv * (std::sin (bassPhase) + 0.3 * std::sin (2.0 * bassPhase)));
                parts[1].setSample (0, i, b);
                parts[1].setSample (1, i, b);

                // voice: phrases of 3 s with 1 s rests, f0 160..330 Hz, 5.5 Hz vibrato of 2 %,
                // harmonics from f0 up to 5 kHz with a falling spectrum and a formant bump
                static const double melody[] = { 196.0, 220.0, 246.9, 261.6, 293.7, 261.6, 220.0, 164.8, 329.6, 293.7 };
                const double phrasePos = std::fmod (sec, 4.0);
                // Notes change every 0.5 s and the ten repeat every 5 s, out of step with the 4 s
                // phrase; the vibrato moves f0 by up to 2 % either way.
                const double f0 = melody[(t / 24000) % 10] * (1.0 + 0.02 * std::sin (twoPi * 5.5 * sec));
                voicePhase += twoPi * f0 / fs;
                // Taking off 1000 whole turns leaves every sin (h * voicePhase) unchanged, since h
                // is an integer, and keeps the phase small enough for double precision.
                if (voicePhase > twoPi * 1000.0)
                    voicePhase -= twoPi * 1000.0;
                // Ramps up over 125 ms and down over the last 125 ms of the 3 s phrase; zero
                // through the 1 s rest.
                const double voiceEnv = phrasePos < 3.0 ? std::min (1.0, phrasePos * 8.0) * std::min (1.0, (3.0 - phrasePos) * 8.0) : 0.0;
                double v = 0.0;
                if (voiceEnv > 0.0)
                    for (int h = 1; h * f0 < 5000.0; ++h)
                    {
                        const double fh = h * f0;
                        // Gains peak near 700 Hz and 2300 Hz: a harmonic at 700 Hz gets about 3,
                        // one far from both about 1, before the 1/h fall.
                        const double formant = 1.0 + 2.0 * std::exp (-std::pow ((fh - 700.0) / 250.0, 2.0))
                                                   + 1.2 * std::exp (-std::pow ((fh - 2300.0) / 400.0, 2.0));
                        v += formant / h * std::sin (h * voicePhase);
                    }
                const float vs = (float) (0.12 * voiceEnv * v);
                parts[2].setSample (0, i, vs);
                parts[2].setSample (1, i, vs);

                // chords: a triad every 2 s, three voices panned left, right and half left
                static const double chords[4][3] = { { 261.6, 329.6, 392.0 }, { 220.0, 261.6, 329.6 },
                                                     { 174.6, 220.0, 261.6 }, { 196.0, 246.9, 293.7 } };
                static const float panL[3] = { 0.95f, 0.25f, 0.8f }, panR[3] = { 0.3f, 0.97f, 0.6f };
                // 96000 samples is 2 s per chord, so the four chords repeat every 8 s, in step
                // with the bass line.
                const int chord = (int) ((t / 96000) % 4);
                const double inChord = (double) (t % 96000) / fs;
                // Reaches full in 250 ms and falls to zero over the chord's last 100 ms.
                const double chordEnv = std::min (1.0, inChord * 4.0) * std::min (1.0, (2.0 - inChord) * 10.0);
                float cl = 0.0f, cr = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    chordPhase[k] += twoPi * chords[chord][k] * 2.0 / fs;   // an octave up
                    if (chordPhase[k] > twoPi * 1000.0)
                        chordPhase[k] -= twoPi * 1000.0;
                    const float s = (float) (0.09 * chordEnv * (std::sin (chordPhase[k]) + 0.4 * std::sin (2.0 * chordPhase[k])
                                                                + 0.2 * std::sin (3.0 * chordPhase[k])));
                    // The three voices have different left and right gains, so this part is the
                    // only one besides the drums whose channels differ.
                    cl += panL[k] * s;
                    cr += panR[k] * s;
                }
                parts[3].setSample (0, i, cl);
                parts[3].setSample (1, i, cr);
            }
        }

    private:
        // Never reset: a fresh SyntheticBand starts the arrangement at sample zero.
        juce::int64 t = 0;
        juce::Random noise { 1234 };
        float lastWhite = 0.0f;
        double kickPhase = 0.0, bassPhase = 0.0, voicePhase = 0.0;
        double chordPhase[3] {};
    };

    std::unique_ptr<juce::AudioFormatWriter> openWav (const juce::File& file)
    {
        // A FileOutputStream opened on an existing file appends to it, so an old file is removed
        // first.
        file.deleteFile();
        auto out = std::make_unique<juce::FileOutputStream> (file);
        if (out->failedToOpen())
            return {};
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out.get(), fs, 2, 32, {}, 0));
        // On success the writer owns the stream and will delete it; released here so it is not
        // deleted twice. On failure the unique_ptr still frees it.
        if (w != nullptr)
            out.release();
        return w;
    }

    // Writes the band's mix, block by block, so that making a long source costs no memory.
    bool writeMix (const juce::File& file, juce::int64 samples)
    {
        auto w = openWav (file);
        if (w == nullptr)
            return false;
        SyntheticBand band;
        std::array<juce::AudioBuffer<float>, 4> parts;
        juce::AudioBuffer<float> mix;
        for (juce::int64 done = 0; done < samples;)
        {
            // One second per block; the last block takes whatever is left, so the total is exactly
            // the samples asked for.
            const int n = (int) std::min<juce::int64> (48000, samples - done);
            band.render (parts, n);
            mix.setSize (2, n, false, false, true);
            mix.clear();
            for (auto& p : parts)
                for (int c = 0; c < 2; ++c)
                    mix.addFrom (c, 0, p, c, 0, n);
            if (! w->writeFromAudioSampleBuffer (mix, 0, n))
                return false;
            done += n;
        }
        return true;
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (file));
        juce::AudioBuffer<float> b;
        if (r != nullptr)
        {
            // Reads the whole file into memory; a file that cannot be opened gives an empty
            // buffer.
            b.setSize ((int) r->numChannels, (int) r->lengthInSamples);
            r->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
        return b;
    }

    long statusKb (const char* key)
    {
        std::ifstream in ("/proc/self/status");
        std::string line;
        while (std::getline (in, line))
            if (line.rfind (key, 0) == 0)
                return std::stol (line.substr (std::strlen (key)));
        return -1;
    }

    // Resets the kernel's peak-RSS mark for this process (Linux 4.0+); false when not possible.
    bool resetPeakRss()
    {
        std::ofstream out ("/proc/self/clear_refs");
        out << "5";
        out.flush();
        return out.good();
    }

    // CPU seconds used by this thread so far: on a busy machine a fairer figure than the wall clock.
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void speedAndMemory (const juce::File& dir, double minutes)
    {
        auto source = dir.getChildFile ("mix.wav");
        const auto samples = (juce::int64) (minutes * 60.0 * fs);
        if (! writeMix (source, samples))
        {
            std::printf ("  could not write the %.0f-minute source\n", minutes);
            return;
        }

        // Reset after the source is written, so the peak read later belongs to the split and not
        // to writing the mix.
        const bool peakReset = resetPeakRss();
        const long rssBefore = statusKb ("VmRSS:");
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Only this call lies between the two clock readings, so the speed figures are for the
        // split alone.
        auto result = splitIntoStems (source, dir.getChildFile ("SPLIT"), {}, nullptr);
        const double secs = secondsSince (start);
        const double cpu = threadCpuSeconds() - cpuStart;
        const long peak = statusKb ("VmHWM:");

        if (result.error.isNotEmpty())
            std::printf ("  split failed: %s\n", result.error.toRawUTF8());

        // Speed is audio seconds over measured seconds: a 3-minute source split in 12 s reads as
        // 180 / 12 = 15x.
        std::printf ("  %4.0f min stereo 48 kHz: %6.2f s, %6.1fx real time (one thread; %6.1fx by its CPU time); "
                     "RSS before %5.1f MiB, peak during split %5.1f MiB%s\n",
                     minutes, secs, minutes * 60.0 / secs, minutes * 60.0 / cpu, rssBefore / 1024.0, peak / 1024.0,
                     peakReset ? "" : " (process peak, not reset)");

        // Removed so each run writes into an empty SPLIT folder and the temporary folder does not
        // fill up.
        dir.getChildFile ("SPLIT").deleteRecursively();
        source.deleteFile();
    }

    // Signal-to-distortion ratio: truth energy over error energy in dB, so an error with a
    // hundredth of the truth's energy gives 20 dB; estimate is read at every index of truth and
    // must be at least as large.
    double sdr (const juce::AudioBuffer<float>& truth, const juce::AudioBuffer<float>& estimate)
    {
        double s = 0.0, e = 0.0;
        for (int c = 0; c < truth.getNumChannels(); ++c)
            for (int n = 0; n < truth.getNumSamples(); ++n)
            {
                const double x = truth.getSample (c, n);
                const double d = x - estimate.getSample (c, n);
                s += x * x;
                e += d * d;
            }
        // The floor keeps the division finite when the estimate matches the truth exactly.
        return 10.0 * std::log10 (s / std::max (e, 1e-30));
    }

    void quality (const juce::File& dir)
    {
        const int seconds = 30;
        // 30 * 48000 = 1,440,000 samples, rendered in one call so the four true parts stay in
        // memory for comparison.
        const int n = seconds * (int) fs;
        SyntheticBand band;
        std::array<juce::AudioBuffer<float>, 4> parts;
        band.render (parts, n);
        juce::AudioBuffer<float> mix (2, n);
        mix.clear();
        for (auto& p : parts)
            for (int c = 0; c < 2; ++c)
                mix.addFrom (c, 0, p, c, 0, n);

        auto source = dir.getChildFile ("band.wav");
        auto w = openWav (source);
        if (w == nullptr || ! w->writeFromAudioSampleBuffer (mix, 0, n))
        {
            std::printf ("  could not write the test mix\n");
            return;
        }
        // Destroying the writer finishes and closes the file before the split reads it.
        w.reset();

        auto result = splitIntoStems (source, dir.getChildFile ("SPLIT"), {}, nullptr);
        if (result.error.isNotEmpty())
        {
            std::printf ("  split failed: %s\n", result.error.toRawUTF8());
            return;
        }

        std::printf ("  %d s synthetic band, SDR in dB against each true part\n", seconds);
        std::printf ("  %-8s %10s %14s %10s\n", "stem", "split", "mix baseline", "gain");
        for (int s = 0; s < 4; ++s)
        {
            // The stems are compared in the order DRUMS, BASS, VOCALS, INSTR, the order the parts
            // are rendered in.
            auto stem = readWav (juce::File (result.files[s]));
            const double a = sdr (parts[(size_t) s], stem);
            // The unsplit mix used as the estimate gives the baseline; the gain column is how far
            // the split improves on it.
            const double b = sdr (parts[(size_t) s], mix);
            std::printf ("  %-8s %10.2f %14.2f %+10.2f\n", stemNames[s], a, b, a - b);
        }
        dir.getChildFile ("SPLIT").deleteRecursively();
        source.deleteFile();
    }
}

int main (int argc, char** argv)
{
    // Only the first argument is looked at; anything else runs every measurement.
    const bool quick = argc > 1 && std::string (argv[1]) == "--quick";
    // Supplies a fresh path in the temporary folder, which is then made a directory for all the
    // files below.
    juce::TemporaryFile tempDir;
    auto dir = tempDir.getFile();
    dir.createDirectory();

    std::printf ("Speed\n");
    speedAndMemory (dir, 3.0);

    std::printf ("Peak memory (should not grow with the source length)\n");
    // The 1- and 10-minute runs compare peak memory across source lengths.
    speedAndMemory (dir, 1.0);
    if (! quick)
        speedAndMemory (dir, 10.0);

    std::printf ("Quality\n");
    quality (dir);

    dir.deleteRecursively();
    return 0;
}
