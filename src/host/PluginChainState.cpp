// Loading plug-ins into a chain, and the chain's state as XML.
#include "host/PluginChain.h"

#include "host/CreateInstanceSync.h"
#include "host/IdentifierBytes.h"
#include "host/LoadingDepth.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"

namespace
{
    const char* const internalFormatName = "Internal";

    // A saved chain names the file of each plug-in it holds, and a project folder may come from
    // anywhere. An external plug-in is therefore loaded from saved state only when the host has
    // scanned exactly that type and has not skipped its file; built-in units are always fine.
    bool mayLoadFromSavedState (PluginHost* host, const juce::PluginDescription& d)
    {
        if (sameBytes (d.pluginFormatName, internalFormatName))
            return true;
        if (host == nullptr || host->isSkipped (d.fileOrIdentifier))
            return false;

        // by their bytes: a saved description need not be UTF-8
        for (const auto& known : host->getKnownPlugins().getTypes())
            if (sameBytes (known.pluginFormatName, d.pluginFormatName) && sameBytes (known.fileOrIdentifier, d.fileOrIdentifier)
                && known.uniqueId == d.uniqueId && known.deprecatedUid == d.deprecatedUid)
                return true;
        return false;
    }

    // A VST3 plug-in hands a parameter change made in its editor or by the host to its
    // processor, and so into the state it saves, only with its next process call. A track
    // without signal, or a stopped transport, may not have made one since, so before its state
    // is read the plug-in processes one sample of silence. (VST3 provides a call with no samples
    // for this, but plug-ins built on some frameworks take no parameter changes from it.) The
    // chain lock keeps the audio thread out of the plug-in meanwhile. Built-in units keep their
    // parameters in their state directly and are left alone.
    void flushPendingParameterChanges (juce::AudioPluginInstance& instance, const juce::PluginDescription& d,
                                       const juce::CriticalSection& chainLock)
    {
        if (sameBytes (d.pluginFormatName, internalFormatName))
            return;

        const auto channels = juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> silence (channels, 1);
        silence.clear();
        juce::MidiBuffer noEvents;

        const juce::ScopedLock sl (chainLock);
        try
        {
            instance.processBlock (silence, noEvents);
        }
        catch (...) {}   // its state is then read as it stands
    }

    const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }
}

juce::String PluginChain::load (const juce::PluginDescription& description)
{
    if (isLoading())
        return juce::String::fromUTF8 ("Still loading another plug-in \xe2\x80\x94 try again in a moment");

    const auto stillAlive = alive;

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (host != nullptr)
        instance = createInstanceSync (*host, description, sampleRate, blockSize, error);

    if (! *stillAlive)
    {
        // the chain is gone: only the local copy of the flag may be touched
        instance.reset();
        return "The track was removed while " + description.name + " was loading";
    }

    if (instance == nullptr)
        return error.isNotEmpty() ? error : "Could not load " + description.name;

    const auto result = addInstance (std::move (instance), (int) slots.size());
    if (result.isNotEmpty())
        return result;

    if (! slots.empty() && slots.back()->description.name.isEmpty())
        slots.back()->description = description;
    return {};
}

std::unique_ptr<juce::XmlElement> PluginChain::createXml() const
{
    auto chainElement = std::make_unique<juce::XmlElement> ("chain");

    for (const auto& slot : slots)
    {
        if (slot->unloaded != nullptr)
        {
            // as it was saved, but for a bypass flag changed since
            auto kept = std::make_unique<juce::XmlElement> (*slot->unloaded);
            if (kept->getBoolAttribute ("bypassed", false) != slot->bypassed)
                kept->setAttribute ("bypassed", slot->bypassed ? "1" : "0");
            chainElement->addChildElement (kept.release());
            continue;
        }
        if (slot->instance == nullptr)
            continue;

        auto* slotElement = chainElement->createNewChildElement ("slot");
        slotElement->setAttribute ("bypassed", slot->bypassed ? "1" : "0");
        slotElement->addChildElement (createDescriptionXml (slot->description).release());

        flushPendingParameterChanges (*slot->instance, slot->description, lock);

        juce::MemoryBlock state;
        try
        {
            slot->instance->getStateInformation (state);
        }
        catch (...)
        {
            state.reset();   // a plug-in that fails here is saved with its default state
        }
        slotElement->createNewChildElement ("state")
            ->addTextElement (juce::Base64::toBase64 (state.getData(), state.getSize()));
    }

    xmlbytes::protectAttributes (*chainElement);
    return chainElement;
}

