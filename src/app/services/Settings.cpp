#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace
{
    // JUCE's properties file reads its XML itself, with a reader that must never see text from
    // outside (it hangs, recurses and over-reads on some), and it reads every value once more as
    // XML when it saves. So the file is read here first, through the untrusted reader, and JUCE
    // is only ever shown what its own writer makes of that: the same document, written the way
    // JUCE writes it. A file written by JUCE is left byte for byte as it is.
    const char* const propertiesTag = "PROPERTIES";
    const char* const valueTag = "VALUE";

    untrusted::Limits settingsLimits()
    {
        return untrusted::Limits::forOwnFile (4u << 20, 32);
    }

    // True when JUCE's reader would take the value for markup when the settings are saved.
    bool looksLikeMarkup (const juce::String& value)
    {
        const char* s = value.toRawUTF8();
        while (*s == ' ' || (*s >= 9 && *s <= 13))
            ++s;
        return *s == '<';
    }

    // The settings document as JUCE writes it; null when the document holds no settings at all.
    std::unique_ptr<juce::XmlElement> cleanSettings (const juce::XmlElement& xml)
    {
        if (! xml.hasTagName (propertiesTag))
            return nullptr;

        auto clean = std::make_unique<juce::XmlElement> (propertiesTag);
        for (auto* e : xml.getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute ("name");
            if (name.isEmpty())
                continue;

            std::unique_ptr<juce::XmlElement> child;
            juce::String value;
            if (auto* first = e->getFirstChildElement())
            {
                if (first->isTextElement())
                    continue;   // no writer makes that: not a value
                child = std::make_unique<juce::XmlElement> (*first);
            }
            else
            {
                value = e->getStringAttribute ("val");
                if (looksLikeMarkup (value))
                {
                    // JUCE would store it as the element it reads as; text that does not read
                    // as XML here must not reach JUCE's reader at all
                    child = untrusted::parseXml (value, nullptr, settingsLimits());
                    if (child == nullptr)
                        continue;
                }
            }

            auto* out = clean->createNewChildElement (valueTag);
            out->setAttribute ("name", name);
            if (child != nullptr)
                out->addChildElement (child.release());
            else
                out->setAttribute ("val", value);
        }
        return clean;
    }

    // Why a write of the settings file failed, in the user's words.
    juce::String whyNotWritten (const platform::FileReplacement& replacement, const juce::String& fileName)
    {
        if (replacement.getFailure() == platform::FileReplacement::Failure::writeProtected)
            return fileName + " is write-protected";
        switch (const int error = replacement.getErrorNumber())
        {
            case EFBIG:  return "the file-size limit set for VAZI DODU is smaller than " + fileName;
            case ENOSPC:
            case EDQUOT: return "the disk is full";
            case EROFS:  return "its disk is read-only";
            case EACCES:
            case EPERM:  return "its folder is write-protected";
            case EISDIR: return "a folder stands at its name";
            case 0:      return fileName + " could not be written";
            default:     return "the system refused the write (error " + juce::String (error) + ")";
        }
    }

    // Writes the settings file whole; the reason in the user's words when it could not be.
    juce::String writeSettingsFile (const juce::File& target, const void* bytes, size_t numBytes)
    {
        const auto name = platform::shownName (target.getFileName());
        if (target.isDirectory())
            return "a folder stands at the place of " + name;
        if (! target.getParentDirectory().createDirectory())
            return "its folder cannot be made";
        platform::FileReplacement replacement (target);
        if (replacement.writeAndFinish (bytes, numBytes) && replacement.replaceTarget())
            return {};
        return whyNotWritten (replacement, name);
    }

    // What the settings start from, found at the settings file's place.
    struct Start
    {
        // JUCE's properties file may read the file: nothing stands at its place. Otherwise it
        // reads nothing, and the settings are these (none: the defaults).
        bool jucesReaderReadsIt = true;
        std::unique_ptr<juce::XmlElement> values;
        bool leftAsItIs = false;   // nothing is written at the place in this run
        juce::String why;          // why the settings cannot be kept; empty while they can
    };

    // Leaves at the settings file's place either nothing or a document JUCE wrote, where that can
    // be done without losing anything. A file that holds no readable settings, and anything else
    // that is no file (a folder, a pipe...), is moved beside it with ".damaged" added to its name;
    // what cannot be moved stays as it is, and so does a file that cannot be read (a link to a
    // disk not mounted, a failing disk): the settings are then the defaults, and nothing is
    // written there in this run. A file that reads but cannot be written anew (write-protected, a
    // full disk) stays as it is too, and its settings are used.
    Start prepareSettingsFile (const juce::File& file)
    {
        if (! platform::entryStands (file))
            return {};

        const auto name = platform::shownName (file.getFileName());
        const auto leave = [&] (const juce::String& what)
        {
            Start start;
            start.jucesReaderReadsIt = false;
            start.leftAsItIs = true;
            start.why = what + "; it stays as it is in " + platform::shownName (file.getParentDirectory().getFullPathName())
                      + ", and the defaults are used";
            return start;
        };
        const auto setAside = [&] (const juce::String& what)
        {
            return platform::setAsideAsDamaged (file) ? Start() : leave (what + " and cannot be moved aside");
        };
        const auto cannotRead = [&] (int error)
        {
            return leave (name + " can't be read (" + juce::String::fromUTF8 (std::strerror (error)) + ")");
        };

        int error = 0;
        switch (platform::whyUnreadable (file, &error))
        {
            case platform::Unreadable::no:            break;
            case platform::Unreadable::folder:        return setAside ("a folder stands at the place of " + name);
            case platform::Unreadable::pipe:          return setAside (name + " is a pipe, not a file,");
            case platform::Unreadable::socket:        return setAside (name + " is a socket, not a file,");
            case platform::Unreadable::device:        return setAside (name + " is a device, not a file,");
            case platform::Unreadable::linkToNothing: return leave (name + " is a link to nothing");
            case platform::Unreadable::loopOfLinks:   return leave (name + " is a loop of links");
            case platform::Unreadable::noPermission:  return leave (name + " may not be read (no permission)");
            case platform::Unreadable::otherError:    return cannotRead (error);
        }

        const auto limits = settingsLimits();
        const auto damaged = name + " holds no settings that can be read";
        juce::MemoryBlock bytes;
        if (! platform::FileHandle::loadRegularFile (file, bytes, limits.maxBytes, &error))
        {
            if (error == ENOENT)
                return {};   // gone meanwhile
            if (error == EFBIG || error == EINVAL)
                return setAside (error == EFBIG ? damaged : name + " is not a file,");
            return cannotRead (error);
        }

        auto xml = untrusted::parseXml (bytes.getData(), bytes.getSize(), nullptr, limits);
        auto clean = xml != nullptr ? cleanSettings (*xml) : nullptr;
        if (clean == nullptr)
            return setAside (damaged);

        // The settings are those read here, once: JUCE's reader, reading the file a second time,
        // would take a read that fails then (a mount that dropped meanwhile, a failing disk) for
        // a file without settings, and the next save would write the defaults over the user's.
        Start start;
        start.jucesReaderReadsIt = false;
        const auto text = clean->toString();
        if (bytes.getSize() != text.getNumBytesAsUTF8() || std::memcmp (bytes.getData(), text.toRawUTF8(), bytes.getSize()) != 0)
            start.why = writeSettingsFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
        start.values = std::move (clean);
        return start;
    }

    // The settings of a document cleanSettings made, in the properties file, as JUCE's own
    // reader would have put them there.
    void useSettings (juce::PropertiesFile& file, const juce::XmlElement& document)
    {
        for (auto* e : document.getChildWithTagNameIterator (valueTag))
        {
            auto* child = e->getFirstChildElement();
            file.getAllProperties().set (e->getStringAttribute ("name"),
                                         child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                          : e->getStringAttribute ("val"));
        }
    }

    juce::String notKeptLine (const juce::String& why)
    {
        return "Settings could not be kept" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + why
             + ". Changes last until VAZI DODU closes.";
    }

    // The settings as JUCE's properties file writes them: each value as an attribute, or as the
    // element it reads as when it reads as XML.
    juce::MemoryBlock settingsDocument (juce::PropertiesFile& file)
    {
        juce::XmlElement doc (propertiesTag);
        const auto& properties = file.getAllProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            auto* e = doc.createNewChildElement (valueTag);
            e->setAttribute ("name", properties.getAllKeys()[i]);
            if (auto child = juce::parseXML (properties.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", properties.getAllValues()[i]);
        }
        juce::MemoryOutputStream text;
        doc.writeTo (text, {});
        return text.getMemoryBlock();
    }
}

juce::PropertiesFile::Options Settings::makeOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "VAZI DODU";
    o.filenameSuffix = "settings";
    // An absolute folder: JUCE would otherwise put the file straight under the home folder here.
    o.folderName = platform::appDataFolder().getFullPathName();
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    return o;
}

