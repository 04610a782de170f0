// Audio device set-up, buffer sizes, latency and the device retry.
#include "engine/TapeEngine.h"
#include "app/services/UntrustedText.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
    juce::String noDeviceText() { return juce::String::fromUTF8 ("No audio device \xe2\x80\x94 open SETUP to choose one."); }
    // The line for a device that opened; one of another type than the one chosen says so.
    juce::String readyText (const juce::String& inputLabel, const juce::String& type, const juce::String& chosenType)
    {
        auto text = "Audio device ready: " + inputLabel;
        if (chosenType.isNotEmpty() && type != chosenType)
            text << " (" << type << ")" << juce::String::fromUTF8 (" \xe2\x80\x94 ") << chosenType << " has no device.";
        return text;
    }
    juce::String waitingText() { return juce::String::fromUTF8 ("Audio device lost \xe2\x80\x94 waiting for it to come back, or open SETUP to choose one."); }
    juce::String openingText() { return juce::String::fromUTF8 ("Opening the audio device \xe2\x80\x94 REC and PLAY work once it is ready."); }

    // The numbers of a stored device state, read by the program's own number reader before the
    // device manager sees them: its reader lets a long exponent overflow (a rate of 96000e4294967296,
    // which means no rate, came out as 96000) and wraps a long whole number round (a buffer of
    // 4294967424 samples came out as 128). A rate or a buffer size that is no usable number is
    // left out, so that the device's own is taken.
    void readDeviceNumbers (juce::XmlElement& state)
    {
        if (state.hasAttribute ("audioDeviceRate"))
        {
            const auto rate = untrusted::leadingNumber (state.getStringAttribute ("audioDeviceRate"));
            if (std::isfinite (rate) && rate > 0)
                state.setAttribute ("audioDeviceRate", rate);
            else
                state.removeAttribute ("audioDeviceRate");
        }
        if (state.hasAttribute ("audioDeviceBufferSize"))
        {
            const auto samples = untrusted::leadingInteger (state.getStringAttribute ("audioDeviceBufferSize"));
            if (samples > 0 && samples <= std::numeric_limits<int>::max())
                state.setAttribute ("audioDeviceBufferSize", (int) samples);
            else
                state.removeAttribute ("audioDeviceBufferSize");
        }
    }

    // Retries given to a device that could not be found (none at start, a choice that opened
    // nothing); a device that was lost is looked for as long as it stays away.
    constexpr int retriesForAMissingDevice = 20;

    // A device that stops by itself is stopped by a thread of its own: JACK's shutdown thread,
    // when the server goes away, runs JUCE's close of the device, which tells us through
    // audioDeviceStopped and then still writes to the device. Until that thread has left the
    // device the message thread must not touch it, so each such thread is counted here until
    // it ends (its thread-local watch is destroyed as the thread finishes, after everything it
    // did to the device).
    std::atomic<int> stoppingThreadsAlive { 0 };

    struct StoppingThreadWatch
    {
        bool counted = false;
        ~StoppingThreadWatch()
        {
            if (counted)
                stoppingThreadsAlive.fetch_sub (1);
        }
    };

    thread_local StoppingThreadWatch stoppingThread;

    // A stopping thread that lives on (a JACK of another make may stop its clients from a thread
    // that stays) does not keep the lost device forever: it is closed after this long all the same.
    constexpr juce::int64 stoppingThreadPatienceMs = 2000;

    // A device type as the manager sees it, over one of JUCE's: its first list of devices is the
    // one made before the manager had it, and the device it is first asked for may have been made
    // then too (both away from the message thread: with JACK each is a client of the server). Any
    // other device, and every later list, comes from the type itself.
    class PreparedDeviceType final : public juce::AudioIODeviceType,
                                     private juce::AudioIODeviceType::Listener
    {
    public:
        PreparedDeviceType (std::unique_ptr<juce::AudioIODeviceType> type, std::unique_ptr<juce::AudioIODevice> device,
                            const juce::String& outputName, const juce::String& inputName)
            : juce::AudioIODeviceType (type->getTypeName()), inner (std::move (type)), prepared (std::move (device)),
              preparedOutput (outputName), preparedInput (inputName)
        {
            inner->addListener (this);
        }

        ~PreparedDeviceType() override
        {
            prepared.reset();   // before the type that made it
            inner->removeListener (this);
        }

        void scanForDevices() override
        {
            if (! std::exchange (listed, false))
                inner->scanForDevices();
        }

        juce::StringArray getDeviceNames (bool wantInputNames) const override { return inner->getDeviceNames (wantInputNames); }
        int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return inner->getIndexOfDevice (device, asInput); }
        bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            auto made = std::move (prepared);
            if (made != nullptr && outputName == preparedOutput && inputName == preparedInput)
                return made.release();
            made.reset();
            return inner->createDevice (outputName, inputName);
        }

    private:
        // the type's own news (a device's channels changed) reach the manager
        void audioDeviceListChanged() override { callDeviceChangeListeners(); }

        std::unique_ptr<juce::AudioIODeviceType> inner;
        std::unique_ptr<juce::AudioIODevice> prepared;
        juce::String preparedOutput, preparedInput;
        bool listed = true;   // the devices were listed before the manager had the type
    };
}

