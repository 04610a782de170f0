// The scan child: this program started with "--pluginscan:<pipe>" serves the parent's scan
// requests, one plug-in file at a time, and answers each with the types it found as XML.
#include "host/PluginHost.h"

#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "host/XmlAttributeBytes.h"
#include "platform/FileHandle.h"
#include "platform/LoadedLibrary.h"
#include "platform/Processes.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // What a scan child answers for one file: the types found in it, and why it could not be
    // loaded when it could not.
    struct ScanResult
    {
        juce::OwnedArray<juce::PluginDescription> types;
        juce::String loadError;
    };

    class ScanWorker : public juce::ChildProcessWorker,
                       private juce::AsyncUpdater
    {
    public:
        ScanWorker()
        {
            formatManager.addDefaultFormats();
        }

        ~ScanWorker() override
        {
            cancelPendingUpdate();
        }

        void handleMessageFromCoordinator (const juce::MemoryBlock& request) override
        {
            if (request.getSize() == 0)
                return;

            auto [name, id] = parseScanRequest (request);
            auto* format = findFormat (name);

            // A path that is not UTF-8 goes to no format here (findTypesInFile refuses it).
            if (format != nullptr && isUtf8Text (id) && ! startsWithBytes (id, "OTTEST:"))
            {
                juce::PluginDescription description;
                description.fileOrIdentifier = id;
                description.pluginFormatName = name;

                // Such a format needs the message thread free while it works, so it is
                // examined here on the connection thread.
                if (format->requiresUnblockedMessageThreadDuringCreation (description))
                {
                    sendResults (scanOne (format, id));
                    return;
                }
            }

            {
                const std::lock_guard<std::mutex> lock (mutex);
                queue.emplace_back (name, id);
            }
            triggerAsyncUpdate();
        }

        void handleConnectionMade() override
        {
            const auto greeting = "PID:" + juce::String (platform::currentProcessId());
            sendMessageToCoordinator (juce::MemoryBlock (greeting.toRawUTF8(), greeting.getNumBytesAsUTF8()));
        }

        void handleConnectionLost() override
        {
            // The parent has gone or stopped answering: shut down normally, and end the
            // process regardless once 5 seconds have passed.
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                mm->stopDispatchLoop();

            std::thread ([]
                         {
                             std::this_thread::sleep_for (std::chrono::milliseconds (5000));
                             std::_Exit (0);
                         }).detach();
        }

    private:
        void handleAsyncUpdate() override
        {
            for (;;)
            {
                std::pair<juce::String, juce::String> next;
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    if (queue.empty())
                        return;
                    next = queue.front();
                    queue.pop_front();
                }

                sendResults (scanOne (findFormat (next.first), next.second));
            }
        }

        juce::AudioPluginFormat* findFormat (const juce::String& name) const
        {
            for (auto* format : formatManager.getFormats())
                if (sameBytes (format->getName(), name))
                    return format;
            return nullptr;
        }

        std::unique_ptr<ScanResult> scanOne (juce::AudioPluginFormat* format, const juce::String& id)
        {
            auto results = std::make_unique<ScanResult>();

            // Identifiers that let the parent's watchdog be tried out.
            if (sameBytes (id, "OTTEST:hang"))
            {
                juce::Thread::sleep (60000);
                return results;
            }

            if (sameBytes (id, "OTTEST:crash"))
                std::abort();

            if (format == nullptr)
                return results;

            try
            {
                results->loadError = findTypesInFile (*format, id, results->types);
            }
            catch (...)
            {
                results->types.clear();
            }

            return results;
        }

        void sendResults (const std::unique_ptr<ScanResult>& results)
        {
            juce::XmlElement list ("LIST");
            if (results->loadError.isNotEmpty())
                list.setAttribute ("loadError", results->loadError);
            for (auto* description : results->types)
                list.addChildElement (createDescriptionXml (*description).release());

            // the file names go back as the very bytes they were asked for
            xmlbytes::protectAttributes (list);
            const auto text = list.toString();
            sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        std::mutex mutex;
        std::deque<std::pair<juce::String, juce::String>> queue;
        juce::AudioPluginFormatManager formatManager;

        JUCE_DECLARE_NON_COPYABLE (ScanWorker)
    };
}

