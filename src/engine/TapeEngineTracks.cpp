// Moving whole takes in and out of the tape: read, write, erase, import, resample.
#include "engine/TapeEngine.h"
#include "engine/BufferMemory.h"
#include "engine/MonoFileStream.h"
#include "engine/OutsideAudioFile.h"
#include "engine/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Takes are built outside the lock as lists of mono chunks, each getChunkLength() samples long,
// and then swapped into a track under the lock, so readers only ever see a whole list; the old
// chunks are freed once the lock is released. makeTake mixes a buffer down into chunks, fillTake
// asks a callback to fill each chunk, and installTake or replaceAllTakes put the result in place
// and bump takeVersion. readTrack copies the chunks back out, with null or cleared chunks read as
// silence. runWithCallbackRemoved stops any recording and detaches the engine from the device
// manager while its work runs, then reattaches it.
void TapeEngine::runWithCallbackRemoved (const std::function<void()>& work)
{
    if (transport.load() == recording)
        stop();

    deviceManager.removeAudioCallback (this);

    // The guard's destructor adds the callback back, so it is restored both on a normal return and
    // when work throws; an empty work still removes and re-adds it.
    struct AddBack
    {
        TapeEngine& engine;
        ~AddBack() { engine.deviceManager.addAudioCallback (&engine); }
    } addBack { *this };

    if (work)
        work();
}

void TapeEngine::readTrack (int track, juce::AudioBuffer<float>& out)
{
    // The buffer keeps the memory it holds: a job that reads track after track into one buffer
    // then writes into pages it has touched already, not into fresh ones (which cost far more
    // here than the copy itself).
    out.setSize (1, 0, false, false, true);   // never allocates
    // An out-of-range track leaves out with one channel and no samples.
    if (track < 0 || track >= (int) tracks.size())
        return;

    auto& t = *tracks[(size_t) track];
    const auto wanted = t.recordedLength.load();
    if (wanted <= 0)
        return;

    // Lengths past the int range are cut to fit a buffer, and a failed allocation surfaces as
    // bad_alloc.
    if (! setSizeReusingMemory (out, 1, (int) juce::jmin (wanted, (juce::int64) std::numeric_limits<int>::max())))
        throw std::bad_alloc();
    const juce::int64 chunkLength = getChunkLength();
    float* dest = out.getWritePointer (0);

    // The lock is taken only after the allocation, and recordedLength is read again under it
    // because the take may have changed meanwhile; the shorter of the two lengths is copied.
    const juce::ScopedLock sl (lock);
    const juce::int64 length = juce::jmin ((juce::int64) out.getNumSamples(), t.recordedLength.load());
    juce::int64 done = 0;
    for (auto& chunk : t.chunks)
    {
        if (done >= length)
            break;
        // A null chunk stands for a whole chunkLength of silence; only the last piece can be
        // shorter, e.g. length 100000 with chunkLength 48000 copies 48000, 48000, then 4000.
        if (chunk == nullptr)
        {
            const auto piece = juce::jmin (chunkLength, length - done);
            juce::FloatVectorOperations::clear (dest + done, (int) piece);
            done += piece;
            continue;
        }
        const auto piece = juce::jmin ((juce::int64) chunk->getNumSamples(), length - done);
        if (chunk->hasBeenCleared())
            juce::FloatVectorOperations::clear (dest + done, (int) piece);
        else
            juce::FloatVectorOperations::copy (dest + done, chunk->getReadPointer (0), (int) piece);
        done += piece;
    }
    // Whatever the chunks did not reach, such as a take that shrank after the buffer was sized, is
    // zeroed so no stale samples remain.
    if (done < out.getNumSamples())
        juce::FloatVectorOperations::clear (dest + done, out.getNumSamples() - (int) done);
}

