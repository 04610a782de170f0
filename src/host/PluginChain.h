#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PluginHost;

// The VST BOX of one track or of the master bus: an ordered list of plug-in slots with its own
// lock. All edits run on the message thread; the audio thread only try-locks the chain.
class PluginChain
{
public:
    struct Slot
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::PluginDescription description;
        bool bypassed = false;
        // A slot whose plug-in could not be made when the chain was restored (not among the
        // known plug-ins, or it did not load) has no instance: it keeps the saved "slot" element
        // as it came (description, state, bypass flag) and why it could not be made. It makes no
        // sound and adds no latency; createXml writes the element back in its place.
        std::unique_ptr<juce::XmlElement> unloaded;
        juce::String whyUnloaded;
        std::unique_ptr<juce::DocumentWindow> editor;   // declared last: deleted first
    };

    explicit PluginChain (PluginHost* host);
    ~PluginChain();

    // Creates the plug-in and appends it; an error text, empty on success. The message loop
    // may run while a plug-in is created.
    juce::String load (const juce::PluginDescription& description);

    // The chain's state as one "chain" element (plug-ins in order, bypass flags, states), and
    // back. Restoring replaces the slots; a saved external plug-in is loaded only when the
    // host's known list holds it (or its best match) and it is not skipped. A saved plug-in that
    // cannot be made keeps its slot, unloaded (see Slot), so that the chain written again holds
    // it as it was saved: the list of known plug-ins is a cache, and never changes a saved chain.
    // A plug-in's file and names may hold bytes that XML cannot (a path is bytes, not text): such
    // attributes are written as xmlbytes writes them (host/XmlAttributeBytes.h), so that any text
    // made from the element reads back; all others are written as JUCE writes them.
    std::unique_ptr<juce::XmlElement> createXml() const;
    void restoreFromXml (const juce::XmlElement& chainElement);

    // The slots that hold a saved plug-in that could not be made, in order: each slot's index,
    // the plug-in's name as saved (bytes of any kind) and why it could not be made.
    struct UnloadedSlot
    {
        int index = 0;
        juce::String name, why;
    };
    std::vector<UnloadedSlot> getUnloadedSlots() const;

    // The plug-in a saved "slot" element names, with its exact bytes: what restoreFromXml loads.
    // False when the slot names none.
    static bool readSlotDescription (const juce::XmlElement& slotElement, juce::PluginDescription& description);

    // What moveSlotTo did: moved, failed (with the reason), or neither (nothing to move, or
    // stopped by its caller).
    struct SlotMove
    {
        bool moved = false;
        juce::String name;    // the plug-in's name as the slot's saved description gives it
        juce::String error;   // why it could not move; empty unless it failed
    };

    // Moves the plug-in of a slot to the end of another chain the way a saved chain carries it:
    // a new instance is created there from the slot's saved description (the host's known entry
    // for it, when there is one), takes the slot's saved state and bypass flag, and only then is
    // the slot removed here. An unloaded slot moves as it is. A plug-in that cannot be created there, or refuses its state, leaves
    // both chains as they were. The message loop may run while the plug-in is created, and either
    // chain may go meanwhile; keepGoing, when given, is asked once the creation has returned, and
    // false ends the move there (a plug-in created by then stays, with its default state, and so
    // does the slot here). Message thread.
    SlotMove moveSlotTo (int index, PluginChain& destination, const std::function<bool()>& keepGoing = {});

    // Slot list (message thread). Bad indices give empty values or do nothing.
    juce::String addInstance (std::unique_ptr<juce::AudioPluginInstance> instance, int position);
    void removeSlot (int index);
    void moveSlot (int from, int to);
    void setBypassed (int index, bool shouldBeBypassed);
    bool isBypassed (int index) const;
    juce::AudioPluginInstance* getInstance (int index) const;
    juce::String getSlotName (int index) const;
    int getNumSlots() const;
    void clear();

    // Editor windows.
    void openEditor (int index);   // opens the slot's editor window, or brings it to the front
    void closeEditors();
    void onEditorClosed (juce::DocumentWindow& window);

    // Sum of the positive latencies of the non-bypassed slots; calls onLatencyChanged on a change.
    // A plug-in that reports a new latency of its own has it summed again on the message thread.
    int updateLatency();

    // True while a plug-in creation waits in the message loop: slot lists are frozen then.
    static bool isLoading();

    // Processing.
    void prepare (double newSampleRate, int newBlockSize);
    static void prepareSlot (juce::AudioPluginInstance& instance, int channels, double rate, int block, bool nonRealtime);
    static void configureLayout (juce::AudioPluginInstance& instance, int channels, double rate, int block);
    void process (juce::AudioBuffer<float>& buffer);   // audio thread, in place, never blocks

    // A mono signal through the chain in place, when every running slot takes one channel: what
    // the stereo path gives such a chain (a mono slot hears the average of two equal channels,
    // which is the signal itself, and its output goes to both), without the copies. False when a
    // running slot takes more channels: nothing is done then, and the caller uses process(). A
    // busy chain passes the signal through dry. Audio thread, never blocks.
    bool processMono (float* data, int n);
    static bool processSlot (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                             juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi);
    void renderOffline (juce::AudioBuffer<float>& buffer, double rate);   // message thread, in place

    std::function<void()> onLatencyChanged;
    std::function<void()> onChainChanged;

    juce::CriticalSection lock;
    PluginHost* host = nullptr;
    std::vector<std::unique_ptr<Slot>> slots;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;
    juce::MidiBuffer midiBuffer;
    juce::AudioBuffer<float> scratch;
    std::shared_ptr<bool> alive;
    std::atomic<int> totalLatency { 0 };

    // The number of slots, stored under the lock whenever the list changes, so that the audio
    // thread can ask whether the chain is empty without touching the list.
    std::atomic<int> slotCount { 0 };

private:
    // Appends an unloaded slot holding a copy of the saved "slot" element (see Slot).
    void appendUnloaded (const juce::XmlElement& slotElement, const juce::PluginDescription& description,
                         const juce::String& why, bool shouldBeBypassed);
    // Hears each slot's plug-in report a new latency, and has updateLatency run soon after.
    struct LatencyWatch : juce::AudioProcessorListener,
                          juce::AsyncUpdater
    {
        explicit LatencyWatch (PluginChain& c) : chain (c) {}
        ~LatencyWatch() override { cancelPendingUpdate(); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override;
        void handleAsyncUpdate() override { chain.updateLatency(); }
        PluginChain& chain;
    };
    LatencyWatch latencyWatch { *this };

    int computeLatency() const;
    void publishSlotCount();   // call with the lock held
    void deleteAllSlots();     // editors closed first; slots deleted after the lock is released

    JUCE_DECLARE_NON_COPYABLE (PluginChain)
};