std::unique_ptr<juce::ChildProcessWorker> createScanWorker (const juce::String& commandLine)
{
    if (! isScanChildCommandLine (commandLine))
        return nullptr;

    auto worker = std::make_unique<ScanWorker>();
    if (! worker->initialiseFromCommandLine (commandLine, "pluginscan"))
        return nullptr;

    return worker;
}

juce::MemoryBlock makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    // Each text goes as its bytes, whole, then a zero byte: a path need not be UTF-8, and
    // counting it as characters would stop at a byte that decodes to nothing.
    juce::MemoryBlock request;
    for (const auto* text : { &formatName, &fileOrIdentifier })
    {
        const auto bytes = bytesOf (*text);
        request.append (bytes.c_str(), bytes.size() + 1);
    }
    return request;
}

std::pair<juce::String, juce::String> parseScanRequest (const juce::MemoryBlock& request)
{
    const auto* data = static_cast<const char*> (request.getData());
    const auto size = request.getSize();
    size_t position = 0;

    const auto next = [&]
    {
        const auto start = position;
        while (position < size && data[position] != 0)
            ++position;
        auto text = stringOfBytes (data + start, position - start);
        if (position < size)
            ++position;   // its zero byte
        return text;
    };

    auto name = next();
    auto id = next();
    return { name, id };
}

namespace
{
    // A plug-in class that a VST3 module's factory offers, with the two ids by which the VST3
    // host finds the class for a description when it loads it: a hash of the class id's sixteen
    // bytes, and one of its four 32-bit words, the same whether the description came from the
    // factory or from a moduleinfo.json.
    struct OfferedClass
    {
        juce::String name;
        int uniqueId = 0;
        int deprecatedUid = 0;
    };

    // What is wrong with a text field of the factory, as the VST3 host reads it: as UTF-8 up to
    // its zero byte (char8 fields, UTF-8 by the interface's rules) or as UTF-16 up to its zero
    // (char16 fields). A field without its zero is read past its end, and a char8 field that is
    // not UTF-8 (a Latin-1 "Caf\xe0 Delay") makes the host write past the text it makes of it.
    enum class Field { fine, unterminated, notUtf8 };

    template <size_t size>
    Field checkField (const Steinberg::char8 (&field)[size])
    {
        const auto length = strnlen (field, size);
        if (length == size)
            return Field::unterminated;
        return untrusted::isValidUtf8 (field, length) ? Field::fine : Field::notUtf8;
    }

    template <size_t size>
    Field checkField (const Steinberg::char16 (&field)[size])
    {
        return std::find (field, field + size, (Steinberg::char16) 0) != field + size ? Field::fine : Field::unterminated;
    }

    // The worst of the fields' problems, said of what the factory does with them ("names its
    // maker", "describes a plug-in"); empty when all are fine.
    template <typename... Fields>
    juce::String fieldsProblem (const char* what, const Fields&... fields)
    {
        const Field found[] { checkField (fields)... };
        if (std::find (std::begin (found), std::end (found), Field::notUtf8) != std::end (found))
            return juce::String ("its plug-in factory ") + what + " in bytes that are not UTF-8 text";
        if (std::find (std::begin (found), std::end (found), Field::unterminated) != std::end (found))
            return juce::String ("its plug-in factory ") + what + " in a text that does not end within its field";
        return {};
    }

    // The class's name as its bytes (checked first), trimmed as the VST3 host trims it, and its
    // two ids.
    OfferedClass describeClass (const Steinberg::PClassInfo& info)
    {
        OfferedClass offered;
        offered.name = stringOfBytes (info.name, strnlen (info.name, sizeof (info.name))).trim();

        juce::uint32 bytesHash = 0, wordsHash = 0;
        for (const auto byte : info.cid)
            bytesHash = bytesHash * 31 + (juce::uint32) byte;
        for (int word = 0; word < 4; ++word)
        {
            juce::uint32 value = 0;
            for (int i = 0; i < 4; ++i)
                value = (value << 8) | (juce::uint8) info.cid[word * 4 + i];
            wordsHash = wordsHash * 31 + value;
        }
        offered.deprecatedUid = (int) bytesHash;
        offered.uniqueId = (int) wordsHash;
        return offered;
    }

