// The ARRANGE view: one lane of min/max peaks per track, the ruler, the name cells, the
// RAW / FX switch and the playhead.
#include "deck/look/DeckDrawing.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "engine/TapeEngine.h"
#include "platform/FolderAccess.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"

#include <cmath>
#include <cstring>

namespace
{
    // A sample of a take the audio thread may be writing at this moment: read as one relaxed
    // atomic load, so the view never waits for the audio thread and never sees a torn value; a
    // value a block old only shows in the drawing.
    float readLiveSample (const float* p)
    {
        // The assert makes sure the 32-bit load covers exactly the float's bytes, so the value
        // read back is the same bit pattern the audio thread stored.
        static_assert (sizeof (float) == sizeof (juce::uint32));
        const auto bits = __atomic_load_n (reinterpret_cast<const juce::uint32*> (p), __ATOMIC_RELAXED);
        float value;
        // Copying the loaded bits into a float turns them back into a sample without reading the
        // float through an integer pointer.
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // Draws one half of the RAW / FX switch. The lit half gets an accent pill inset by 2 px, and
    // its label changes to the on-accent colour so it reads against the pill.
    void paintViewSegment (juce::Graphics& g, juce::Rectangle<int> half, const juce::String& text, bool lit)
    {
        if (lit)
        {
            const auto inset = half.reduced (2);
            g.setColour (DeckPalette::accent);
            // The inset's size is clamped to zero or more before filling, so a very narrow half
            // never gets a negative size.
            g.fillRoundedRectangle (inset.withSize (juce::jmax (0, inset.getWidth()), juce::jmax (0, inset.getHeight())).toFloat(), 4.0f);
        }
        g.setColour (lit ? DeckPalette::onAccent : DeckPalette::labelGrey);
        g.setFont (uiFont (9.0f, juce::Font::bold));
        g.drawText (text, half, juce::Justification::centred, false);
    }

    // Draws a lane chip (ARM, MUTE). When on, it is filled with the given colour and has white
    // text; when off, it uses the outline colour and grey text.
    void paintLaneChip (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool on, juce::Colour colour)
    {
        g.setColour (on ? colour : DeckPalette::outline);
        g.fillRoundedRectangle (area.toFloat(), 3.0f);
        g.setColour (on ? juce::Colours::white : DeckPalette::labelGrey);
        g.setFont (uiFont (8.0f, juce::Font::bold));
        g.drawText (text, area, juce::Justification::centred, false);
    }
}

// Only stores the owning deck and the engine. Both are used later without checks, so both must
// outlive the view.
DeckComponent::TrackingView::TrackingView (DeckComponent* o, TapeEngine* e) : owner (o), engine (e)
{
}

void DeckComponent::TrackingView::visibilityChanged()
{
    // Hidden, it has nothing to follow: showing it reloads it.
    if (isVisible())
        wake();
    else
        stopTimer();
}

// Starts the 33 ms timer (about 30 repaints a second), but only while the view is shown and not
// already running. The deck can therefore call this on every change at little cost.
void DeckComponent::TrackingView::wake()
{
    if (isVisible() && ! isTimerRunning())
        startTimer (33);
}

DeckComponent::TrackingView::~TrackingView()
{
    stopTimer();
}

// Returns the view to fitting the whole tape from 0 s. The FX prints are read from disk again the
// next time they are needed, and the peaks are rebuilt at the next paint.
void DeckComponent::TrackingView::reload()
{
    autoFit = true;
    fxLoaded = false;
    peaksDirty = true;
    repaint();
}

// The lane count follows the engine's tracks, clamped to 1..10. With no tracks, one empty lane is
// still laid out, and paint divides the lane height by this value, so it must never be zero.
int DeckComponent::TrackingView::laneCount() const
{
    return juce::jlimit (1, 10, (int) engine->tracks.size());
}

// Returns the longest take in seconds, but never less than 8 s, so an empty or short tape still
// gets a usable ruler. For example, 240000 samples at 48000 Hz is 5 s, which is raised to 8. The
// rate is floored at 1 so the division never divides by zero.
double DeckComponent::TrackingView::contentSeconds() const
{
    juce::int64 longest = 0;
    for (auto& t : engine->tracks)
        longest = juce::jmax (longest, t->recordedLength.load());
    return juce::jmax (8.0, (double) longest / juce::jmax (engine->sampleRate, 1.0));
}

void DeckComponent::TrackingView::timerCallback()
{
    // A take that grows while recording changes the longest length, and that marks the peaks for
    // rebuilding so the new audio shows up.
    juce::int64 longest = 0;
    for (auto& t : engine->tracks)
        longest = juce::jmax (longest, t->recordedLength.load());
    if (longest != lastLongestTake)
    {
        lastLongestTake = longest;
        peaksDirty = true;
    }
    // While the transport moves, every tick repaints so the playhead advances; when it is still,
    // only a peak change repaints.
    const bool moving = engine->transport.load() != TapeEngine::stopped;
    if (moving || peaksDirty)
        repaint();
    // A still tape changes only by what wakes the deck (a change of the engine, a click, a key),
    // and the deck wakes this view with it.
    if (! moving)
        stopTimer();
}

void DeckComponent::TrackingView::resized()
{
    peaksDirty = true;
}

void DeckComponent::TrackingView::loadFxPrints()
{
    // Reads each lane's "trackN_FX.wav" (N counted from 1) at the engine rate. A lane whose folder
    // is unreachable, whose file is missing, or whose load fails or comes back empty keeps an
    // empty buffer and length 0. anyFxPrint ends up true only if at least one print loaded.
    const int n = laneCount();
    fxBuffers.clear();
    // Clearing before resizing means every buffer starts empty rather than holding a print from an
    // earlier load.
    fxBuffers.resize ((size_t) n);
    fxLengths.assign ((size_t) n, 0);
    anyFxPrint = false;

    // the project folder's name may not be UTF-8: its files are reached through the access
    const platform::FolderAccess access (owner->project.getProjectFolder());
    const auto folder = access.get();
    for (int i = 0; i < n; ++i)
    {
        const auto file = folder.getChildFile ("track" + juce::String (i + 1) + "_FX.wav");
        if (! access.isReachable() || ! file.existsAsFile())
            continue;
        juce::String error;
        auto& buffer = fxBuffers[(size_t) i];
        // never more than the tape holds, whatever rate the file declares
        if (loadAudioFile (file, buffer, juce::jmax (engine->sampleRate, 1.0), error, engine->getTapeLengthSamples())
            && buffer.getNumSamples() > 0)
        {
            fxLengths[(size_t) i] = buffer.getNumSamples();
            anyFxPrint = true;
        }
        else
        {
            // The lane is emptied so that rebuildPeaks, which checks the sample count, treats it
            // as having no print.
            buffer.setSize (0, 0);
        }
    }
    // This is set even when nothing loaded, so a missing print is not looked for on every rebuild.
    // reload() and choosing FX clear it again.
    fxLoaded = true;
}

// Builds one min/max pair per pixel column for each lane, covering the visible window from
// scrollSeconds to scrollSeconds + width / pixelsPerSecond. RAW reads the engine's chunked take,
// and FX reads channel 0 of the loaded print.
void DeckComponent::TrackingView::rebuildPeaks (int width)
{
    const int n = laneCount();
    peaks.resize ((size_t) n);
    for (auto& p : peaks)
    {
        p.minima.clear();
        p.maxima.clear();
        p.length = 0;
    }
    // A zero width leaves every lane empty, and paintLane then draws nothing.
    if (width <= 0)
        return;

    if (showFx && ! fxLoaded)
        loadFxPrints();

    // The chunk walk below treats a take as consecutive blocks of ten seconds of samples each, for
    // example 480000 samples at 48000 Hz.
    const auto chunk = (juce::int64) juce::jmax (1, (int) (engine->sampleRate * 10.0));
    const double rate = juce::jmax (engine->sampleRate, 1.0);
    // This is seconds per pixel column: 100 px/s gives 0.01 s per column.
    const double spp = 1.0 / juce::jmax (pixelsPerSecond, 0.001);

    for (int i = 0; i < n; ++i)
    {
        auto& record = peaks[(size_t) i];
        const TapeTrack* track = i < (int) engine->tracks.size() ? engine->tracks[(size_t) i].get() : nullptr;
        const juce::AudioBuffer<float>* fx = nullptr;
        juce::int64 length = 0;
        if (showFx)
        {
            length = i < (int) fxLengths.size() ? fxLengths[(size_t) i] : 0;
            if (i < (int) fxBuffers.size() && fxBuffers[(size_t) i].getNumSamples() > 0 && fxBuffers[(size_t) i].getNumChannels() > 0)
                fx = &fxBuffers[(size_t) i];
        }
        else if (track != nullptr)
        {
            length = track->recordedLength.load();
        }

        record.length = length;
        if (length <= 0)
            continue;
        record.minima.assign ((size_t) width, 0.0f);
        record.maxima.assign ((size_t) width, 0.0f);

        for (int k = 0; k < width; ++k)
        {
            // Column k covers t to t + spp. For example, with scroll at 2 s, spp 0.01 and a rate
            // of 48000, column 5 covers samples 98400 up to 98880.
            const double t = k * spp + scrollSeconds;
            const auto first = juce::jmax ((juce::int64) 0, (juce::int64) (t * rate));
            if (first >= length)
                continue;
            // The end is clamped to the take's length, so the last column of a take stops where
            // the take ends.
            const auto last = juce::jmin (length, juce::jmax ((juce::int64) 0, (juce::int64) ((t + spp) * rate)));
            if (first >= last)
                continue;
            // At most about 48 samples are visited per column. The stride is the column's
            // unclamped span divided by 48, and at least 1; the 480-sample column above gets a
            // stride of 10. The min/max is therefore a sampled estimate, which is enough for
            // drawing.
            const auto stride = juce::jmax ((juce::int64) 1, (juce::jmax ((juce::int64) 0, (juce::int64) ((t + spp) * rate)) - first) / 48);
            float lo = 0.0f, hi = 0.0f;
            bool any = false;
            // The first visited sample seeds both lo and hi. A column that visits no sample stays
            // 0/0, and paintLane skips it.
            const auto visit = [&] (float v)
            {
                lo = any ? juce::jmin (lo, v) : v;
                hi = any ? juce::jmax (hi, v) : v;
                any = true;
            };

            if (showFx)
            {
                if (fx != nullptr)
                {
                    const auto* samples = fx->getReadPointer (0);
                    // FX reads stop at the buffer's own end, whatever the stored length says.
                    const auto end = juce::jmin (last, (juce::int64) fx->getNumSamples());
                    for (auto s = first; s < end; s += stride)
                        visit (samples[s]);
                }
            }
            else if (track != nullptr)
            {
                // Walks the chunks without a division per sample.
                auto c = (size_t) (first / chunk);
                // This finds the starting chunk and the offset within it. For example, first =
                // 500000 with 480000-sample chunks gives chunk 1 at offset 20000.
                auto offset = first % chunk;
                for (auto s = first; s < last; s += stride, offset += stride)
                {
                    // A stride can carry the offset past the end of a chunk. This loop moves on to
                    // the following chunk or chunks and keeps the remainder as the new offset.
                    while (offset >= chunk)
                    {
                        offset -= chunk;
                        ++c;
                    }
                    // Past the last chunk there is nothing more to read for this column.
                    if (c >= track->chunks.size())
                        break;
                    const auto* buffer = track->chunks[c].get();
                    // A missing chunk, or an offset beyond a shorter chunk, skips only this
                    // sample; the walk goes on.
                    if (buffer == nullptr || offset >= buffer->getNumSamples())
                        continue;
                    visit (readLiveSample (buffer->getReadPointer (0) + offset));
                }
            }
            record.minima[(size_t) k] = lo;
            record.maxima[(size_t) k] = hi;
        }
    }
}

// Each paint recomputes the layout from the current size. It stores lanesTop, contentX,
// contentWidth, laneHeight and the name column bounds, which the mouse handlers hit-test against.
void DeckComponent::TrackingView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int n = laneCount();
    panelCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& pg)
                     { drawPanel (pg, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true); },
                     DeckPalette::cream);

    // The ruler is 26 px tall, or less on a view under 46 px tall, inside 10 px margins.
    const int r = juce::jmin (juce::jmax (0, h - 20), 26);
    lanesTop = r + 10;
    // The name column is 196 px wide, or less on a narrow view, and the lanes take the rest. For
    // example, a width of 800 gives c = 196, contentX = 206 and contentWidth = 584.
    const int c = juce::jmin (juce::jmax (0, w - 20), 196);
    contentX = c + 10;
    contentWidth = (w - 20) - c;
    if (contentWidth < 2)
        contentWidth = 1;
    const int L = juce::jmax (0, h - 20) - r;
    // Lanes share the height below the ruler but never shrink below 28 px, so on a short view they
    // run past the bottom. For example, L = 300 with 4 lanes gives 75 px each.
    laneHeight = juce::jmax (28, L / n);
    nameX0 = 10;
    nameX1 = c + 10;

    const double S = juce::jmax (contentSeconds(), 0.001);
    // When autoFit is set (by reload) or no zoom exists yet, the whole tape is fitted into the
    // content width from 0 s. Any wheel action clears autoFit.
    if (autoFit || pixelsPerSecond <= 0.0)
    {
        pixelsPerSecond = contentWidth / S;
        scrollSeconds = 0.0;
    }
    // The scroll is kept so the window stays within 0..S. When the view shows more than the whole
    // tape, the only allowed scroll is 0.
    scrollSeconds = juce::jlimit (0.0, juce::jmax (0.0, S - contentWidth / juce::jmax (pixelsPerSecond, 0.001)), scrollSeconds);

    if (peaksDirty)
    {
        // Peaks are rebuilt here, after the layout and zoom are fixed, so their column count
        // matches the current content width.
        rebuildPeaks (contentWidth);
        peaksDirty = false;
    }

    paintRuler (g, { contentX, 10, contentWidth, r });

    // The switch bounds are stored for mouseMove and mouseUp: the left half is RAW and the right
    // half is FX.
    switchArea = { 18, 14, juce::jmax (0, c - 16), juce::jmax (0, r - 8) };
    g.setColour (DeckPalette::ink);
    g.fillRoundedRectangle (switchArea.toFloat(), 6.0f);
    const auto edge = switchArea.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawRoundedRectangle (edge.getX() + 0.5f, edge.getY() + 0.5f, juce::jmax (0.0f, edge.getWidth() - 1.0f),
                            juce::jmax (0.0f, edge.getHeight() - 1.0f), 6.0f, 1.0f);
    auto halves = switchArea;
    paintViewSegment (g, halves.removeFromLeft (switchArea.getWidth() / 2), "RAW", ! showFx);
    paintViewSegment (g, halves, "FX", showFx);

    for (int i = 0; i < n; ++i)
    {
        const int y = lanesTop + i * laneHeight;
        paintLane (g, i, { contentX, y, contentWidth, laneHeight });
        paintLaneHeader (g, i, { 10, y + 1, c, laneHeight - 2 });
    }

    // If the FX view is chosen but no print loaded, the lanes are shaded over and a hint to save
    // is shown.
    if (showFx && ! anyFxPrint)
    {
        const juce::Rectangle<int> area (contentX, lanesTop, contentWidth, L);
        g.setColour (DeckPalette::ink.withAlpha (0.55f));
        g.fillRect (area);
        g.setColour (DeckPalette::labelGrey);
        g.setFont (uiFont (12.0f, juce::Font::bold));
        g.drawText ("SAVE TO SEE THE FX PRINT  (track_FX.wav)", area, juce::Justification::centred, false);
    }

    const double seconds = (double) engine->position.load() / juce::jmax (engine->sampleRate, 1.0);
    // The playhead is drawn only inside the visible window. For example, a position of 10 s with
    // scroll at 4 s and 50 px/s lands 300 px right of contentX.
    const int px = contentX + juce::roundToInt ((seconds - scrollSeconds) * pixelsPerSecond);
    if (px >= contentX && px <= contentX + contentWidth)
    {
        g.setColour (DeckPalette::accent);
        g.fillRect (px, lanesTop, 2, L);
        juce::Path head;
        head.addTriangle ((float) px - 5.0f, (float) lanesTop, (float) px + 5.0f, (float) lanesTop, (float) px, (float) lanesTop + 7.0f);
        g.fillPath (head);
    }
}

