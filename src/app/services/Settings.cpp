#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"

#include <cerrno>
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

    // Moves what stands at the settings file's place beside it, with ".damaged" added to its
    // name (anything that stands at such a name already stays); deletes it when it cannot be moved.
    void setAside (const juce::File& file)
    {
        // (a folder in the file's place is deleted through the byte-safe walk: the names in it
        // need not be UTF-8)
        if (! platform::setAsideAsDamaged (file))
            platform::deleteRecursively (file);
    }

    // Leaves at the settings file's place either nothing or a document JUCE wrote. A file that
    // holds no readable settings, or one that must be written anew and cannot be (it is
    // write-protected, the disk is full), is kept beside it with ".damaged" added to its name.
    void prepareSettingsFile (const juce::File& file)
    {
        if (! file.exists())
            return;

        const auto limits = settingsLimits();
        auto xml = untrusted::readXmlFile (file, nullptr, limits);
        auto clean = xml != nullptr ? cleanSettings (*xml) : nullptr;
        if (clean == nullptr)
        {
            setAside (file);
            return;
        }

        const auto text = clean->toString();
        juce::MemoryBlock bytes;
        if (platform::FileHandle::loadRegularFile (file, bytes, limits.maxBytes)
            && bytes.getSize() == text.getNumBytesAsUTF8()
            && std::memcmp (bytes.getData(), text.toRawUTF8(), bytes.getSize()) == 0)
            return;

        if (! platform::replaceFileText (file, text))
            setAside (file);   // rather defaults than a file JUCE's reader must not see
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
    juce::String writeSettingsFile (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        const auto name = platform::shownName (target.getFileName());
        if (target.isDirectory())
            return "a folder stands at the place of " + name;
        if (! target.getParentDirectory().createDirectory())
            return "its folder cannot be made";
        platform::FileReplacement replacement (target);
        if (replacement.writeAndFinish (bytes.getData(), bytes.getSize()) && replacement.replaceTarget())
            return {};
        return whyNotWritten (replacement, name);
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
    prepareSettingsFile (options.getDefaultFile());
    options.doNotSave = true;   // written by saveIfNeeded, never by JUCE
    // Nor does JUCE time a save of its own: its timer would stop only in a save, which writes
    // nothing here, and so went on firing every 3 s for as long as the program ran. The change
    // messages still come, and start this object's timer.
    options.millisecondsBeforeSaving = -1;
    setStorageParameters (options);
    if (auto* file = getUserSettings())
        file->addChangeListener (this);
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

    const auto why = writeSettingsFile (file->getFile(), settingsDocument (*file));
    if (why.isNotEmpty())
    {
        const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
        notKept ("Settings could not be kept" + dash + why + ". Changes last until VAZI DODU closes.");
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