TapeEngine::ChunkList TapeEngine::makeTake (const juce::AudioBuffer<float>& source, juce::int64 n) const
{
    const juce::int64 chunkLength = getChunkLength();
    const auto tapeLength = getTapeLengthSamples();
    const int c = source.getNumChannels();

    ChunkList take;
    // Room is reserved for the whole tape (or n, if longer) plus one chunk; tape length 100000 and
    // chunkLength 48000 give 3 + 1 = 4 entries.
    take.reserve ((size_t) ((juce::jmax (tapeLength, n) + chunkLength - 1) / chunkLength + 1));
    for (juce::int64 start = 0; start < n; start += chunkLength)
    {
        // written straight into the fresh chunk: only what the source does not cover is zeroed
        auto chunk = std::make_unique<juce::AudioBuffer<float>> (1, (int) chunkLength);
        const int piece = (int) juce::jmin (chunkLength, n - start);
        // A source with no channels, or one flagged as cleared, still yields n samples' worth of
        // chunks, all silent.
        if (c > 0 && ! source.hasBeenCleared())
        {
            float* dest = chunk->getWritePointer (0);
            if (c == 1)
            {
                juce::FloatVectorOperations::copy (dest, source.getReadPointer (0, (int) start), piece);
            }
            else
            {
                // Channels are averaged with equal shares, so a stereo source gets 0.5 per channel
                // and the mix cannot exceed the loudest input.
                const float share = 1.0f / (float) c;
                juce::FloatVectorOperations::copyWithMultiply (dest, source.getReadPointer (0, (int) start), share, piece);
                for (int ch = 1; ch < c; ++ch)
                    juce::FloatVectorOperations::addWithMultiply (dest, source.getReadPointer (ch, (int) start), share, piece);
            }
            // Only the last chunk can be partly covered; its tail is zeroed.
            if (piece < chunkLength)
                juce::FloatVectorOperations::clear (dest + piece, (int) chunkLength - piece);
        }
        else
        {
            chunk->clear();
        }
        take.push_back (std::move (chunk));
    }
    return take;
}

// Returns false as soon as fill does; the chunks already pushed stay in take and are left for the
// caller to discard.
bool TapeEngine::fillTake (juce::int64 n, const std::function<bool (float*, int)>& fill, ChunkList& take) const
{
    const juce::int64 chunkLength = getChunkLength();
    take.reserve ((size_t) ((juce::jmax (getTapeLengthSamples(), n) + chunkLength - 1) / chunkLength + 1));
    for (juce::int64 start = 0; start < n; start += chunkLength)
    {
        auto chunk = std::make_unique<juce::AudioBuffer<float>> (1, (int) chunkLength);
        const int count = (int) juce::jmin (chunkLength, n - start);
        float* dest = chunk->getWritePointer (0);
        platform::prepareForWriting (dest, (std::size_t) chunkLength * sizeof (float));   // fresh memory, written whole
        // The tail past count is zeroed before fill runs, so fill has to write only count samples.
        if (count < chunkLength)
            juce::FloatVectorOperations::clear (dest + count, (int) chunkLength - count);
        if (! fill (dest, count))
            return false;
        take.push_back (std::move (chunk));
    }
    return true;
}

bool TapeEngine::writeTrackFrom (int track, juce::int64 length, const std::function<bool (float*, int)>& fill)
{
    if (track < 0 || track >= (int) tracks.size())
        return false;

    // The length is clamped to 0..tape length; zero gives an empty take that still replaces the
    // track's.
    const auto n = juce::jlimit ((juce::int64) 0, getTapeLengthSamples(), length);
    ChunkList take;
    if (! fillTake (n, fill, take))
        return false;
    // The track is touched only after every chunk filled, so a failed fill leaves its old take in
    // place.
    installTake (track, take, n);
    sendChangeMessage();
    return true;
}

bool TapeEngine::prepareTake (juce::int64 length, juce::int64 tapeLength, const std::function<bool (float*, int)>& fill,
                              ReadyTake& take) const
{
    take = {};
    // A negative tapeLength is treated as zero, so the take is empty.
    const auto n = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, tapeLength), length);
    const juce::int64 chunkLength = getChunkLength();
    take.chunks.reserve ((size_t) ((juce::jmax (tapeLength, n) + chunkLength - 1) / chunkLength + 1));
    if (! fillTake (n, fill, take.chunks))
    {
        // Reset so the chunks filled before the failure are freed and take.length stays 0.
        take = {};
        return false;
    }
    take.length = n;
    return true;
}