void DeckComponent::TrackingView::paintRuler (juce::Graphics& g, juce::Rectangle<int> rect)
{
    g.setColour (DeckPalette::well);
    g.fillRect (rect);

    const double visible = contentWidth / juce::jmax (pixelsPerSecond, 0.001);
    const double tenth = visible / 10.0;
    // The tick step is the smallest of 1, 2, 5, 10, 30 or 60 s that is at least a tenth of the
    // visible span. For example, 45 s visible gives a tenth of 4.5, so ticks every 5 s. Beyond 600
    // s visible, the 60 s step gives more than ten ticks.
    const double step = tenth <= 1 ? 1 : tenth <= 2 ? 2 : tenth <= 5 ? 5 : tenth <= 10 ? 10 : tenth <= 30 ? 30 : 60;

    g.setFont (monoFont (9.0f));
    // Counting starts at the multiple of step at or before the scroll position. The 0.001 s slack
    // keeps a tick that falls exactly on the right edge despite rounding.
    for (double t = std::floor (scrollSeconds / step) * step; t <= scrollSeconds + visible + 0.001; t += step)
    {
        if (t < 0)
            continue;
        const int x = contentX + juce::roundToInt ((t - scrollSeconds) * pixelsPerSecond);
        if (x < rect.getX() - 2 || x > rect.getRight())
            continue;
        g.setColour (DeckPalette::muted.withAlpha (0.5f));
        g.fillRect (x, rect.getY(), 1, rect.getHeight());
        const auto whole = (juce::int64) t;
        g.setColour (DeckPalette::labelGrey);
        // The label is m:ss from whole seconds, for example 75 gives "1:15".
        g.drawText (juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2),
                    juce::Rectangle<int> (x + 3, rect.getY(), 44, rect.getHeight()), juce::Justification::centredLeft, false);
    }
}

