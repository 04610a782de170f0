/*
 * Keeps an ordered list of hosted plug-in slots and runs audio through them in turn, for live
 * blocks, a one-channel path and an offline render. Edits change the slot vector under a lock,
 * while process and processMono only try that lock and leave the audio dry when it is held.
 * Removing, moving and clearing are refused while loadingDepth is above zero. Each change re-sums
 * the latency of unbypassed slots, calls onLatencyChanged only when that sum moved, and then calls
 * onChainChanged. processSlot fits each plug-in's channel count to the buffer through a scratch
 * buffer that is allocated ahead of time.
 */
#include "host/PluginChain.h"
#include "host/LoadingDepth.h"
#include "platform/FiniteSamples.h"

PluginChain::PluginChain (PluginHost* h)
    : host (h), alive (std::make_shared<bool> (true))
{
    // Allocated up front, so live processing needs no allocation for plug-ins of up to two
    // channels and blocks of up to 4096 samples.
    midiBuffer.ensureSize (1024);
    scratch.setSize (2, 4096);
    scratch.clear();
}

PluginChain::~PluginChain()
{
    *alive = false;
    // The shared alive flag is cleared before the slots are deleted, so anything holding a copy of
    // it sees the chain as gone first.
    deleteAllSlots();
}

bool PluginChain::isLoading()
{
    // This is a program-wide count, so a creation pending for any chain freezes this one too.
    return loadingDepth > 0;
}

void PluginChain::publishSlotCount()
{
    // Relaxed, because the count is only published here, and every caller changes the vector under
    // the lock first.
    slotCount.store ((int) slots.size(), std::memory_order_relaxed);
}

juce::String PluginChain::addInstance (std::unique_ptr<juce::AudioPluginInstance> instance, int position)
{
    if (instance == nullptr)
        return "No plug-in instance to add";

    // The instance is prepared with the chain's current settings before process can see it. An
    // empty string means success; otherwise the text says why nothing was added.
    prepareSlot (*instance, numChannels, sampleRate, blockSize, false);

    auto slot = std::make_unique<Slot>();
    instance->fillInPluginDescription (slot->description);
    if (slot->description.name.isEmpty())
        slot->description.name = instance->getName();

    // At least 2, else the wider of its channel counts. For example, a plug-in with 6 inputs and 2
    // outputs needs 6 scratch channels.
    const int needed = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    instance->addListener (&latencyWatch);
    slot->instance = std::move (instance);

    juce::AudioBuffer<float> wider;
    if (scratch.getNumChannels() < needed)
    {
        // Only the swap happens under the lock. The old, narrower scratch is freed when wider goes
        // out of scope, after the lock is released.
        wider.setSize (needed, juce::jmax (4096, scratch.getNumSamples()));   // allocated outside the lock
        wider.clear();
    }

    {
        const juce::ScopedLock sl (lock);
        if (wider.getNumChannels() > scratch.getNumChannels())
            std::swap (scratch, wider);

        // An out-of-range position appends. For example, -1 or the current size both add the slot
        // at the end.
        if (position < 0 || position >= (int) slots.size())
            slots.push_back (std::move (slot));
        else
            slots.insert (slots.begin() + position, std::move (slot));
        publishSlotCount();
    }

    updateLatency();
    if (onChainChanged)
        onChainChanged();
    return {};
}

void PluginChain::removeSlot (int index)
{
    if (isLoading() || index < 0 || index >= (int) slots.size())
        return;

    // The editor is closed while the slot is still in the vector.
    slots[(size_t) index]->editor.reset();

    std::unique_ptr<Slot> removed;
    {
        const juce::ScopedLock sl (lock);
        // The slot is only moved out under the lock. It is destroyed after the lock is released,
        // so deleting the plug-in never keeps process waiting on the lock.
        removed = std::move (slots[(size_t) index]);
        slots.erase (slots.begin() + index);
        publishSlotCount();
    }
    // The listener is removed before the instance is deleted.
    if (removed->instance != nullptr)
        removed->instance->removeListener (&latencyWatch);
    removed.reset();

    updateLatency();
    if (onChainChanged)
        onChainChanged();
}

void PluginChain::moveSlot (int from, int to)
{
    if (isLoading())
        return;

    const int size = (int) slots.size();
    // to is clamped to the last index. For example, with 3 slots a target of 7 becomes 2. An
    // invalid from, or one equal to the clamped target, does nothing. The count is unchanged, so
    // it is not published again.
    to = juce::jlimit (0, juce::jmax (0, size - 1), to);
    if (from < 0 || from >= size || from == to)
        return;

    {
        const juce::ScopedLock sl (lock);
        auto moving = std::move (slots[(size_t) from]);
        slots.erase (slots.begin() + from);
        slots.insert (slots.begin() + to, std::move (moving));   // capacity suffices: no reallocation
    }

    updateLatency();
    if (onChainChanged)
        onChainChanged();
}