// What opening the device needs away from the message thread: the device types (JUCE's, not
// yet the manager's), listed there, and the device the manager will ask for, made there. Shared
// by the engine and the thread, which may outlive the engine.
struct TapeEngine::DeviceOpening
{
    std::unique_ptr<juce::XmlElement> xml;                // the stored device state, when usable
    juce::OwnedArray<juce::AudioIODeviceType> types;      // empty: the manager's own are opened from
    std::unique_ptr<juce::AudioIODevice> device;          // made ahead, of types[deviceType]
    int deviceType = -1;
    juce::String outputName, inputName;
    TapeEngine* engine = nullptr;                         // message thread only; null once it has gone

    // Lists each type's devices and makes the device the manager will ask for, as it chooses:
    // the stored type's stored devices when it lists them, else the default devices of the
    // stored type when it has any, else of the first type that has any. (When it asks for
    // another, that one is made as it asks.)
    void prepare()
    {
        for (auto* type : types)
            type->scanForDevices();

        const auto hasDevices = [] (const juce::AudioIODeviceType& t)
        {
            return ! t.getDeviceNames (true).isEmpty() || ! t.getDeviceNames (false).isEmpty();
        };
        const auto lists = [] (const juce::AudioIODeviceType& t, bool input, const juce::String& name)
        {
            return name.isEmpty() || t.getDeviceNames (input).contains (name);
        };

        juce::AudioIODeviceType* stored = nullptr;
        juce::AudioIODeviceType* chosen = nullptr;
        juce::String out, in;
        if (xml != nullptr)
        {
            for (auto* type : types)
                if (type->getTypeName() == xml->getStringAttribute ("deviceType"))
                    stored = type;
            const auto both = xml->getStringAttribute ("audioDeviceName");
            out = both.isNotEmpty() ? both : xml->getStringAttribute ("audioOutputDeviceName");
            in = both.isNotEmpty() ? both : xml->getStringAttribute ("audioInputDeviceName");
            if (stored != nullptr && (out.isNotEmpty() || in.isNotEmpty()) && lists (*stored, false, out) && lists (*stored, true, in))
                chosen = stored;
        }
        if (chosen == nullptr)
        {
            chosen = stored != nullptr && hasDevices (*stored) ? stored : nullptr;
            for (auto* type : types)
                if (chosen == nullptr && hasDevices (*type))
                    chosen = type;
            if (chosen == nullptr)
                return;
            const auto defaultName = [chosen] (bool input)
            {
                const auto names = chosen->getDeviceNames (input);
                const int index = chosen->getDefaultDeviceIndex (input);
                return names[juce::isPositiveAndBelow (index, names.size()) ? index : 0];
            };
            out = defaultName (false);
            in = defaultName (true);
        }
        if (out.isEmpty() && in.isEmpty())
            return;
        deviceType = types.indexOf (chosen);
        outputName = out;
        inputName = in;
        device.reset (chosen->createDevice (out, in));
    }
};

juce::File TapeEngine::getDeviceSettingsFile()
{
    auto folder = platform::appDataFolder();
    folder.createDirectory();
    return folder.getChildFile ("audio-device.xml");
}