Settings::Settings()
{
    auto options = makeOptions();
    settingsFile = options.getDefaultFile();
    auto start = prepareSettingsFile (settingsFile);
    leftAsItIs = start.leftAsItIs;
    options.doNotSave = true;   // written by saveIfNeeded, never by JUCE
    // Nor does JUCE time a save of its own: its timer would stop only in a save, which writes
    // nothing here, and so went on firing every 3 s for as long as the program ran. The change
    // messages still come, and start this object's timer.
    options.millisecondsBeforeSaving = -1;
    // What JUCE's reader must not see, it does not look for: it is given a place under a device,
    // where nothing can stand.
    if (! start.jucesReaderReadsIt)
        options.folderName = "/dev/null";
    setStorageParameters (options);
    if (auto* file = getUserSettings())
    {
        if (start.values != nullptr)
        {
            useSettings (*file, *start.values);
            // what the file holds as it stands needs no writing
            if (start.why.isEmpty())
                file->setNeedsToBeSaved (false);
        }
        file->addChangeListener (this);
    }
    if (start.why.isNotEmpty())
        notKept (notKeptLine (start.why));
}

Settings::~Settings()
{
    masterReference.clear();
    stopTimer();
    saveIfNeeded();   // pending changes
    if (auto* file = getUserSettings())
        file->removeChangeListener (this);
    closeFiles();
}