    // Why the VST3 host cannot be given the texts the factory tells about an audio module class
    // (the ones it reads when it lists or loads the class), or nothing when it can.
    __attribute__ ((no_sanitize ("vptr")))
    juce::String checkClassTexts (Steinberg::IPluginFactory& factory, Steinberg::int32 index,
                                  const Steinberg::PClassInfo& info)
    {
        if (auto problem = fieldsProblem ("names a plug-in", info.name); problem.isNotEmpty())
            return problem;

        void* object = nullptr;
        if (factory.queryInterface (Steinberg::IPluginFactory2_iid, &object) == Steinberg::kResultOk && object != nullptr)
        {
            auto* factory2 = static_cast<Steinberg::IPluginFactory2*> (object);
            Steinberg::PClassInfo2 info2 {};
            const auto answered = factory2->getClassInfo2 (index, &info2) == Steinberg::kResultOk;
            factory2->release();
            if (answered)
                if (auto problem = fieldsProblem ("describes a plug-in", info2.subCategories, info2.vendor, info2.version);
                    problem.isNotEmpty())
                    return problem;
        }

        object = nullptr;
        if (factory.queryInterface (Steinberg::IPluginFactory3_iid, &object) == Steinberg::kResultOk && object != nullptr)
        {
            auto* factory3 = static_cast<Steinberg::IPluginFactory3*> (object);
            Steinberg::PClassInfoW infoW {};
            const auto answered = factory3->getClassInfoUnicode (index, &infoW) == Steinberg::kResultOk;
            factory3->release();
            if (answered)
                if (auto problem = fieldsProblem ("describes a plug-in", infoW.subCategories, infoW.vendor, infoW.version);
                    problem.isNotEmpty())
                    return problem;
        }

        return {};
    }

    // The audio module classes the loaded library's factory offers, asked of it as the VST3
    // host asks it (the module's entry function first, its exit function last). Empty when it
    // offers some; otherwise why it offers none.
    // The factory is called only through the interface's table of functions, which a plug-in
    // need not build as a C++ class with type information (some build it from plain structs):
    // the sanitizer's check of C++ object types does not apply to these calls.
    __attribute__ ((no_sanitize ("vptr")))
    juce::String readOfferedClasses (const platform::LoadedLibrary& library, std::vector<OfferedClass>& offered)
    {
        using EntryFunction = bool (*) (void*);
        using ExitFunction = bool (*)();
        using FactoryFunction = Steinberg::IPluginFactory* (*)();

        const auto getFactory = reinterpret_cast<FactoryFunction> (library.getFunction ("GetPluginFactory"));
        if (getFactory == nullptr)
            return "it has no GetPluginFactory function, so it holds no VST3 plug-in";

        if (const auto entry = reinterpret_cast<EntryFunction> (library.getFunction ("ModuleEntry")))
            if (! entry (library.getNativeHandle()))
                return "its ModuleEntry function failed";

        juce::String reason;
        if (auto* factory = getFactory())
        {
            // What the VST3 host reads of the factory as text is checked before it reads any:
            // the maker's name, and each audio module class's name and description.
            Steinberg::PFactoryInfo factoryInfo {};
            if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
                reason = fieldsProblem ("names its maker", factoryInfo.vendor);

            const auto count = factory->countClasses();
            for (Steinberg::int32 i = 0; i < count && reason.isEmpty(); ++i)
            {
                Steinberg::PClassInfo info {};
                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                    && std::strncmp (info.category, kVstAudioEffectClass, sizeof (info.category)) == 0)
                {
                    reason = checkClassTexts (*factory, i, info);
                    if (reason.isEmpty())
                        offered.push_back (describeClass (info));
                }
            }
            factory->release();

            if (reason.isEmpty() && offered.empty())
                reason = "its plug-in factory offers no plug-in";
        }
        else
        {
            reason = "its GetPluginFactory function gave no factory";
        }