// The track index is not checked here; every caller in this file checks it first.
void TapeEngine::installTake (int track, ChunkList& take, juce::int64 length, TakeChange change)
{
    auto& t = *tracks[(size_t) track];
    {
        const juce::ScopedLock sl (lock);
        // After the swap, take holds the track's previous chunks, which the caller's list now
        // owns.
        t.chunks.swap (take);
        t.recordedLength.store (length);
    }
    // takeVersion changes only for a new take, and outside the lock.
    if (change == TakeChange::newTake)
        ++t.takeVersion;
    take.clear();   // the old chunks, freed outside the lock
}

void TapeEngine::writeTrack (int track, const juce::AudioBuffer<float>& source)
{
    if (track < 0 || track >= (int) tracks.size())
        return;

    // A source longer than the tape is cut to the tape length.
    const auto n = juce::jmin (getTapeLengthSamples(), (juce::int64) source.getNumSamples());
    auto take = makeTake (source, n);
    // A source with no channels installs silent chunks but a recorded length of 0.
    installTake (track, take, source.getNumChannels() > 0 ? n : 0);
    sendChangeMessage();
}

void TapeEngine::eraseTrack (int track)
{
    if (track < 0 || track >= (int) tracks.size())
        return;

    auto& t = *tracks[(size_t) track];
    ChunkList empty;
    // The replacement list gets the old capacity, and reserving it first means a bad_alloc leaves
    // the track untouched.
    empty.reserve (t.chunks.capacity());   // may throw before anything changed
    {
        const juce::ScopedLock sl (lock);
        t.chunks.swap (empty);
        t.recordedLength.store (0);
    }
    ++t.takeVersion;
    // The old chunks are freed here, after the lock is released.
    empty.clear();
    t.outputMeter = 0.0f;
    sendChangeMessage();
}

void TapeEngine::eraseAllTracks()
{
    std::vector<ReadyTake> none;
    replaceAllTakes (none);
}

void TapeEngine::replaceAllTakes (std::vector<ReadyTake>& takes)
{
    // The transport is set to stopped directly rather than through stop(), and the playhead
    // returns to the start.
    transport.store (stopped);
    setTimerInterval (100);
    position.store (0);

    // Every track gets a list of its own: its new take's, or an empty one as large as the list
    // it had; the old lists go out under the lock and are freed after it.
    const auto hasTake = [&] (size_t i) { return i < takes.size() && takes[i].length > 0; };
    std::vector<ChunkList> old (tracks.size());
    std::vector<juce::int64> lengths (tracks.size(), 0);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (! hasTake (i))
            old[i].reserve (tracks[i]->chunks.capacity());   // may throw before anything changed
    // Entries of takes beyond the track count are ignored and freed by takes.clear() below.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (hasTake (i))
        {
            old[i].swap (takes[i].chunks);
            lengths[i] = takes[i].length;
        }
    }
    {
        const juce::ScopedLock sl (lock);
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            tracks[i]->chunks.swap (old[i]);
            tracks[i]->recordedLength.store (lengths[i]);
            // Every track's takeVersion changes, including tracks that just became empty.
            ++tracks[i]->takeVersion;
        }
    }
    old.clear();
    takes.clear();
    for (auto& t : tracks)
        t->outputMeter = 0.0f;
    sendChangeMessage();
}