bool TapeEngine::storeDeviceState (const juce::File& file, const juce::XmlElement& state)
{
    // Written when what it holds changes (a device opened, or was set up anew), not at every
    // change the manager reports: while a lost device is waited for, every retry is one, and
    // a day's wait would rewrite the same text tens of thousands of times.
    juce::MemoryOutputStream text;
    state.writeTo (text);
    juce::MemoryBlock stored;
    if (file.getSize() == (juce::int64) text.getDataSize()
        && platform::FileHandle::loadRegularFile (file, stored, text.getDataSize())
        && stored == text.getMemoryBlock())
        return true;
    return platform::replaceFileContent (file, text.getData(), text.getDataSize());
}

void TapeEngine::beginOpeningAudioDevice()
{
    auto job = std::make_shared<DeviceOpening>();
    job->engine = this;
    const auto file = getDeviceSettingsFile();
    if (file.existsAsFile())
        job->xml = untrusted::readXmlFile (file, nullptr, untrusted::Limits::forOwnFile());   // a damaged file is as good as none
    if (job->xml != nullptr && ! job->xml->getTagName().equalsIgnoreCase ("DEVICESETUP"))
        job->xml.reset();
    if (job->xml != nullptr)
        readDeviceNumbers (*job->xml);

    // The manager, left to make its device types itself, lists every type's devices twice in a
    // row: once as it makes them and once more straight after. Each JACK listing opens (and
    // locks the server's shared memory for) a client of its own, the slowest step of start-up.
    // Made here, the types are listed once, before the manager has them, which then picks the
    // first type that has devices as it would have. Types added before (a test's own) stay.
    if (deviceManager.getCurrentDeviceTypeObject() == nullptr)
        deviceManager.createAudioDeviceTypes (job->types);
    deviceOpening = std::move (job);
}

void TapeEngine::openAudioDevice()
{
    if (isOpeningDevice())
        return;
    beginOpeningAudioDevice();
    deviceOpening->prepare();
    finishOpeningAudioDevice (false);
}

void TapeEngine::startOpeningAudioDevice()
{
    if (isOpeningDevice())
        return;
    beginOpeningAudioDevice();
    if (deviceOpening->types.isEmpty())
    {
        finishOpeningAudioDevice (false);
        return;
    }

    ticker->postStatus (openingText());
    setTimerInterval (100);
    sendChangeMessage();
    const bool launched = juce::Thread::launch ([job = deviceOpening]
    {
        job->prepare();
        juce::MessageManager::callAsync ([job]
        {
            if (job->engine != nullptr)
                job->engine->finishOpeningAudioDevice (true);
        });
    });
    if (! launched)
    {
        deviceOpening->prepare();
        finishOpeningAudioDevice (true);
    }
}

void TapeEngine::leaveDeviceOpening()
{
    if (deviceOpening != nullptr)
        deviceOpening->engine = nullptr;
    deviceOpening.reset();
}

void TapeEngine::finishOpeningAudioDevice (bool announce)
{
    const auto job = std::exchange (deviceOpening, nullptr);
    if (job == nullptr)
        return;
    job->engine = nullptr;
    for (int i = 0; i < job->types.size(); ++i)
    {
        std::unique_ptr<juce::AudioIODevice> made;
        if (i == job->deviceType)
            made = std::move (job->device);
        deviceManager.addAudioDeviceType (std::make_unique<PreparedDeviceType> (std::unique_ptr<juce::AudioIODeviceType> (job->types[i]),
                                                                                std::move (made), job->outputName, job->inputName));
    }
    job->types.clear (false);

    const auto* xml = job->xml.get();
    const auto error = deviceManager.initialise (wantedInputs, 2, xml, true, {}, nullptr);

    deviceManager.addChangeListener (ticker.get());
    deviceManager.addAudioCallback (this);

    // A saved type that has no device gives way to the first type that has one, now or at a
    // retry: the line says which device runs, so that nobody takes it for the one they chose.
    const auto savedType = xml != nullptr ? xml->getStringAttribute ("deviceType") : juce::String();
    if (error.isNotEmpty())
        ticker->postStatus ("Audio device: " + error);
    else if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        if (savedType.isNotEmpty() && device->getTypeName() != savedType)
            ticker->postStatus (readyText (getInputLabel(), device->getTypeName(), savedType));
        else if (announce)
            ticker->postStatus (readyText (getInputLabel(), device->getTypeName(), {}));
    }
    else
    {
        ticker->typeSavedAtStart = savedType;
        ticker->postStatus (juce::String::fromUTF8 ("No audio device found \xe2\x80\x94 open SETUP to choose one."));
    }

    setTimerInterval (100);
    sendChangeMessage();
}