void DeckComponent::TrackingView::paintLane (juce::Graphics& g, int i, juce::Rectangle<int> rect)
{
    // Even lanes are drawn darker than odd ones, so neighbouring lanes can be told apart.
    g.setColour (i % 2 != 0 ? DeckPalette::well : DeckPalette::well.darker (0.12f));
    g.fillRect (rect);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (rect.getX(), rect.getBottom() - 1, rect.getWidth(), 1);

    const auto& p = i < (int) peaks.size() ? peaks[(size_t) i] : emptyPeaks;
    if (p.length < 1 || p.minima.empty())
        return;

    const bool armed = i < (int) engine->tracks.size() && engine->tracks[(size_t) i]->armed.load();
    // The waveform is accent-coloured on an armed track, a fixed colour in the FX view, and wood
    // otherwise.
    const auto colour = armed ? DeckPalette::accent : showFx ? juce::Colour (0xff5f8aa0) : DeckPalette::wood;
    g.setColour (colour.withAlpha (0.9f));

    // A value of 1.0 reaches 5 px from the lane's top or bottom edge; values beyond ±1 spill past
    // that.
    const float half = (float) (rect.getHeight() - 10) * 0.5f;
    const int mid = rect.getY() + rect.getHeight() / 2;
    // The columns are also limited to the lane width, in case the peaks were built for a different
    // width.
    const int columns = juce::jmin ((int) p.minima.size(), (int) p.maxima.size(), rect.getWidth());
    for (int k = 0; k < columns; ++k)
    {
        const float lo = p.minima[(size_t) k], hi = p.maxima[(size_t) k];
        // 0/0 columns are skipped: these are columns with no visited sample, beyond the take, or
        // silent.
        if (lo == 0.0f && hi == 0.0f)
            continue;
        const float top = (float) mid - hi * half;
        const float bottom = (float) mid - lo * half;
        // Each column is drawn at least 1 px tall, so a flat stretch still shows.
        g.fillRect ((float) (rect.getX() + k), top, 1.0f, juce::jmax (1.0f, bottom - top));
    }
}