void PluginChain::setBypassed (int index, bool shouldBeBypassed)
{
    if (index < 0 || index >= (int) slots.size())
        return;

    {
        // Set under the lock so that process sees the flag change between blocks. Unlike the
        // structural edits, this is not refused while loading and does not call onChainChanged.
        const juce::ScopedLock sl (lock);
        slots[(size_t) index]->bypassed = shouldBeBypassed;
    }
    updateLatency();
}

bool PluginChain::isBypassed (int index) const
{
    return index >= 0 && index < (int) slots.size() && slots[(size_t) index]->bypassed;
}

juce::AudioPluginInstance* PluginChain::getInstance (int index) const
{
    if (index < 0 || index >= (int) slots.size())
        return nullptr;
    return slots[(size_t) index]->instance.get();
}

juce::String PluginChain::getSlotName (int index) const
{
    if (index < 0 || index >= (int) slots.size())
        return {};

    auto& slot = *slots[(size_t) index];
    // The stored description's name comes first, then the instance's own name, else an empty
    // string.
    if (slot.description.name.isNotEmpty())
        return slot.description.name;
    if (slot.instance != nullptr)
        return slot.instance->getName();
    return {};
}

int PluginChain::getNumSlots() const
{
    return (int) slots.size();
}

void PluginChain::deleteAllSlots()
{
    // The vector is emptied whatever isLoading says, which lets the destructor always remove every
    // slot. The listeners are removed and the slots deleted after the lock is released.
    closeEditors();

    std::vector<std::unique_ptr<Slot>> old;
    {
        const juce::ScopedLock sl (lock);
        old.swap (slots);
        publishSlotCount();
    }
    for (auto& slot : old)
        if (slot->instance != nullptr)
            slot->instance->removeListener (&latencyWatch);
    old.clear();
}

void PluginChain::clear()
{
    // An empty chain returns early, so no callbacks fire for it.
    if (isLoading() || slots.empty())
        return;

    deleteAllSlots();

    updateLatency();
    if (onChainChanged)
        onChainChanged();
}

void PluginChain::closeEditors()
{
    for (auto& slot : slots)
        slot->editor.reset();
}

void PluginChain::onEditorClosed (juce::DocumentWindow& window)
{
    for (auto& slot : slots)
    {
        // Only the first slot showing this window is reset. A window that no slot owns is ignored.
        if (slot->editor.get() == &window)
        {
            slot->editor.reset();
            return;
        }
    }
}

int PluginChain::computeLatency() const
{
    int total = 0;
    // A negative reported latency counts as 0. For example, unbypassed slots of 64 and 128 samples
    // and a bypassed slot of 256 give 192.
    for (auto& slot : slots)
        if (! slot->bypassed && slot->instance != nullptr)
            total += juce::jmax (0, slot->instance->getLatencySamples());
    return total;
}

void PluginChain::LatencyWatch::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    // Plug-ins report it on the message thread (JUCE's VST3 host moves a plug-in's restart there)
    // or while they are set up; the sum is taken afterwards, outside the plug-in's own call.
    if (details.latencyChanged)
        triggerAsyncUpdate();
}

int PluginChain::updateLatency()
{
    const int total = computeLatency();
    // exchange stores the new sum and returns the old one, so onLatencyChanged fires only on a
    // real change: 192 followed by 192 makes no call.
    if (totalLatency.exchange (total) != total && onLatencyChanged)
        onLatencyChanged();
    return total;
}

//==============================================================================
void PluginChain::configureLayout (juce::AudioPluginInstance& instance, int channels, double rate, int block)
{
    // Every bus except the main one (index 0) is disabled, counting down from the last.
    for (int i = instance.getBusCount (true); --i >= 1;)
        if (auto* bus = instance.getBus (true, i))
            bus->enable (false);
    for (int i = instance.getBusCount (false); --i >= 1;)
        if (auto* bus = instance.getBus (false, i))
            bus->enable (false);

    const bool hasInputs = instance.getBusCount (true) > 0;
    const bool hasOutputs = instance.getBusCount (false) > 0;

    // Tries the requested count, then stereo, then mono, and stops at the first count where both
    // main buses report it. Counts of zero or below are skipped. When none fits, the layout of the
    // last attempt stays.
    for (int c : { channels, 2, 1 })
    {
        if (c <= 0)
            continue;

        const auto set = juce::AudioChannelSet::canonicalChannelSet (c);
        bool ok = true;

        // A bus is only changed when its count differs. ok stays true only if every change asked
        // for succeeded.
        if (hasInputs && instance.getTotalNumInputChannels() != c)
            ok = instance.getBus (true, 0)->setCurrentLayout (set);
        if (hasOutputs && instance.getTotalNumOutputChannels() != c)
            ok = instance.getBus (false, 0)->setCurrentLayout (set) && ok;

        if (ok && (! hasInputs || instance.getTotalNumInputChannels() == c)
               && (! hasOutputs || instance.getTotalNumOutputChannels() == c))
            break;
    }

    instance.setRateAndBufferSizeDetails (rate, block);
}

