#pragma once
// A device type and device whose behaviour a test sets: rates, buffer sizes, latencies and
// inputs. Nothing runs by itself: the test drives the callback.
#include <juce_audio_devices/juce_audio_devices.h>

namespace vzdtest
{
    struct FakeDeviceConfig
    {
        juce::Array<double> rates { 44100.0, 48000.0 };
        juce::Array<int> bufferSizes { 64, 128, 256, 480, 960 };
        int defaultBuffer = 256;
        int inputLatency = 0, outputLatency = 0;
        int numInputs = 4, numOutputs = 2;
        int starts = 0;
    };

    inline FakeDeviceConfig& fakeConfig()
    {
        static FakeDeviceConfig config;
        return config;
    }

    class FakeDevice : public juce::AudioIODevice
    {
    public:
        FakeDevice() : juce::AudioIODevice ("Fake Box", "Fake") {}
        ~FakeDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return names ("out", fakeConfig().numOutputs); }
        juce::StringArray getInputChannelNames() override { return names ("in", fakeConfig().numInputs); }
        juce::Array<double> getAvailableSampleRates() override { return fakeConfig().rates; }
        juce::Array<int> getAvailableBufferSizes() override { return fakeConfig().bufferSizes; }
        int getDefaultBufferSize() override { return fakeConfig().defaultBuffer; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int buffer) override
        {
            activeIns = ins; activeIns.setRange (fakeConfig().numInputs, 256, false);
            activeOuts = outs; activeOuts.setRange (fakeConfig().numOutputs, 256, false);
            currentRate = rate > 0 ? rate : fakeConfig().rates[0];
            currentBuffer = buffer > 0 ? buffer : fakeConfig().defaultBuffer;
            opened = true;
            return {};
        }
        void close() override { stop(); opened = false; }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            if (cb != nullptr && callback == nullptr)
            {
                ++fakeConfig().starts;
                cb->audioDeviceAboutToStart (this);
                callback = cb;
            }
        }
        void stop() override
        {
            if (auto* cb = std::exchange (callback, nullptr))
                cb->audioDeviceStopped();
        }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return currentBuffer; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override { return activeIns; }
        int getOutputLatencyInSamples() override { return fakeConfig().outputLatency; }
        int getInputLatencyInSamples() override { return fakeConfig().inputLatency; }

        static juce::StringArray names (const char* prefix, int n)
        {
            juce::StringArray s;
            for (int i = 0; i < n; ++i) s.add (juce::String (prefix) + juce::String (i + 1));
            return s;
        }

        juce::BigInteger activeIns, activeOuts;
        double currentRate = 48000.0;
        int currentBuffer = 256;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    class FakeDeviceType : public juce::AudioIODeviceType
    {
    public:
        FakeDeviceType() : juce::AudioIODeviceType ("Fake") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Fake Box" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new FakeDevice(); }
    };
}