void TapeEngine::Ticker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& e = *engine;
    const auto file = getDeviceSettingsFile();
    // With no state to keep (no device has run, and none stored could be read), whatever stands
    // at the name stays: a file the manager could not read is read again at the next start and
    // replaced once a device runs; a folder, a link or a write-protected file is not ours to take.
    // One that cannot be written (a folder or a write-protected file at its name, a full disk) is
    // said once, until it is written again: the device chosen would be lost at the next start.
    if (auto state = e.createDeviceStateXml())
    {
        const bool kept = storeDeviceState (file, *state);
        if (! kept && ! deviceStateNotKept)
            postStatus ("The audio device could not be kept" + juce::String::fromUTF8 (" \xe2\x80\x94 ")
                        + platform::shownName (file.getFileName()) + " can't be written in "
                        + platform::shownName (file.getParentDirectory().getFullPathName())
                        + ". Changes last until VAZI DODU closes.");
        deviceStateNotKept = ! kept;
    }

    if (e.deviceManager.getCurrentAudioDevice() == nullptr)
        postStatus (waitingForLostDevice ? waitingText() : noDeviceText());

    e.sendChangeMessage();
    e.scheduleTicks();   // a device gone is looked for again
}

// What the device settings hold: the device that runs, as the manager writes its own state. The
// manager keeps the last device the user chose in its state, also when that choice opened
// nothing (a type without devices) and the retry below has opened another device since, so its
// state alone would bring back a device that does not run. Without a running device: the last
// one that ran, else whatever the manager holds.
std::unique_ptr<juce::XmlElement> TapeEngine::createDeviceStateXml()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const bool running = device != nullptr && ticker->deviceRunning.load() && ! ticker->deviceLost.load()
                      && device->getCurrentSampleRate() > 0;
    if (! running)
    {
        if (ticker->lastRunningState != nullptr)
            return std::make_unique<juce::XmlElement> (*ticker->lastRunningState);
        return deviceManager.createStateXml();
    }

    const auto setup = deviceManager.getAudioDeviceSetup();
    auto state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    state->setAttribute ("deviceType", device->getTypeName());
    state->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    state->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    state->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
    state->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    if (! setup.useDefaultInputChannels)
        state->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
    if (! setup.useDefaultOutputChannels)
        state->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));

    ticker->lastRunningState = std::make_unique<juce::XmlElement> (*state);
    return state;
}

// A device that stopped by itself (a JACK server that went away stops its clients; JUCE
// reports it through audioDeviceStopped from the server's thread, or through audioDeviceError)
// stays the manager's current device, open in name only. It counts as no device: the tape stops
// where the sound stopped and the line says why at once; the device is closed once the thread
// that stopped it has left it, which lets the retry below find the device again.
void TapeEngine::dropLostDevice()
{
    if (! ticker->deviceLost.load() || isOpeningDevice())
        return;
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        ticker->deviceLost = false;
        ticker->lostAtMs = 0;
        return;
    }

    const auto now = juce::Time::currentTimeMillis();
    if (ticker->lostAtMs == 0)
    {
        ticker->lostAtMs = now;
        ticker->deviceRunning = false;
        ticker->waitingForLostDevice = true;   // the retries below look for it until one is open
        ticker->retryCount = 0;
        stop();   // playing or recording: no block reaches the tape any more, so the position stays
        ticker->postStatus (waitingText());
        sendChangeMessage();
    }

    if (stoppingThreadsAlive.load() > 0 && now - ticker->lostAtMs < stoppingThreadPatienceMs)
        return;

    ticker->deviceLost = false;
    ticker->lostAtMs = 0;
    deviceManager.closeAudioDevice();
    ticker->deviceRunning = false;
    sendChangeMessage();
}

juce::int64 TapeEngine::nextRetryDueMs() const
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return -1;
    if (! ticker->waitingForLostDevice && ticker->retryCount >= retriesForAMissingDevice)
        return -1;
    return ticker->retryCount > 0 ? ticker->lastRetryMs + ticker->retryIntervalMs + 1 : 0;
}

