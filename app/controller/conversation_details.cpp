/*
 * Converts a conversation's name and instructions to and from the stored map, leaving empty
 * members out so that empty details store an empty map.
 */
#include "conversation_details.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

ValueMap ConversationDetails::toStored() const
{
    ValueMap stored;
    if (!name.isEmpty())
        stored.insert(u"name"_s, name);
    if (!instructions.isEmpty())
        stored.insert(u"instructions"_s, instructions);
    return stored;
}

ConversationDetails ConversationDetails::fromStored(const Value& stored)
{
    ConversationDetails details;
    // A stored value that is not a map gives empty details.
    if (const ValueMap* map = stored.map()) {
        details.name = (*map)[u"name"].toText();
        details.instructions = (*map)[u"instructions"].toText();
    }
    return details;
}

}  // namespace velmora::app