void PluginChain::prepareSlot (juce::AudioPluginInstance& instance, int channels, double rate, int block, bool nonRealtime)
{
    // The plug-in is released before it is re-laid-out and prepared, and reset afterwards so no
    // earlier state is carried in.
    instance.releaseResources();
    instance.setNonRealtime (nonRealtime);
    configureLayout (instance, channels, rate, block);
    instance.prepareToPlay (rate, block);
    instance.reset();
}

void PluginChain::prepare (double newSampleRate, int newBlockSize)
{
    {
        const juce::ScopedLock sl (lock);
        // A rate of zero or below becomes 48000. A block of 0 or 1 becomes 1. Every slot is
        // prepared for stereo whatever it held before.
        sampleRate = newSampleRate > 0 ? newSampleRate : 48000.0;
        blockSize = newBlockSize >= 2 ? newBlockSize : 1;
        numChannels = 2;

        int neededChannels = 2;
        for (auto& slot : slots)
        {
            if (slot->instance == nullptr)
                continue;
            prepareSlot (*slot->instance, 2, sampleRate, blockSize, false);
            neededChannels = juce::jmax (neededChannels, slot->instance->getTotalNumInputChannels(),
                                         slot->instance->getTotalNumOutputChannels());
        }

        // Scratch only ever grows. It holds at least 4096 samples or two blocks, so a block of
        // 4096 gives 8192, and the widest slot's channel count.
        const int neededLength = juce::jmax (4096, 2 * blockSize);
        if (scratch.getNumChannels() < neededChannels || scratch.getNumSamples() < neededLength)
        {
            scratch.setSize (juce::jmax (neededChannels, scratch.getNumChannels()),
                             juce::jmax (neededLength, scratch.getNumSamples()));
            scratch.clear();
        }
    }
    updateLatency();
}

bool PluginChain::processSlot (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                               juce::AudioBuffer<float>& scratchBuffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int k = buffer.getNumChannels();
    // false means the slot was skipped and the buffer left as it was.
    if (n <= 0 || k <= 0 || instance.isSuspended())
        return false;

    // Cleared on every call, so no MIDI passes from one slot to the next.
    midi.clear();
    const int ins = instance.getTotalNumInputChannels();
    const int outs = instance.getTotalNumOutputChannels();
    const int N = juce::jmax (ins, outs);

    // What a plug-in is handed is a number in every sample: a NaN or an infinity that the slot
    // before made would stay in its filters and delay lines until the chain was prepared again.
    const auto silenceNonFinite = [n] (juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            platform::silenceNonFinite (b.getWritePointer (c), n);
    };

    // When the wider of the plug-in's two counts equals the buffer's channel count, it processes
    // the buffer in place.
    if (N == k)
    {
        silenceNonFinite (buffer);
        instance.processBlock (buffer, midi);
        return true;
    }

    // With no room in scratch for N channels by n samples, the slot is skipped rather than
    // allocating on this path.
    if (N < 1 || N > 31 || scratchBuffer.getNumChannels() < N || scratchBuffer.getNumSamples() < n)
        return false;

    for (int i = 0; i < N; ++i)
    {
        // A one-channel plug-in is fed the average of all buffer channels: L 0.4 and R 0.2 give
        // 0.3. The loop runs only once in this case.
        if (N == 1)
        {
            scratchBuffer.copyFrom (0, 0, buffer, 0, 0, n);
            for (int ch = 1; ch < k; ++ch)
                scratchBuffer.addFrom (0, 0, buffer, ch, 0, n);
            if (k > 1)
                scratchBuffer.applyGain (0, 0, n, 1.0f / (float) k);
        }
        else
        {
            // Otherwise channels repeat round the buffer. For example, k 2 and N 6 give 0, 1, 0,
            // 1, 0, 1.
            scratchBuffer.copyFrom (i, 0, buffer, i % k, 0, n);
        }
    }

    // A view onto the scratch channels: up to 31 channels need no allocation.
    juce::AudioBuffer<float> view (scratchBuffer.getArrayOfWritePointers(), N, n);
    silenceNonFinite (view);   // an average of channels near a float's largest is none
    instance.processBlock (view, midi);

    // With no outputs, the buffer keeps its input.
    if (outs > 0)
    {
        if (k == 1)
        {
            // A one-channel buffer gets the average of the first two outputs.
            if (outs >= 2)
            {
                buffer.copyFrom (0, 0, scratchBuffer, 0, 0, n);
                buffer.addFrom (0, 0, scratchBuffer, 1, 0, n);
                buffer.applyGain (0, 0, n, 0.5f);
            }
            else
            {
                buffer.copyFrom (0, 0, scratchBuffer, 0, 0, n);
            }
        }
        else
        {
            // Buffer channel j takes output j, or the last output when there are fewer. For
            // example, k 2 and one output give output 0 on both channels.
            for (int j = 0; j < k; ++j)
                buffer.copyFrom (j, 0, scratchBuffer, juce::jmin (j, outs - 1), 0, n);
        }
    }
    return true;
}

