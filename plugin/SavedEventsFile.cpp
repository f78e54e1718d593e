#include "SavedEventsFile.h"

#include "AttributeNumbers.h"
#include "InterProcessFileLock.h"
#include "PlainFile.h"
#include "UntrustedXml.h"

#include <climits>

namespace
{
    juce::StringPairArray attributesOf (const juce::XmlElement* element)
    {
        juce::StringPairArray pairs (true);

        if (element != nullptr)
            for (int i = 0; i < element->getNumAttributes(); ++i)
                pairs.set (element->getAttributeName (i), element->getAttributeValue (i));

        return pairs;
    }

    // What the file may hold, each bound with room to spare over what append()
    // writes.
    XmlReadLimits fileLimits()
    {
        XmlReadLimits limits;
        limits.maxBytes = (std::size_t) SavedEventsFile::maxFileBytes;
        // The root, an event, its parameters: three deep.
        limits.maxDepth = 8;
        // Three elements an event and the root, for at most maxEvents events.
        limits.maxElements = 16 * SavedEventsFile::maxEvents;
        // An event has four attributes; its parameters and user properties are
        // the few values one usage event carries.
        limits.maxAttributesPerElement = 256;
        // Values are short texts (a host description, an error report's message).
        limits.maxAttributeValueBytes = 1024 * 1024;
        // The file has no text but the white space of its line breaks.
        limits.maxTextBytes = 64 * 1024;
        limits.maxNameBytes = 256;
        return limits;
    }

    void setAttributes (juce::XmlElement& element, const juce::StringPairArray& pairs)
    {
        for (int i = 0; i < pairs.size(); ++i)
        {
            const auto key = pairs.getAllKeys()[i];

            // A key that cannot be an attribute name would make the whole file unreadable.
            if (juce::XmlElement::isValidXmlName (key))
                element.setAttribute (key, pairs.getAllValues()[i]);
        }
    }
}

SavedEventsFile::SavedEventsFile (const juce::File& folder)
    : file (folder.getChildFile ("analytics_events.xml")),
      lockFile (folder.getChildFile ("analytics_events.xml.lock"))
{
}

std::unique_ptr<juce::XmlElement> SavedEventsFile::toXml (const AnalyticsEvent& event)
{
    auto element = std::make_unique<juce::XmlElement> ("google_analytics_event");
    element->setAttribute ("name", event.name);
    element->setAttribute ("type", event.eventType);
    element->setAttribute ("timestamp", (int) event.timestamp);
    element->setAttribute ("user_id", event.userID);

    setAttributes (*element->createNewChildElement ("parameters"), event.parameters);
    setAttributes (*element->createNewChildElement ("user_properties"), event.userProperties);
    return element;
}

SavedEventsFile::AnalyticsEvent SavedEventsFile::fromXml (const juce::XmlElement& element)
{
    // Integers as the framework reads them, with no undefined result for a
    // value out of range; the timestamp was written as a signed int.
    return { element.getStringAttribute ("name"),
             (int) juce::jlimit<std::int64_t> (INT_MIN, INT_MAX, readInteger (element.getStringAttribute ("type", "0"))),
             (juce::uint32) (std::uint64_t) readInteger (element.getStringAttribute ("timestamp", "0")),
             attributesOf (element.getChildByName ("parameters")),
             element.getStringAttribute ("user_id"),
             attributesOf (element.getChildByName ("user_properties")) };
}

std::unique_ptr<juce::XmlElement> SavedEventsFile::readRoot() const
{
    if (! isPlainFile (file) || file.getSize() > maxFileBytes)
        return {};

    // Read through the stream rather than by the size seen above, which a
    // writer elsewhere may have changed since.
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock (bytes, maxFileBytes + 1) > (size_t) maxFileBytes)
        return {};

    static const auto limits = fileLimits();
    auto root = parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits);

    if (root == nullptr || ! root->hasTagName ("events"))
        return {};

    return root;
}

bool SavedEventsFile::append (const std::deque<AnalyticsEvent>& events)
{
    if (events.empty())
        return true;

    file.getParentDirectory().createDirectory();
    const InterProcessFileLock lock (lockFile, lockTimeoutMs);

    if (! lock.isLocked())
        return false;

    auto root = readRoot();

    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> ("events");

    // Only the newest maxEvents can survive, so older ones are not even built.
    const auto skip = events.size() > (size_t) maxEvents ? events.size() - (size_t) maxEvents : 0;

    for (auto it = events.begin() + (std::ptrdiff_t) skip; it != events.end(); ++it)
        root->addChildElement (toXml (*it).release());

    while (root->getNumChildElements() > maxEvents)
        root->removeChildElement (root->getFirstChildElement(), true);

    return root->writeTo (file);
}

int SavedEventsFile::takeAll (std::deque<AnalyticsEvent>& queue)
{
    if (! file.existsAsFile())
        return 0;

    const InterProcessFileLock lock (lockFile, lockTimeoutMs);

    if (! lock.isLocked())
        return 0;

    auto root = readRoot();

    if (root == nullptr)
        return 0;

    // Removed before anything is handed out: events left in a file that cannot be removed
    // would go out again with every later start.
    if (! file.deleteFile())
        return 0;

    const auto total = root->getNumChildElements();
    int index = 0, restored = 0;

    for (auto* child : root->getChildIterator())
        if (index++ >= total - maxEvents)
        {
            queue.push_back (fromXml (*child));
            ++restored;
        }

    return restored;
}
