/*
 * StandInType lists one device name and creates a StandInDevice for that name or an empty one. The
 * device keeps whatever open() is given, trimmed to its four inputs and two outputs, and reports
 * it back through its getters until the next open. start() and stop() only send the callback its
 * about-to-start and stopped notices; nothing here calls its audio processing. close(), also run
 * by the destructor, stops first, so a held callback never outlives the open state.
 */
#pragma once
// A device type of one device that behaves as a sound card's does towards the device manager (its
// rates, buffer sizes and channels; it opens what it is asked for within them) and runs nothing:
// the audio device settings are read and written without touching an audio system.
#include <juce_audio_devices/juce_audio_devices.h>

namespace fuzzdevice
{
    class StandInDevice : public juce::AudioIODevice
    {
    public:
        StandInDevice() : juce::AudioIODevice ("Stand-in Box", "Stand-in") {}
        ~StandInDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return names ("out", 2); }
        juce::StringArray getInputChannelNames() override { return names ("in", 4); }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512, 1024 }; }
        int getDefaultBufferSize() override { return 256; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int buffer) override
        {
            activeIns = ins;
            // Clears every requested bit from index 4 up, so only in1 to in4 stay active; e.g.
            // bits 0 and 6 give 6 + 1 - 4 = 3 bits cleared from 4, leaving bit 0. With nothing
            // requested the highest bit is -1, and jmax turns -4 into 0.
            activeIns.setRange (4, juce::jmax (0, activeIns.getHighestBit() + 1 - 4), false);
            activeOuts = outs;
            // The same for outputs above out2.
            activeOuts.setRange (2, juce::jmax (0, activeOuts.getHighestBit() + 1 - 2), false);
            // A rate or buffer of zero or less falls back to 48000 Hz or 256 samples; other values
            // are kept even when they are not in the offered lists.
            currentRate = rate > 0 ? rate : 48000.0;
            currentBuffer = buffer > 0 ? buffer : 256;
            opened = true;
            return {};
        }
        void close() override
        {
            stop();
            opened = false;
        }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            // A second start while a callback is held is ignored, and the callback is stored only
            // after audioDeviceAboutToStart returns, so isPlaying is false during that call.
            if (cb != nullptr && callback == nullptr)
            {
                cb->audioDeviceAboutToStart (this);
                callback = cb;
            }
        }
        void stop() override
        {
            // exchange clears the pointer before audioDeviceStopped runs, so a repeated stop, or
            // one made from inside that notice, does nothing.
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
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        // Numbered from 1: names ("in", 4) gives in1, in2, in3, in4.
        static juce::StringArray names (const char* prefix, int n)
        {
            juce::StringArray s;
            for (int i = 0; i < n; ++i)
                s.add (juce::String (prefix) + juce::String (i + 1));
            return s;
        }

        juce::BigInteger activeIns, activeOuts;
        double currentRate = 48000.0;
        int currentBuffer = 256;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    class StandInType : public juce::AudioIODeviceType
    {
    public:
        StandInType() : juce::AudioIODeviceType ("Stand-in") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Stand-in Box" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            // as a sound card's type: only its own device opens
            const auto name = output.isNotEmpty() ? output : input;
            // The output name wins when both are given, and the caller owns the returned device.
            return name.isEmpty() || name == "Stand-in Box" ? new StandInDevice() : nullptr;
        }
    };
}