bool PluginChain::readSlotDescription (const juce::XmlElement& slotElement, juce::PluginDescription& description)
{
    const auto* pluginElement = firstChildIgnoringCase (slotElement, "PLUGIN");
    if (pluginElement == nullptr)
        return false;

    juce::XmlElement exact (*pluginElement);
    xmlbytes::restoreAttributes (exact);
    return description.loadFromXml (exact);
}

void PluginChain::restoreFromXml (const juce::XmlElement& chainElement)
{
    if (isLoading())
        return;

    const auto stillAlive = alive;
    auto savedCallback = std::move (onChainChanged);
    onChainChanged = nullptr;
    clear();

    for (auto* slotElement : chainElement.getChildIterator())
    {
        if (! slotElement->getTagName().equalsIgnoreCase ("slot"))
            continue;

        // a slot that names no plug-in (no description, or one without a file) is no slot
        juce::PluginDescription wanted;
        if (! readSlotDescription (*slotElement, wanted) || wanted.fileOrIdentifier.isEmpty())
            continue;

        // A plug-in that cannot be made, itself or through its best match, keeps its slot
        // unloaded, with the reason that concerns the saved plug-in.
        const bool bypassed = slotElement->getBoolAttribute ("bypassed", false);
        const juce::String skipped ("SCAN skipped its file"), unknown ("not among the scanned plug-ins");
        juce::String why;
        if (mayLoadFromSavedState (host, wanted))
        {
            why = load (wanted);
            if (! *stillAlive)
                return;
        }
        else
        {
            why = host != nullptr && host->isSkipped (wanted.fileOrIdentifier) ? skipped : unknown;
        }

        if (why.isNotEmpty())
        {
            if (host == nullptr)
            {
                appendUnloaded (*slotElement, wanted, why, bypassed);
                continue;
            }

            // the match is the same plug-in when its ids are (a VST3 slot names the library
            // inside the bundle the list names), else another version standing in for it
            const auto match = findBestKnownMatch (*host, wanted);
            const bool samePlugin = match.uniqueId == wanted.uniqueId && match.deprecatedUid == wanted.deprecatedUid;
            if (samePlugin && sameBytes (match.fileOrIdentifier, wanted.fileOrIdentifier))
            {
                appendUnloaded (*slotElement, wanted, why, bypassed);
                continue;
            }
            if (! mayLoadFromSavedState (host, match))
            {
                appendUnloaded (*slotElement, wanted, samePlugin && host->isSkipped (match.fileOrIdentifier) ? skipped : why,
                                bypassed);
                continue;
            }

            const auto error = load (match);
            if (! *stillAlive)
                return;
            if (error.isNotEmpty())
            {
                appendUnloaded (*slotElement, wanted, samePlugin ? error : why, bypassed);
                continue;
            }
        }

        auto& slot = *slots.back();
        if (const auto* stateElement = firstChildIgnoringCase (*slotElement, "state"))
        {
            juce::MemoryOutputStream bytes;
            if (juce::Base64::convertFromBase64 (bytes, stateElement->getAllSubText().trim()) && bytes.getDataSize() > 0)
            {
                const juce::ScopedLock sl (lock);
                try
                {
                    slot.instance->setStateInformation (bytes.getData(), (int) bytes.getDataSize());
                }
                catch (...) {}   // the plug-in keeps whatever state it has
            }
        }

        setBypassed ((int) slots.size() - 1, bypassed);
    }

    onChainChanged = std::move (savedCallback);
    if (onChainChanged)
        onChainChanged();
}