bool Settings::saveIfNeeded()
{
    auto* file = getUserSettings();
    if (file == nullptr)
        return false;

    const juce::ScopedLock lock (file->getLock());
    if (! file->needsToBeSaved())
        return true;
    stopTimer();

    // (what was left as it is at the start is never written: that was said then)
    if (leftAsItIs)
        return false;
    const auto document = settingsDocument (*file);
    if (const auto why = writeSettingsFile (settingsFile, document.getData(), document.getSize()); why.isNotEmpty())
    {
        notKept (notKeptLine (why));
        return false;
    }
    file->setNeedsToBeSaved (false);
    return true;
}

void Settings::notKept (const juce::String& message)
{
    if (notKeptTold)
        return;
    if (! notKeptHandler)
    {
        if (notKeptMessage.isEmpty())
            notKeptMessage = message;
        return;
    }
    notKeptTold = true;
    notKeptHandler (message);
}

void Settings::setNotKeptHandler (std::function<void (const juce::String&)> handler)
{
    notKeptHandler = std::move (handler);
    if (notKeptMessage.isNotEmpty())
    {
        const auto waiting = std::exchange (notKeptMessage, {});
        notKept (waiting);
    }
}

void Settings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // (a change posted before the write it caused came through is already written)
    if (auto* file = getUserSettings(); file != nullptr && file->needsToBeSaved())
        startTimer (makeOptions().millisecondsBeforeSaving);
}

void Settings::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}

bool Settings::getBool (const juce::String& key, bool defaultValue)
{
    const auto text = getUserSettings()->getValue (key).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return defaultValue;
}

int Settings::getInt (const juce::String& key, int defaultValue)
{
    const auto text = getUserSettings()->getValue (key).trim();
    if (! text.containsAnyOf ("0123456789") || ! text.containsOnly ("-0123456789") || text.length() > 11
        || text.lastIndexOfChar ('-') > 0)
        return defaultValue;
    const auto value = text.getLargeIntValue();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int> (value);
}

juce::File Settings::getProjectsFolder()
{
    const auto value = getUserSettings()->getValue ("projectsFolder");
    juce::File folder;
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        folder = juce::File (value);
    else
        folder = platform::musicFolder().getChildFile ("VAZI DODU");

    if (! folder.isDirectory())
        platform::createFolder (folder);   // a failure shows up later in the caller's file operations
    return folder;
}