// The name cell is filled top-down with "IN n" and then the name. The meter and chips are placed
// from the bottom up in whatever height is left, so on a short lane the chips go first, then the
// meter.
void DeckComponent::TrackingView::paintLaneHeader (juce::Graphics& g, int i, juce::Rectangle<int> rect)
{
    if (i >= (int) engine->tracks.size())
        return;
    const auto& track = *engine->tracks[(size_t) i];

    g.setColour (DeckPalette::body.brighter (0.03f));
    g.fillRect (rect);
    if (track.armed.load())
    {
        g.setColour (DeckPalette::red);
        g.fillRect (rect.getX(), rect.getY(), 3, rect.getHeight());
    }

    const int x0 = rect.getX() + 10;
    const int iw = juce::jmax (0, rect.getWidth() - 20);
    int left = juce::jmax (0, rect.getHeight() - 12);
    int y = rect.getY() + 6;

    const int numberH = juce::jmin (left, 14);
    g.setColour (DeckPalette::accent);
    g.setFont (monoFont (11.0f, true));
    g.drawText ("IN " + juce::String (i + 1), juce::Rectangle<int> (x0, y, iw, numberH), juce::Justification::topLeft, false);
    y += numberH;
    left -= numberH;

    const int nameH = juce::jmin (left, 18);
    // A track without a name shows "TRACK n".
    const auto name = track.name.isNotEmpty() ? track.name : "TRACK " + juce::String (i + 1);
    g.setColour (DeckPalette::cream);
    g.setFont (displayFont (13.0f));
    g.drawText (name.toUpperCase(), juce::Rectangle<int> (x0, y, iw, nameH), juce::Justification::topLeft, false);
    y += nameH;
    left -= nameH;

    const int barH = juce::jmin (left, 6);
    if (barH > 0 && iw > 0)
    {
        const juce::Rectangle<float> bar ((float) x0, (float) (y + left - barH), (float) iw, (float) barH);
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.fillRoundedRectangle (bar, 2.0f);
        const float level = juce::jlimit (0.0f, 1.0f, track.outputMeter.load());
        g.setColour (DeckPalette::green);
        // The meter's fill is at least 1 px wide, so a silent track still shows a sliver.
        g.fillRoundedRectangle (bar.withWidth ((float) juce::jmax (1, juce::roundToInt ((float) iw * level))), 2.0f);
    }

    int space = left - barH;
    // Up to 3 px are kept free between the chips and the meter bar.
    space -= juce::jmin (space, 3);
    const int chipH = juce::jmin (space, 14);
    if (chipH <= 0)
        return;
    const int chipY = y + space - chipH;
    const int armW = juce::jmin (iw, 34);
    paintLaneChip (g, { x0, chipY, armW, chipH }, "ARM", track.armed.load(), DeckPalette::red);
    // ARM and MUTE are 5 px apart; the gap shrinks when the cell is narrower than 39 px. MUTE is
    // at most 40 px wide and is drawn only if width remains after ARM.
    const int gap = juce::jmax (0, juce::jmin (iw - 34, 5));
    const int muteW = juce::jmin (juce::jmax (0, iw - armW - gap), 40);
    if (muteW > 0)
        paintLaneChip (g, { x0 + armW + gap, chipY, muteW, chipH }, "MUTE", track.muted.load(), DeckPalette::accent);
}