void PluginChain::appendUnloaded (const juce::XmlElement& slotElement, const juce::PluginDescription& description,
                                  const juce::String& why, bool shouldBeBypassed)
{
    auto slot = std::make_unique<Slot>();
    slot->description = description;
    slot->bypassed = shouldBeBypassed;
    slot->unloaded = std::make_unique<juce::XmlElement> (slotElement);
    slot->whyUnloaded = why;
    {
        const juce::ScopedLock sl (lock);
        slots.push_back (std::move (slot));
        publishSlotCount();
    }
    if (onChainChanged)
        onChainChanged();
}

std::vector<PluginChain::UnloadedSlot> PluginChain::getUnloadedSlots() const
{
    std::vector<UnloadedSlot> unloaded;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->unloaded != nullptr)
            unloaded.push_back ({ (int) i, slots[i]->description.name, slots[i]->whyUnloaded });
    return unloaded;
}

PluginChain::SlotMove PluginChain::moveSlotTo (int index, PluginChain& destination, const std::function<bool()>& keepGoing)
{
    SlotMove result;
    if (index >= 0 && index < (int) slots.size() && slots[(size_t) index]->unloaded != nullptr)
    {
        if (isLoading())
            return result;
        const auto& slot = *slots[(size_t) index];
        result.name = slot.description.name;
        destination.appendUnloaded (*slot.unloaded, slot.description, slot.whyUnloaded, slot.bypassed);
        removeSlot (index);
        result.moved = true;
        return result;
    }

    auto* movingInstance = getInstance (index);
    if (movingInstance == nullptr)
        return result;

    // its place among the slots createXml writes
    const bool bypassed = isBypassed (index);
    int j = 0;
    for (int i = 0; i < index; ++i)
        j += slots[(size_t) i]->instance != nullptr || slots[(size_t) i]->unloaded != nullptr ? 1 : 0;

    // The plug-in travels as the chain stores it: its description and its state.
    const auto xml = createXml();
    const juce::XmlElement* slotElement = nullptr;
    int seen = 0;
    for (auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("slot") && seen++ == j)
        {
            slotElement = child;
            break;
        }
    if (slotElement == nullptr)
        return result;

    juce::PluginDescription description;
    if (! readSlotDescription (*slotElement, description))
        return result;
    result.name = description.name;

    juce::MemoryOutputStream state (256);
    if (const auto* stateElement = firstChildIgnoringCase (*slotElement, "state"))
        juce::Base64::convertFromBase64 (state, stateElement->getAllSubText().trim());

    // A slot's description is the one its instance reports, which for a VST3 plug-in on this
    // platform names the library inside the bundle; the host's known list names the bundle.
    auto* knownHost = host != nullptr ? host : destination.host;
    const auto known = knownHost != nullptr ? findBestKnownMatch (*knownHost, description) : description;

    // Loading may run the message loop: from here on this chain is touched only while alive.
    const auto sourceAlive = alive;
    const auto destinationAlive = destination.alive;
    auto error = destination.load (known);
    if (keepGoing && ! keepGoing())
        return result;

    // The settings go to the new instance before the old one is given up; a plug-in that
    // refuses them stays where it was.
    if (error.isEmpty() && *destinationAlive && state.getDataSize() > 0)
    {
        auto* instance = destination.getInstance (destination.getNumSlots() - 1);
        bool accepted = instance != nullptr;
        if (accepted)
        {
            const juce::ScopedLock sl (destination.lock);
            try
            {
                instance->setStateInformation (state.getData(), (int) state.getDataSize());
            }
            catch (...)
            {
                accepted = false;
            }
        }
        if (! accepted)
        {
            destination.removeSlot (destination.getNumSlots() - 1);
            error = description.name + " did not accept its settings";
        }
    }

    if (error.isNotEmpty() || ! *destinationAlive)
    {
        result.error = error.isNotEmpty() ? error : juce::String ("The destination is gone");
        return result;
    }

    destination.setBypassed (destination.getNumSlots() - 1, bypassed);

    if (*sourceAlive)
        for (int i = 0; i < getNumSlots(); ++i)
            if (getInstance (i) == movingInstance)
            {
                removeSlot (i);
                break;
            }

    result.moved = true;
    return result;
}