// A device open (and not lost) ends the count: the next time there is none, the retries start
// again from the first, which is due at once.
void TapeEngine::retryDevice()
{
    if (isOpeningDevice())
        return;   // the manager gets its types once the device is made
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        if (! ticker->deviceLost.load())
        {
            ticker->retryCount = 0;
            ticker->waitingForLostDevice = false;
            ticker->typeSavedAtStart = {};
        }
        return;
    }
    const auto due = nextRetryDueMs();
    const auto now = juce::Time::currentTimeMillis();
    if (due < 0 || now < due)
        return;

    ticker->lastRetryMs = now;
    ++ticker->retryCount;

    // Every type looks again; the manager keeps its current type when that has devices (a
    // restarted JACK server is found again instead of the sound card under it), else it takes
    // the first type that has some, and opens that type's default device.
    const auto chosenType = ticker->typeSavedAtStart.isNotEmpty() ? ticker->typeSavedAtStart
                                                                   : deviceManager.getCurrentAudioDeviceType();
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->scanForDevices();
    deviceManager.initialise (wantedInputs, 2, nullptr, true, {}, nullptr);

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        // A type chosen in SETUP that has no device gives way to the first that has one: the
        // line says which runs, so that nobody takes it for the type they chose.
        ticker->typeSavedAtStart = {};
        ticker->postStatus (readyText (getInputLabel(), device->getTypeName(), chosenType));
        sendChangeMessage();
    }
}

void TapeEngine::rebuildInputMap (juce::AudioIODevice* device)
{
    if (device == nullptr)
    {
        for (int i = 0; i < (int) inputMap.size(); ++i)
            inputMap[(size_t) i] = i;
        return;
    }

    const auto active = device->getActiveInputChannels();
    int next = 0;
    for (int c = 0; c < (int) inputMap.size(); ++c)
        inputMap[(size_t) c] = active[c] ? next++ : -1;
}

void TapeEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int deviceBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const double newRate = deviceRate > 0 ? deviceRate : sampleRate;
    const int block = deviceBlock > 0 ? deviceBlock : blockSize;
    activeInputCount = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
    deviceInputChannels = device != nullptr ? device->getInputChannelNames().size() : -1;

    rebuildInputMap (device);

    if (std::abs (newRate - sampleRate) > 0.01)
    {
        // Every take is converted and re-chunked first; only when all of them fit in memory is
        // the tape switched over. Otherwise every take stays as it was, at the old rate.
        const double oldRate = sampleRate;
        std::vector<std::pair<int, ChunkList>> converted;
        std::vector<juce::int64> lengths;
        bool ok = true;
        try
        {
            for (int i = 0; i < (int) tracks.size(); ++i)
            {
                if (tracks[(size_t) i]->recordedLength.load() <= 0)
                    continue;
                juce::AudioBuffer<float> take;
                readTrack (i, take);
                juce::AudioBuffer<float> out;
                if (resampleBuffer (take.getReadPointer (0), take.getNumSamples(), oldRate, out, newRate).isNotEmpty())
                    throw std::bad_alloc();
                take.setSize (0, 0);
                sampleRate = newRate;   // chunk geometry of the new rate
                const auto n = juce::jmin ((juce::int64) out.getNumSamples(), getTapeLengthSamples());
                converted.emplace_back (i, makeTake (out, n));
                lengths.push_back (n);
                sampleRate = oldRate;
            }
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
            sampleRate = oldRate;
        }

        if (ok)
        {
            sampleRate = newRate;
            for (size_t k = 0; k < converted.size(); ++k)
                installTake (converted[k].first, converted[k].second, lengths[k], TakeChange::sameTake);
            converted.clear();
            position.store ((juce::int64) std::llround ((double) position.load() * newRate / oldRate));
        }
        else
        {
            converted.clear();
            ticker->postStatus ("Not enough memory to convert the tape to "
                                + juce::String (juce::roundToInt (newRate)) + juce::String::fromUTF8 (" Hz \xe2\x80\x94 SAVE this tape, then start a NEW one."));
        }
    }
    else
    {
        sampleRate = newRate;
    }

    blockSize = juce::jmax (16, block);

    sizeScratchBuffers();
    // Room for a second of input that arrives while the engine lock is busy during a recording.
    ticker->prepareHeldInput (device != nullptr ? activeInputCount : wantedInputs, (int) sampleRate);

    for (auto& t : tracks)
        t->chain->prepare (sampleRate, blockSize);
    masterChain->prepare (sampleRate, blockSize);

    updateDelayCompensation();
    ticker->resetGainRamps();
    ticker->deviceRunning = true;
}