void DeckComponent::TrackingView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The pointer becomes a hand over the name column (where a double-click calls labelTrack) and
    // over the RAW / FX switch.
    const bool overName = laneHeight > 0 && p.x >= nameX0 && p.x <= nameX1 && p.y >= lanesTop
                          && p.y < lanesTop + laneHeight * laneCount();
    setMouseCursor (overName || switchArea.contains (p) ? juce::MouseCursor::PointingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void DeckComponent::TrackingView::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (! switchArea.contains (p))
        return;
    // A click in the right half of the switch chooses FX; clicking the side already chosen changes
    // nothing.
    const bool fx = p.x >= switchArea.getX() + switchArea.getWidth() / 2;
    if (fx == showFx)
        return;
    showFx = fx;
    // Choosing FX clears fxLoaded so the prints are read from disk again, which picks up a file
    // saved since the last load.
    if (fx)
        fxLoaded = false;
    peaksDirty = true;
    repaint();
}

void DeckComponent::TrackingView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (laneHeight <= 0 || p.x < nameX0 || p.x > nameX1 || p.y < lanesTop)
        return;
    // The row comes from the height below lanesTop. For example, lanesTop 36, laneHeight 75 and y
    // 200 give row 2. Rows past the lane count are ignored.
    const int row = (p.y - lanesTop) / laneHeight;
    if (row >= 0 && row < laneCount())
        owner->impl->labelTrack (row);
}