        if (const auto exit = reinterpret_cast<ExitFunction> (library.getFunction ("ModuleExit")))
            exit();

        return reason;
    }

    // True when the description names a class the factory offers, as the VST3 host matches them.
    bool isOffered (const std::vector<OfferedClass>& offered, const juce::PluginDescription& description)
    {
        for (const auto& c : offered)
            if (bytesOf (c.name) == bytesOf (description.name)
                && (c.uniqueId == description.uniqueId || c.deprecatedUid == description.deprecatedUid))
                return true;
        return false;
    }
}

juce::String findTypesInFile (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                              juce::OwnedArray<juce::PluginDescription>& results)
{
    // The formats read a path as characters and as a juce::File, which bytes that are not UTF-8
    // throw off (a stray byte reads as "/", or makes a text written past its end).
    if (! isUtf8Text (fileOrIdentifier))
        return "its path is not UTF-8 text, and the plug-in host cannot load it under that path; rename it or its folder";

    if (format.getName() == "VST3" && format.fileMightContainThisPluginType (fileOrIdentifier))
    {
        // JUCE lists a bundle that describes itself in a moduleinfo.json from that file alone,
        // so a bundle built for another machine would be listed and then fail on every load.
        // Its library is loaded here first, and stays loaded while JUCE lists it.
        const juce::File bundle (fileOrIdentifier);
        const auto libraryFile = platform::vst3BundleLibrary (bundle);
        const platform::LoadedLibrary library (libraryFile);
        if (! library.isLoaded())
            return library.getError();

        // JUCE's VST3 host finds that library from the bundle's name read as characters, which
        // for a name that is not UTF-8 gives another name: such a bundle would be listed and
        // then never load.
        const auto path = bytesOf (libraryFile.getFullPathName());
        const auto juceTail = "/" + bytesOf (bundle.getFileNameWithoutExtension()) + ".so";
        if (path.size() < juceTail.size() || path.compare (path.size() - juceTail.size(), juceTail.size(), juceTail) != 0)
            return "its name is not UTF-8 text, and the plug-in host cannot load it under that name; rename it";

        // A class listed from the moduleinfo.json that the library's factory does not offer
        // would fail on every load: only the classes the factory offers are kept.
        std::vector<OfferedClass> offered;
        if (const auto reason = readOfferedClasses (library, offered); reason.isNotEmpty())
            return reason;

        // JUCE lists the bundle from its moduleinfo.json when it has one, reading its texts as
        // UTF-8 with no check (which writes past what it allocates for a text that is not).
        for (const auto& moduleInfo : { bundle.getChildFile ("Contents/Resources/moduleinfo.json"),
                                        bundle.getChildFile ("Contents/moduleinfo.json") })
        {
            if (! moduleInfo.existsAsFile())
                continue;
            // read as a regular file only: a pipe in its place would hold the scan for good
            juce::MemoryBlock bytes;
            int error = 0;
            if (! platform::FileHandle::loadRegularFile (moduleInfo, bytes, (size_t) 64 << 20, &error))
            {
                if (error == EINVAL)
                    return "its moduleinfo.json is not a regular file";
                if (error == EFBIG)
                    return "its moduleinfo.json is too large (more than 64 MB)";
                continue;   // unreadable for the library's reader too
            }
            if (! untrusted::isValidUtf8 (bytes.getData(), bytes.getSize()))
                return "its moduleinfo.json is not UTF-8 text";
        }

        juce::OwnedArray<juce::PluginDescription> listed;
        format.findAllTypesForFile (listed, fileOrIdentifier);

        int kept = 0;
        for (auto* description : listed)
        {
            if (isOffered (offered, *description))
            {
                results.add (new juce::PluginDescription (*description));
                ++kept;
            }
        }

        if (kept == 0 && ! listed.isEmpty())
            return "its moduleinfo.json describes plug-ins that its factory does not offer";
        return {};
    }

    format.findAllTypesForFile (results, fileOrIdentifier);
    return {};
}
