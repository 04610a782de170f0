#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginHost;

// Creates a plug-in instance on the message thread and returns once it exists, creation
// failed, or 30 s have passed. A format that needs a free message thread is created
// asynchronously while the message loop runs in 10 ms slices (loadingDepth is raised
// meanwhile). error is empty on success and holds the reason otherwise.
std::unique_ptr<juce::AudioPluginInstance> createInstanceSync (PluginHost& host,
                                                               const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize,
                                                               juce::String& error);
