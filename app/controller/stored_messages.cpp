/*
 * Decodes a stored conversation from its encoded bytes straight into messages, passing each
 * text-keyed field to Message::readField as it is read.
 */
#include "stored_messages.h"

#include <value_codec.h>

using velmora::store::ValueReader;
using velmora::store::ValueTag;

std::optional<QList<Message>> decodeStoredMessages(QByteArrayView encoded)
{
    ValueReader reader(encoded);
    if (reader.nextTag() != ValueTag::List) {
        reader.read();  // still checked whole, as any stored value is
        return std::nullopt;
    }
    const qsizetype count = reader.readCount(0);
    QList<Message> messages;
    messages.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (reader.nextTag() != ValueTag::Map) {
            // Reads past the element that is not a map, so the reader stays aligned with the next
            // one.
            reader.read(1);
            continue;
        }
        Message message;
        const qsizetype fields = reader.readCount(1);
        for (qsizetype field = 0; field < fields; ++field) {
            if (reader.nextTag() != ValueTag::Text) {
                // Both the non-text key and its value are consumed, keeping the field count in
                // step.
                reader.read(2);
                reader.read(2);
                continue;
            }
            const QString key = reader.readText();
            message.readField(key, reader.read(2));
        }
        messages.append(std::move(message));
    }
    return messages;
}