// Returns an empty string on success; on any failure out is left with no samples and the message
// is returned.
juce::String TapeEngine::resampleBuffer (const float* source, int count, double fromRate,
                                         juce::AudioBuffer<float>& out, double toRate)
{
    try
    {
        if (source == nullptr || count <= 0)
        {
            out.setSize (1, 0);
            return {};
        }

        // Rates within 0.01 Hz of each other count as equal, and the samples are copied unchanged.
        if (std::abs (fromRate - toRate) < 0.01)
        {
            out.setSize (1, count);
            juce::FloatVectorOperations::copy (out.getWritePointer (0), source, count);
            return {};
        }

        // For 44100 Hz to 48000 Hz the ratio is 0.91875, so 44100 samples become floor(44100 /
        // 0.91875) = 48000.
        const double ratio = fromRate / toRate;
        if (! Resampler::takesRatio (ratio))
            throw Resampler::Error ("resampling ratio out of range");
        const double length = std::floor ((double) count / ratio);
        const int outLength = length > 0 ? (int) juce::jmin (length, (double) std::numeric_limits<int>::max()) : 0;
        out.setSize (1, outLength);
        if (outLength > 0)
            Resampler::resample (ratio, source, (size_t) count, out.getWritePointer (0), (size_t) outLength);
        return {};
    }
    catch (const std::bad_alloc&)
    {
        out.setSize (1, 0);
        return "Not enough memory to resample the audio.";
    }
    catch (const Resampler::Error& e)
    {
        out.setSize (1, 0);
        return "Couldn't resample the audio (" + juce::String (e.what()) + ").";
    }
}

bool TapeEngine::importFile (int track, const juce::File& file, juce::String& error)
{
    error = {};
    if (track < 0 || track >= (int) tracks.size())
    {
        error = "No such track.";
        return false;
    }

    OutsideAudioFile opened;
    if (opened.open (file, error) != OutsideAudioFile::Result::opened)
        return false;
    auto& reader = opened.getReader();
    const auto& name = opened.getShownName();   // for messages: a file's name may hold anything

    const auto fileLength = reader.lengthInSamples;
    if (fileLength <= 0)
    {
        error = OutsideAudioFile::emptyText (name);
        return false;
    }

    const double fileRate = reader.sampleRate;
    // A tape length below one minute falls back to 720 minutes.
    const int minutes = tapeMinutes.load() < 1 ? 720 : tapeMinutes.load();
    // The limit is counted in the file's own samples, e.g. 48000 Hz for 10 minutes gives
    // 28,800,000.
    const auto limit = (juce::int64) (fileRate * 60.0 * minutes);
    const auto take = juce::jmin (limit, fileLength);
    // A take that would reach this sample count is refused before anything is read.
    if (take >= 2147482624)
    {
        error = "File is too long to import.";
        return false;
    }

    // The take is as long as the same file makes when a tape is opened; audio that makes not a
    // sample at the tape's rate is refused, and the track keeps its take.
    const double ratio = audioRateRatio (fileRate, sampleRate);
    const auto length = resampledLength (take, ratio);
    if (length <= 0)
    {
        error = OutsideAudioFile::emptyText (name);
        return false;
    }

    // The file is read, mixed to mono and resampled block by block straight into the new take's
    // chunks, which grow with what the file really holds; the take replaces the track's only when
    // it is complete, so a failure leaves the old take.
    try
    {
        // Rates judged the same pass a ratio of exactly 1.0, so the stream is not resampled.
        MonoFileStream stream (reader, take, isSameAudioRate (ratio) ? 1.0 : ratio);
        if (! writeTrackFrom (track, length, [&] (float* dest, int count) { return stream.read (dest, count); }))
        {
            error = OutsideAudioFile::readStoppedText (reader, name);
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        // An error leaves the track's previous take, since writeTrackFrom installs only after a
        // complete fill.
        error = "Not enough memory to import " + name + juce::String::fromUTF8 (" \xe2\x80\x94 SAVE this tape, then try again.");
        return false;
    }
    catch (const Resampler::Error& e)
    {
        error = OutsideAudioFile::resampleErrorText (name, e.what());
        return false;
    }

    // A file cut to the tape length still succeeds with no error; the cut is reported only as a
    // status.
    if (fileLength > limit)
        ticker->postStatus ("Imported the first " + juce::String (minutes) + " min of " + name + " (tape length).");
    return true;
}