void PluginChain::process (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return;   // busy: the audio passes through dry

    if (slots.empty())
        return;

    const juce::ScopedNoDenormals noDenormals;
    // processSlot's result is ignored: a skipped slot passes the audio on unchanged.
    for (auto& slot : slots)
        if (! slot->bypassed && slot->instance != nullptr)
            processSlot (*slot->instance, buffer, scratch, midiBuffer);
}

bool PluginChain::processMono (float* data, int n)
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked() || slots.empty() || n <= 0)
        return true;   // busy or empty: dry, as process() leaves it

    for (auto& slot : slots)
    {
        auto* instance = slot->instance.get();
        // Any active slot that is not strictly one channel wide makes this return false before the
        // data is touched. A true result means the data was processed, or left dry when the lock
        // was held, the chain was empty or n was not positive.
        if (! slot->bypassed && instance != nullptr && ! instance->isSuspended()
            && juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()) != 1)
            return false;
    }

    const juce::ScopedNoDenormals noDenormals;
    float* channels[] = { data };
    juce::AudioBuffer<float> view (channels, 1, n);
    for (auto& slot : slots)
        if (! slot->bypassed && slot->instance != nullptr)
            processSlot (*slot->instance, view, scratch, midiBuffer);
    return true;
}

void PluginChain::renderOffline (juce::AudioBuffer<float>& buffer, double rate)
{
    // This takes the full lock, so live processing stays dry for the whole render.
    const juce::ScopedLock sl (lock);

    const int n = buffer.getNumSamples();
    const int k = buffer.getNumChannels();
    if (n <= 0 || k <= 0 || slots.empty())
        return;

    if (rate <= 0)
        rate = sampleRate;

    constexpr int offlineBlock = 1024;
    std::vector<juce::AudioPluginInstance*> active;
    for (auto& slot : slots)
        if (! slot->bypassed && slot->instance != nullptr)
            active.push_back (slot->instance.get());

    int latency = 0;
    int neededChannels = 2;
    for (auto* instance : active)
    {
        // Each active plug-in is re-prepared as non-realtime with 1024-sample blocks. Its latency
        // is summed after that preparation.
        prepareSlot (*instance, numChannels, rate, offlineBlock, true);
        latency += juce::jmax (0, instance->getLatencySamples());
        neededChannels = juce::jmax (neededChannels, instance->getTotalNumInputChannels(),
                                     instance->getTotalNumOutputChannels());
    }

    if (! active.empty())
    {
        // The input is padded with latency zeros, and the output is read from that offset so that
        // it lines up with the input. For example, 48000 samples and a latency of 512 process
        // 48512 samples and copy back samples 512 to 48511.
        const int total = n + latency;
        juce::AudioBuffer<float> work (k, total);
        work.clear();
        for (int ch = 0; ch < k; ++ch)
            work.copyFrom (ch, 0, buffer, ch, 0, n);

        // Capped at the 31 channels processSlot accepts. Its 1024 samples cover every chunk.
        juce::AudioBuffer<float> offlineScratch (juce::jmin (juce::jmax (neededChannels, numChannels), 31), offlineBlock);
        offlineScratch.clear();

        for (int start = 0; start < total; start += offlineBlock)
        {
            const int len = juce::jmin (offlineBlock, total - start);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), k, start, len);
            for (auto* instance : active)
                processSlot (*instance, view, offlineScratch, midiBuffer);
        }

        for (int ch = 0; ch < k; ++ch)
            buffer.copyFrom (ch, 0, work, ch, latency, n);
    }

    // All slots, bypassed ones included, are prepared again for the live settings, which also
    // resets their state after the render.
    for (auto& slot : slots)
        if (slot->instance != nullptr)
            prepareSlot (*slot->instance, numChannels, sampleRate, blockSize, false);

    updateLatency();
}