void DeckComponent::TrackingView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double S = juce::jmax (contentSeconds(), 0.001);
    const double W = contentWidth;
    const double p = pixelsPerSecond;

    // Command or Ctrl with the wheel zooms by a factor of 1.2 per event; a plain wheel scrolls.
    if (e.mods.isCommandDown() || e.mods.isCtrlDown())
    {
        const double d = juce::jmax (0, e.x - contentX);
        const double t = d / juce::jmax (p, 0.001) + scrollSeconds;
        const double fit = W / S;
        const double wanted = wheel.deltaY > 0 ? p * 1.2 : p / 1.2;
        // The zoom is held between fitting the whole tape and 200 times that. The scroll is then
        // set so the time under the pointer stays put: with 100 px/s, the pointer 50 px in and
        // scroll at 1 s, t is 1.5, and zooming to 120 px/s moves the scroll to about 1.083 s.
        const double zoom = wanted < fit ? fit : juce::jmin (fit * 200.0, wanted);
        scrollSeconds = t - d / zoom;
        pixelsPerSecond = zoom;
    }
    else
    {
        const double visible = W / juce::jmax (p, 0.001);
        // Each unit of vertical wheel moves 15% of the visible span and each unit of horizontal
        // wheel moves 50%. A positive delta moves back toward the start.
        scrollSeconds -= wheel.deltaY * visible * 0.15 + wheel.deltaX * visible * 0.5;
    }

    // Any wheel use ends autoFit, so paint keeps this zoom and scroll.
    autoFit = false;
    scrollSeconds = juce::jlimit (0.0, juce::jmax (0.0, S - W / juce::jmax (pixelsPerSecond, 0.001)), scrollSeconds);
    peaksDirty = true;
    repaint();
}
