/*
 * Splits an audio file into four stem WAV files (drums, bass, vocals and the rest) by masking its
 * short-time spectrum. StemSplitter::run opens the source and four StemWriters inside one
 * ReplacementSet, builds the windows and frequency masks, then streams the file hop by hop. Each
 * channel's frame goes through RealTransforms, and a ring of nine spectra feeds median filters
 * over time and frequency. The masked centre frame is transformed back and overlap-added into
 * per-stem accumulators that the writers drain. The set commits all four targets together only
 * after every writer finishes; an earlier failure or cancel returns a message while the targets
 * are not yet replaced, and splitIntoStems turns exceptions into error text.
 */
#include "project/StemSeparation.h"
#include "engine/AudioFileCheck.h"
#include "engine/AudioFormats.h"

#include "platform/FileReplacement.h"
#include "platform/ReplacementSet.h"
#include "platform/FileHandle.h"
#include "platform/FiniteSamples.h"
#include "platform/FolderListing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace
{
    constexpr int fftSize = 4096;
    // Half-frame hops give 50% overlap, which the sqrt-Hann windows below need in order to add
    // back to unity.
    constexpr int hopSize = fftSize / 2;           // 2048
    constexpr int numBins = fftSize / 2 + 1;       // 2049
    constexpr int medianLength = 9;                // in frames (time) and in bins (frequency)
    constexpr int medianHalf = medianLength / 2;   // 4
    // Each magnitude row carries medianHalf zeros on both sides, 2049 + 8 = 2057 floats, so the
    // frequency median can read 4 bins past either end.
    constexpr int paddedRow = numBins + 2 * medianHalf;
    // Samples per channel that a StemWriter gathers before each write.
    constexpr int writerBlock = 65536;
    constexpr int fileBufferBytes = 32768;
    // Four hops of silence come before the source: with the centre frame four hops behind the
    // newest, the first centre frame is the one whose second half starts at source sample 0.
    constexpr juce::int64 preRollSamples = 4 * hopSize;
    // At most a billion samples, which is about 488,000 hops, well inside the int frame counter.
    constexpr juce::int64 maxSourceSamples = 1000000000;
    constexpr int numStems = 4;
    const char* const stemNames[numStems] = { "DRUMS", "BASS", "VOCALS", "INSTR" };

    // Source samples are limited to this magnitude before analysis. It lies 120 dB above full
    // scale, so real audio never meets it, and it keeps squared spectral magnitudes finite.
    constexpr float maxInputMagnitude = 1.0e6f;

    using Complex = std::complex<float>;

    // Non-finite samples become silence and all others are limited to plus or minus
    // maxInputMagnitude.
    inline float cleanSample (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;
        return juce::jlimit (-maxInputMagnitude, maxInputMagnitude, x);
    }

    // Median of nine values: the fifth smallest, by a fixed exchange network.
    inline float median9 (float p0, float p1, float p2, float p3, float p4,
                          float p5, float p6, float p7, float p8) noexcept
    {
        // The arguments are copies, so the exchanges never touch the caller's arrays.
        auto sort2 = [] (float& a, float& b) { const float lo = std::min (a, b); b = std::max (a, b); a = lo; };
        sort2 (p1, p2); sort2 (p4, p5); sort2 (p7, p8);
        sort2 (p0, p1); sort2 (p3, p4); sort2 (p6, p7);
        sort2 (p1, p2); sort2 (p4, p5); sort2 (p7, p8);
        sort2 (p0, p3); sort2 (p5, p8); sort2 (p4, p7);
        sort2 (p3, p6); sort2 (p1, p4); sort2 (p2, p5);
        sort2 (p4, p7); sort2 (p4, p2); sort2 (p6, p4);
        sort2 (p4, p2);
        return p4;
    }

    //==============================================================================
    // FFTW's planner works on global tables: plans are made and destroyed under this lock, so
    // splits on two threads never plan at the same time. Executing a plan needs no lock.
    std::mutex& fftPlannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    template <typename T>
    struct FftwDeleter { void operator() (T* p) const noexcept { fftwf_free (p); } };

    template <typename T>
    using FftwArray = std::unique_ptr<T[], FftwDeleter<T>>;

    template <typename T>
    FftwArray<T> allocateFftw (int count)
    {
        // fftwf_malloc gives memory aligned for FFTW; a null result becomes std::bad_alloc, which
        // splitIntoStems reports as text.
        auto* p = static_cast<T*> (fftwf_malloc (sizeof (T) * (size_t) count));

        if (p == nullptr)
            throw std::bad_alloc();

        // Elements are value-initialised, so every array starts at zero.
        std::uninitialized_fill_n (p, count, T {});
        return FftwArray<T> (p);
    }

    // The split's real transforms, planned once per run (FFTW_ESTIMATE: the plan does not depend
    // on timing, so every run computes the same numbers): one real-to-complex forward transform
    // of fftSize points, and numStems complex-to-real inverse transforms done in one call. Like
    // the textbook DFT, both directions are unscaled: forward then inverse multiplies by fftSize.
    class RealTransforms
    {
    public:
        RealTransforms()
            : signal (allocateFftw<float> (fftSize)),
              spectrum (allocateFftw<Complex> (numBins)),
              stemSpectra (allocateFftw<Complex> (numStems * numBins)),
              stemSignals (allocateFftw<float> (numStems * fftSize))
        {
            const std::lock_guard<std::mutex> lock (fftPlannerLock());
            int n = fftSize;
            forward = fftwf_plan_dft_r2c_1d (fftSize, signal.get(), asFftw (spectrum.get()), FFTW_ESTIMATE);
            // One plan for all four stems: input stem s starts at s * numBins complex values and
            // output stem s at s * fftSize floats, matching stemSpectrumIn and stemSignalOut.
            inverse = fftwf_plan_many_dft_c2r (1, &n, numStems,
                                               asFftw (stemSpectra.get()), nullptr, 1, numBins,
                                               stemSignals.get(), nullptr, 1, fftSize, FFTW_ESTIMATE);

            if (forward == nullptr || inverse == nullptr)
            {
                // A half-made pair is destroyed here because the destructor does not run for a
                // constructor that throws; the arrays are freed by their unique_ptrs.
                destroyPlans();
                throw std::runtime_error ("the Fourier transform could not be prepared");
            }
        }

        ~RealTransforms()
        {
            const std::lock_guard<std::mutex> lock (fftPlannerLock());
            destroyPlans();
        }

        RealTransforms (const RealTransforms&) = delete;
        RealTransforms& operator= (const RealTransforms&) = delete;

        // Forward: signalIn() (fftSize samples) -> spectrumOut() (numBins bins, 0..fftSize/2).
        float* signalIn() noexcept                  { return signal.get(); }
        const Complex* spectrumOut() const noexcept { return spectrum.get(); }
        void performForward() noexcept              { fftwf_execute (forward); }

        // Inverse: stemSpectrumIn (s) (numBins bins, Hermitian half) -> stemSignalOut (s)
        // (fftSize samples) for every stem s at once. The spectra are used up by the transform.
        Complex* stemSpectrumIn (int stem) noexcept       { return stemSpectra.get() + (size_t) stem * numBins; }
        const float* stemSignalOut (int stem) const noexcept { return stemSignals.get() + (size_t) stem * fftSize; }
        void performInverse() noexcept                    { fftwf_execute (inverse); }

    private:
        // std::complex<float> is laid out as two floats, real then imaginary, as fftwf_complex is.
        static fftwf_complex* asFftw (Complex* p) noexcept { return reinterpret_cast<fftwf_complex*> (p); }

        void destroyPlans() noexcept
        {
            if (forward != nullptr)
                fftwf_destroy_plan (forward);

            if (inverse != nullptr)
                fftwf_destroy_plan (inverse);

            forward = inverse = nullptr;
        }

        FftwArray<float> signal;
        FftwArray<Complex> spectrum;
        FftwArray<Complex> stemSpectra;
        FftwArray<float> stemSignals;
        fftwf_plan forward = nullptr, inverse = nullptr;
    };

    //==============================================================================
    // One stem file in the making: a float WAV written into the temporary file of its replacement
    // (one of the split's set of four). Dropping an unfinished writer leaves the target alone.
    class StemWriter
    {
    public:
        explicit StemWriter (platform::FileReplacement& r) : replacement (r) {}

        bool open (double sampleRate, int numChannels)
        {
            // The stream buffers fileBufferBytes; a null stream means the temporary file could not
            // be made.
            auto out = replacement.createStream ((size_t) fileBufferBytes);

            if (out == nullptr)
                return false;

            juce::WavAudioFormat wav;
            // 32 bits per sample; when no writer is made, out keeps the stream and frees it on
            // return.
            writer.reset (wav.createWriterFor (out.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));

            if (writer == nullptr)
                return false;

            out.release();   // the writer owns it now
            // The block buffer holds writerBlock samples per channel, and fill counts how many are
            // waiting.
            buffer.setSize (numChannels, writerBlock);
            fill = 0;
            return true;
        }

        // Appends n samples of every channel (channels[c][0..n-1]).
        bool append (const float* const* channels, int n)
        {
            int done = 0;

            while (done < n)
            {
                // Takes as much as fits in the block: with 65000 waiting and 2048 to append, 536
                // go in, the block is written, and the other 1512 start a new one.
                const int todo = std::min (n - done, writerBlock - fill);

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    platform::copySilencingNonFinite (buffer.getWritePointer (c, fill), channels[c] + done, todo);

                fill += todo;
                done += todo;

                if (fill == writerBlock && ! writeBuffered())
                    return false;
            }

            return true;
        }

        // Writes what is left, completes the file and checks it. The target is not touched yet.
        bool finish()
        {
            // Samples still held go out before the flush; a failed write or flush returns false
            // before the replacement is finished.
            if (! writeBuffered() || ! writer->flush())
                return false;

            writer.reset();   // the header completed, the stream gone
            // The replacement is finished only after the writer and its stream are gone.
            return replacement.finish();
        }

        // The file at the target's name is write-protected: it is not replaced.
        bool isWriteProtected() const
        {
            return replacement.getFailure() == platform::FileReplacement::Failure::writeProtected;
        }

        const juce::File& getTarget() const noexcept   { return replacement.getTarget(); }

    private:
        bool writeBuffered()
        {
            if (fill == 0)
                return true;

            // At most two channel pointers, followed by a null pointer.
            std::array<const float*, 3> chans { buffer.getReadPointer (0),
                                                buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr,
                                                nullptr };
            const bool ok = writer->writeFromFloatArrays (chans.data(), buffer.getNumChannels(), fill);
            // The block counts as empty afterwards even when the write failed.
            fill = 0;
            return ok;
        }

        platform::FileReplacement& replacement;   // the set's, which outlives the writer
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::AudioBuffer<float> buffer;
        int fill = 0;
    };

    //==============================================================================
    class StemSplitter
    {
    public:
        StemSplitter (const juce::File& src, const juce::File& folder,
                      const std::function<void (float)>& progress, std::atomic<bool>* cancelFlag)
            : source (src), stemFolder (folder), onProgress (progress), cancel (cancelFlag)
        {
        }

        juce::String run (juce::StringArray& files)
        {
            // Denormals are flushed to zero for the whole run, which keeps the many near-zero
            // spectral products fast.
            juce::ScopedNoDenormals noDenormals;

            if (auto error = open(); error.isNotEmpty())
                return error;

            buildTables();

            if (auto error = process(); error.isNotEmpty())
                return error;

            // The source reader is closed before the files are committed.
            reader.reset();

            // A cancel that comes after the last hop still stops the split before any target
            // changes.
            if (shouldStop())
                return "Cancelled";

            // Each writer completes its temporary file; no target changes until commit.
            for (auto& w : writers)
                if (! w->finish())
                    return writeFailure;

            // the four take their places as one step: all new or, should that fail, all as they were
            if (! stems->commit())
            {
                using Stop = platform::ReplacementSet::Stop;
                const auto* stopped = stems->getStopped();
                // wasDecided means the set had already begun putting files in place, so the
                // message tells the user that the next open or split completes the work.
                if (stems->wasDecided())
                    return "Couldn't finish writing the stems - "
                         + (stopped != nullptr ? stopped->getTarget().getFileName() + " could not be put in its place ("
                                                     + juce::String::fromUTF8 (std::strerror (stopped->getErrorNumber())) + ")"
                                               : juce::String ("the folder could not be synced"))
                         + " in\n" + stemFolder.getFullPathName()
                         + "\nThe split is half made, and nothing is lost: the next OPEN of the tape, or split into this folder, completes it.";
                if (stems->getStop() == Stop::temporaryGone && stopped != nullptr)
                    return "Couldn't write the stems - the temporary file of " + stopped->getTarget().getFileName()
                         + " was taken away while the split ran, in\n" + stemFolder.getFullPathName();
                return stems->getStop() == Stop::journalStands
                           ? "Couldn't write the stems - another stem split into this folder is under way:\n"
                                 + stemFolder.getFullPathName()
                           : writeFailure;
            }

            for (auto& w : writers)
                files.add (w->getTarget().getFullPathName());

            return {};
        }

    private:
        struct Channel
        {
            // frame holds the channel's last fftSize samples, spectra and magnitudes are rings of
            // medianLength frames, and acc holds one fftSize overlap-add accumulator per stem.
            std::vector<float> frame = std::vector<float> ((size_t) fftSize, 0.0f);
            std::vector<Complex> spectra = std::vector<Complex> ((size_t) (medianLength * numBins));
            std::vector<float> magnitudes = std::vector<float> ((size_t) (medianLength * paddedRow), 0.0f);
            std::array<std::vector<float>, numStems> acc;

            Channel()
            {
                for (auto& a : acc)
                    a.assign ((size_t) fftSize, 0.0f);
            }

            Complex* spectrum (int slot)    { return spectra.data() + (size_t) slot * numBins; }
            // Points past the row's left padding, so index 0 is bin 0; the padding stays zero
            // because analyse writes only bins 0..numBins-1.
            float* magnitude (int slot)     { return magnitudes.data() + (size_t) slot * paddedRow + medianHalf; }
        };

        bool shouldStop() const
        {
            // A cancel flag or a JUCE thread asked to exit stops the split; on a thread that is
            // not a juce::Thread only the flag counts.
            if (cancel != nullptr && cancel->load())
                return true;

            auto* thread = juce::Thread::getCurrentThread();
            return thread != nullptr && thread->threadShouldExit();
        }

        juce::String open()
        {
            registerAudioFormats (formats);

            // only a regular file is read (a pipe at the name is never waited on)
            const auto opened = platform::FileHandle::openRegularFile (source);
            int readError = 0;
            if (opened.isOpen())
                reader = createReaderFor (formats, source, opened, &readError);

            // a read that failed while the file was opened: what was found may be short of it
            if (reader != nullptr && reader->input != nullptr)
                readError = platform::FileHandle::getReadError (*reader->input);
            if (readError != 0)
                return "Error reading " + source.getFileName();
            if (reader == nullptr)
                return "Couldn't read that audio file";

            // Only the first two channels are read, so a file with more channels gives stereo
            // stems.
            numChannels = (int) std::min (reader->numChannels, 2u);
            sampleRate = reader->sampleRate;
            length = reader->lengthInSamples;

            if (numChannels < 1 || ! (sampleRate > 0.0))
                return source.getFileName() + " has no audio channels.";

            // the stems are written at the source's rate: one no audio file has is refused, as
            // an open or an import refuses it
            if (! isAudioFileSampleRate (sampleRate))
                return sampleRateRefusal (source.getFileName(), sampleRate);

            // a file whose header promises more audio than it holds is refused before a sample of
            // it is read, as an open or an import refuses it (by what its reader found: the
            // file's chunks are not walked a second time)
            if (checkAudioFileLayout (*reader) == AudioFileLayout::cutShort)
                return source.getFileName() + " is cut short: the file ends before its audio does.";

            // A source shorter than one frame is refused.
            if (length < fftSize)
                return "Source too short to split";

            if (length > maxSourceSamples)
                return "Source too long to split (max ~5 hours).";

            if (! stemFolder.isDirectory() && ! platform::createFolder (stemFolder))
                return "Couldn't create the stem folder:\n" + stemFolder.getFullPathName();

            // The names follow the order of stemNames, so writer s makes stem s.
            const auto names = stemFileNames (source);
            stems = std::make_unique<platform::ReplacementSet> (stemFolder);
            for (int s = 0; s < numStems; ++s)
            {
                // Each writer uses the set's replacement for its name; if one fails to open, the
                // set and the writers made so far go with the splitter without a commit.
                writers[(size_t) s] = std::make_unique<StemWriter> (stems->add (names[s]));

                if (! writers[(size_t) s]->open (sampleRate, numChannels))
                    return writers[(size_t) s]->isWriteProtected()
                               ? "Couldn't write " + names[s] + " - the file is write-protected in\n" + stemFolder.getFullPathName()
                               : juce::String ("Couldn't create stem files");
            }

            // writeFailure is set only once open succeeds, and every later step that returns it
            // runs after this.
            writeFailure = "Couldn't write the stems - check disk space and permissions for\n"
                           + stemFolder.getFullPathName();
            return {};
        }

        void buildTables()
        {
            window.resize ((size_t) fftSize);

            synthesisWindow.resize ((size_t) fftSize);

            for (int n = 0; n < fftSize; ++n)
            {
                // Square root of a periodic Hann window, used for both analysis and synthesis:
                // their product is the Hann window, whose copies at half-frame spacing sum to 1.
                window[(size_t) n] = std::sqrt (0.5f - 0.5f * std::cos ((float) n * juce::MathConstants<float>::twoPi / (float) fftSize));
                // the inverse transform is unscaled: 1 / fftSize (exact, a power of two) goes here
                synthesisWindow[(size_t) n] = window[(size_t) n] / (float) fftSize;
            }

            bassMask.resize ((size_t) numBins);
            vocalMask.resize ((size_t) numBins);
            // 0.6 remains for a mono source, because computeCentreWeight runs only for two
            // channels; the vocal factor is then 0.36 times the vocal mask.
            centreWeight.assign ((size_t) numBins, 0.6f);
            harmonicRow.assign ((size_t) numBins, 0.0f);
            percussiveRow.assign ((size_t) numBins, 0.0f);

            // At 44100 Hz one bin is about 10.77 Hz, so 150 Hz falls near bin 14 and 300 Hz near
            // bin 28.
            const float binWidth = (float) (sampleRate / fftSize);

            for (int k = 0; k < numBins; ++k)
            {
                const float f = (float) k * binWidth;

                // Full below 150 Hz, then a raised-cosine fade to 0 at 300 Hz: at 225 Hz the
                // cosine is 0, giving 0.5.
                bassMask[(size_t) k] = f < 150.0f ? 1.0f
                                     : f < 300.0f ? 0.5f + 0.5f * std::cos ((f - 150.0f) * juce::MathConstants<float>::pi / 150.0f)
                                     : 0.0f;

                // Ramps up from 120 to 250 Hz and down from 6000 to 9500 Hz: 185 Hz gives lower
                // 0.5, and 7750 Hz gives upper 0.5.
                const float lower = f < 120.0f ? 0.0f : f < 250.0f ? (f - 120.0f) / 130.0f : 1.0f;
                const float upper = f < 6000.0f ? 1.0f : f < 9500.0f ? 1.0f - (f - 6000.0f) / 3500.0f : 0.0f;
                vocalMask[(size_t) k] = lower * upper;
            }

            // The transforms are planned once per split and reused for every hop.
            transforms = std::make_unique<RealTransforms>();
            // readBuffer holds one hop per channel, and there is one Channel per source channel.
            readBuffer.setSize (numChannels, hopSize);
            readBuffer.clear();
            channels.clear();

            for (int c = 0; c < numChannels; ++c)
                channels.push_back (std::make_unique<Channel>());
        }

        juce::String process()
        {
            juce::int64 preRollLeft = preRollSamples;
            juce::int64 sourceLeft = length;
            int framesAnalysed = 0;
            int skipOutput = 1;
            juce::int64 written = 0;
            // Source hops rounded up, plus ten: four for the pre-roll and the rest to flush the
            // frames still in the ring and in the accumulators once the source is used up.
            const juce::int64 numHops = (length + hopSize - 1) / hopSize + 10;
            bool readBufferCleared = false;

            for (juce::int64 hop = 0; hop < numHops; ++hop)
            {
                if (shouldStop())
                    return "Cancelled";

                int n = 0;

                if (preRollLeft > 0)
                {
                    // Pre-roll hops feed zeros: the read buffer is cleared once, and the 8192
                    // samples take four full hops.
                    n = (int) std::min<juce::int64> (preRollLeft, hopSize);

                    if (! readBufferCleared)
                    {
                        readBuffer.clear();
                        readBufferCleared = true;
                    }

                    preRollLeft -= n;
                }
                else if (sourceLeft > 0)
                {
                    n = (int) std::min<juce::int64> (sourceLeft, hopSize);

                    // Reads at the next unread position, length - sourceLeft; the last hop may be
                    // shorter than hopSize.
                    if (! reader->read (readBuffer.getArrayOfWritePointers(), numChannels, length - sourceLeft, n))
                        return "Error reading " + source.getFileName();

                    for (int c = 0; c < numChannels; ++c)
                    {
                        auto* d = readBuffer.getWritePointer (c);

                        for (int i = 0; i < n; ++i)
                            d[i] = cleanSample (d[i]);
                    }

                    sourceLeft -= n;
                }

                for (int c = 0; c < numChannels; ++c)
                {
                    auto* frame = channels[(size_t) c]->frame.data();
                    // Slides the frame by one hop: the newer half becomes the older one, and n new
                    // samples, then zeros, fill the newer half.
                    std::memmove (frame, frame + hopSize, sizeof (float) * hopSize);

                    if (n > 0)
                        std::memcpy (frame + hopSize, readBuffer.getReadPointer (c), sizeof (float) * (size_t) n);

                    std::fill (frame + hopSize + n, frame + fftSize, 0.0f);
                }

                // framesAnalysed modulo 9 picks the ring slot, overwriting the oldest of the nine
                // spectra.
                analyse (framesAnalysed % medianLength);
                ++framesAnalysed;

                // Nothing is synthesised until the ring holds nine frames.
                if (framesAnalysed < medianLength)
                    continue;

                // The newest frame sits in slot (framesAnalysed - 1) % 9, so this slot is four
                // frames older: the middle of the nine, with four frames on each side for the time
                // median. With framesAnalysed at 9 the centre is slot 4.
                const int centre = (framesAnalysed - 5) % medianLength;

                if (numChannels == 2)
                    computeCentreWeight (centre);

                for (int c = 0; c < numChannels; ++c)
                    synthesise (*channels[(size_t) c], centre);

                // The first hop that gets here holds only half an overlap: it is shifted, not written.
                const bool outputHop = skipOutput == 0;
                int nOut = 0;

                if (outputHop)
                    nOut = (int) std::min<juce::int64> (hopSize, std::max<juce::int64> (0, length - written));
                else
                    --skipOutput;

                for (int s = 0; s < numStems; ++s)
                {
                    if (nOut >= 1)
                    {
                        // For mono the second pointer is null; the writer reads only as many
                        // channels as it was opened with.
                        std::array<const float*, 2> out { channels[0]->acc[(size_t) s].data(),
                                                          numChannels > 1 ? channels[1]->acc[(size_t) s].data() : nullptr };

                        if (! writers[(size_t) s]->append (out.data(), nOut))
                            return writeFailure;
                    }

                    // The accumulators slide one hop after every pass, written or not, and their
                    // newer half starts at zero for the next frame.
                    for (auto& ch : channels)
                    {
                        auto* a = ch->acc[(size_t) s].data();
                        std::memmove (a, a + hopSize, sizeof (float) * hopSize);
                        std::fill (a + hopSize, a + fftSize, 0.0f);
                    }
                }

                if (outputHop)
                {
                    written += nOut;

                    if (onProgress)
                        onProgress (std::min ((float) written / (float) length, 1.0f));
                }
            }

            return {};
        }

        // Windowed forward transform of every channel's frame into ring slot `slot`.
        void analyse (int slot)
        {
            const auto* w = window.data();
            float* in = transforms->signalIn();

            for (auto& ch : channels)
            {
                const float* frame = ch->frame.data();

                // The window goes into the transform's input, so frame keeps the raw samples for
                // the next slide.
                for (int m = 0; m < fftSize; ++m)
                    in[m] = w[m] * frame[m];

                transforms->performForward();

                const Complex* out = transforms->spectrumOut();
                auto* x = ch->spectrum (slot);
                auto* mag = ch->magnitude (slot);
                std::copy (out, out + numBins, x);

                for (int k = 0; k < numBins; ++k)
                    mag[k] = std::sqrt (x[k].real() * x[k].real() + x[k].imag() * x[k].imag());
            }
        }

        void computeCentreWeight (int centre)
        {
            const auto* xl = channels[0]->spectrum (centre);
            const auto* xr = channels[1]->spectrum (centre);
            const auto* ml = channels[0]->magnitude (centre);
            const auto* mr = channels[1]->magnitude (centre);
            auto* cw = centreWeight.data();

            for (int k = 0; k < numBins; ++k)
            {
                const float dr = xl[k].real() - xr[k].real();
                const float di = xl[k].imag() - xr[k].imag();
                const float diff = std::sqrt (dr * dr + di * di);
                // 1 where the channels agree and 0 where one is silent or they are opposite: R =
                // -L gives 1 - 2|L| / 2|L| = 0. The small term makes a silent bin give 1 instead
                // of dividing by zero.
                cw[k] = std::max (0.0f, 1.0f - diff / (ml[k] + mr[k] + 1e-9f));
            }
        }

        // Masks for the centre frame of one channel, the four stem spectra, their inverse
        // transforms and the overlap-add into the accumulators.
        void synthesise (Channel& ch, int centre)
        {
            float* h = harmonicRow.data();
            float* p = percussiveRow.data();

            {
                const float* r[medianLength];
                for (int i = 0; i < medianLength; ++i)
                    r[i] = ch.magnitude (i);

                // Time median: bin k across all nine ring slots; the order of the slots does not
                // matter to a median.
                for (int k = 0; k < numBins; ++k)
                    h[k] = median9 (r[0][k], r[1][k], r[2][k], r[3][k], r[4][k], r[5][k], r[6][k], r[7][k], r[8][k]);

                const float* c = ch.magnitude (centre) - medianHalf;   // zero padding on both sides

                // Frequency median over bins k-4..k+4 of the centre frame; near the ends the
                // padding fills in, so bin 0 sees four zeros.
                for (int k = 0; k < numBins; ++k)
                    p[k] = median9 (c[k], c[k + 1], c[k + 2], c[k + 3], c[k + 4], c[k + 5], c[k + 6], c[k + 7], c[k + 8]);
            }

            const auto* x = ch.spectrum (centre);
            const auto* bass = bassMask.data();
            const auto* vocal = vocalMask.data();
            const auto* cw = centreWeight.data();
            Complex* y[numStems];

            for (int s = 0; s < numStems; ++s)
                y[s] = transforms->stemSpectrumIn (s);

            for (int k = 0; k < numBins; ++k)
            {
                const float p2 = p[k] * p[k];
                const float h2 = h[k] * h[k];
                // Soft masks: mp is the percussive share of the squared medians and mh the rest,
                // so together they give 1; p = 3 and h = 1 give mp = 0.9. The small term gives mp
                // = 0 where both medians are 0.
                const float mp = p2 / (h2 + p2 + 1e-9f);
                const float mh = 1.0f - mp;
                // The vocal share needs both the vocal band and a centred stereo image, the latter
                // weighed by cw squared.
                const float v = vocal[k] * cw[k] * cw[k];

                // Drums take the percussive part; bass, vocals and the rest divide the harmonic
                // part by the bass and vocal masks.
                const float g0 = mp;
                const float g1 = mh * bass[k];
                const float g2 = mh * v;
                const float g3 = mh * (1.0f - bass[k]) * (1.0f - v);

                const float xr = x[k].real();
                const float xi = x[k].imag();

                y[0][k] = Complex (g0 * xr, g0 * xi);
                y[1][k] = Complex (g1 * xr, g1 * xi);
                y[2][k] = Complex (g2 * xr, g2 * xi);
                y[3][k] = Complex (g3 * xr, g3 * xi);
            }

            // the spectra of real stems: no imaginary part at 0 Hz and at half the sample rate
            for (int s = 0; s < numStems; ++s)
            {
                y[s][0].imag (0.0f);
                y[s][numBins - 1].imag (0.0f);
            }

            transforms->performInverse();
            const auto* w = synthesisWindow.data();

            for (int s = 0; s < numStems; ++s)
            {
                float* a = ch.acc[(size_t) s].data();
                const float* out = transforms->stemSignalOut (s);

                // synthesisWindow already carries 1 / fftSize, so after the unscaled transform
                // pair a frame returns at Hann weight, and the two frames overlapping each hop add
                // up to the source.
                for (int m = 0; m < fftSize; ++m)
                    a[m] += w[m] * out[m];
            }
        }

        juce::File source, stemFolder;
        // A reference to the caller's function, which has to outlive the splitter, as it does in
        // splitIntoStems.
        const std::function<void (float)>& onProgress;
        std::atomic<bool>* cancel;

        juce::AudioFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<platform::ReplacementSet> stems;   // declared before the writers: goes after them
        std::array<std::unique_ptr<StemWriter>, numStems> writers;
        juce::String writeFailure;

        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0;

        std::unique_ptr<RealTransforms> transforms;
        std::vector<float> window, synthesisWindow, bassMask, vocalMask, centreWeight, harmonicRow, percussiveRow;
        juce::AudioBuffer<float> readBuffer;
        std::vector<std::unique_ptr<Channel>> channels;
    };
}

juce::StringArray stemFileNames (const juce::File& source)
{
    juce::StringArray names;
    // For example "song.flac" gives song_DRUMS.wav, song_BASS.wav, song_VOCALS.wav and
    // song_INSTR.wav.
    for (const auto* stem : stemNames)
        names.add (source.getFileNameWithoutExtension() + "_" + stem + ".wav");
    return names;
}

StemSplitResult splitIntoStems (const juce::File& source,
                                const juce::File& stemFolder,
                                const std::function<void (float)>& onProgress,
                                std::atomic<bool>* cancel)
{
    StemSplitResult result;

    try
    {
        // The splitter and all it holds, writers and set included, are destroyed at the end of
        // this block, before the result is returned.
        StemSplitter splitter (source, stemFolder, onProgress, cancel);
        result.error = splitter.run (result.files);
    }
    catch (const std::exception& e)
    {
        // std::bad_alloc from the allocations and the transforms' runtime_error become text here.
        result.error = "Split failed: " + juce::String (e.what());
    }
    catch (...)
    {
        result.error = "Split failed: unexpected error.";
    }

    // Any error returns an empty list of files.
    if (result.error.isNotEmpty())
        result.files.clear();

    return result;
}