bool TapeEngine::isDeviceRunning() const
{
    return ticker->deviceRunning.load();
}

TapeEngine::InputState TapeEngine::getInputState (int channel) const
{
    if (! isDeviceRunning() || deviceInputChannels < 0)
        return InputState::unknown;
    if (channel < 0 || channel >= deviceInputChannels || channel >= (int) inputMap.size())
        return InputState::missing;
    return inputMap[(size_t) channel] < 0 ? InputState::off : InputState::present;
}

void TapeEngine::audioDeviceError (const juce::String&)
{
    ticker->deviceLost = true;   // any thread; the next tick closes the device
    ticker->wake();
}

void TapeEngine::audioDeviceStopped()
{
    // The message thread stops the device for set-up changes and project jobs; a stop from any
    // other thread is the device ending by itself. That thread is counted before the loss is
    // told, so that the message thread, seeing the loss, waits for it to leave the device.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! stoppingThread.counted)
        {
            stoppingThread.counted = true;
            stoppingThreadsAlive.fetch_add (1);
        }
        ticker->deviceLost = true;
    }

    ticker->deviceRunning = false;
    {
        // No callback runs any more: input held back during a busy block goes on tape now.
        const juce::ScopedLock sl (lock);
        ticker->writeHeldInput();
    }
    int expected = recording;
    if (transport.compare_exchange_strong (expected, stopped))
        ticker->changePending.store (true);
    ticker->wake();   // a loss or a change to tell

    inputMeter = 0.0f;
    outputMeterL = 0.0f;
    outputMeterR = 0.0f;
    for (auto& t : tracks)
    {
        t->inputMeter = 0.0f;
        t->outputMeter = 0.0f;
    }
}

int TapeEngine::getBufferSize() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}

juce::Array<int> TapeEngine::getAvailableBufferSizes() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    const auto offered = device->getAvailableBufferSizes();
    juce::Array<int> result;
    for (int size : { 32, 64, 128, 256, 512, 1024, 2048 })
        if (offered.contains (size))
            result.add (size);
    return result.isEmpty() ? offered : result;
}

juce::String TapeEngine::setBufferSize (int n)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ticker->deviceLost.load())   // a lost device is not touched until it is closed
        return noDeviceText();
    if (transport.load() == recording)
        return "Stop the take before changing the buffer size.";
    if (n <= 0 || ! device->getAvailableBufferSizes().contains (n))
        return device->getName() + " does not offer a " + juce::String (n) + "-sample buffer.";
    if (n == device->getCurrentBufferSizeSamples())
        return {};

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.bufferSize = n;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
        return "Couldn't set the buffer size: " + error;

    sendChangeMessage();
    return {};
}

double TapeEngine::getRoundTripMs() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return 0.0;
    const double rate = device->getCurrentSampleRate();
    if (rate <= 0)
        return 0.0;

    const int buffer = juce::jmax (0, device->getCurrentBufferSizeSamples());
    int in = device->getInputLatencyInSamples();
    int out = device->getOutputLatencyInSamples();
    if (in < 1) in = buffer;
    if (out < 1) out = buffer;
    return (double) (in + out) * 1000.0 / rate;
}

juce::String TapeEngine::getLatencyText() const
{
    const double ms = getRoundTripMs();
    if (ms <= 0)
        return {};
    return juce::String (ms, 1) + " ms";
}

juce::String TapeEngine::getInputLabel() const
{
    if (isOpeningDevice())
        return "OPENING DEVICE";
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return "NO DEVICE";

    const int active = device->getActiveInputChannels().countNumberOfSetBits();
    if (active <= 0)
        return "NO INPUT";

    auto name = deviceManager.getAudioDeviceSetup().inputDeviceName.trim();
    if (name.isEmpty())
        name = device->getName().trim();
    return name + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (active) + " ch";
}
