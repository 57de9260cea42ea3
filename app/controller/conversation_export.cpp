/*
 * Builds and reads the JSON export form of conversations, and writes export files to disk.
 * exportJson turns each conversation's uuid, stored details and messages into one object.
 * parseExportJson checks an array back into that form, stopping at the first bad entry with a
 * reason in `error`. conversationJson drops loading placeholders and then hands its one
 * conversation to exportJson. writePrivateFile is where the bytes reach the disk.
 */
#include "conversation_export.h"

#include <QFileInfo>
#include <QSaveFile>

namespace velmora::history {

using namespace Qt::StringLiterals;

QByteArray exportJson(const std::vector<ExportedConversation>& conversations)
{
    ValueList list;
    list.reserve(conversations.size());
    for (const ExportedConversation& conversation : conversations) {
        ValueMap entry{{u"uuid"_s, Value(conversation.uuid)}};
        for (const auto& [key, value] : conversation.details.toStored())
            entry.insert(key, value);
        entry.insert(u"messages"_s, conversation.messages);
        list.push_back(std::move(entry));
    }
    return Value(std::move(list)).toJson(true) + '\n';
}

std::optional<std::vector<ExportedConversation>> parseExportJson(const QByteArray& json, QString* error)
{
    const std::optional<Value> parsed = Value::fromJson(json, error);
    if (!parsed)
        return std::nullopt;
    if (!parsed->isList()) {
        *error = u"expected a JSON array of conversations"_s;
        return std::nullopt;
    }
    std::vector<ExportedConversation> conversations;
    for (const Value& entry : *parsed->list()) {
        // The entry's position, counted from 0. Every accepted entry was pushed before this one,
        // so the count matches the position. The message names the entry by this number because
        // its uuid may be missing.
        const qsizetype at = qsizetype(conversations.size());
        const std::optional<QString> uuid = entry.isMap() ? (*entry.map())[u"uuid"].text() : std::nullopt;
        const Value messages = entry.isMap() ? (*entry.map())[u"messages"] : Value();
        if (!uuid || !messages.isList()) {
            *error = u"conversation %1 needs a text \"uuid\" and a \"messages\" array"_s.arg(at);
            return std::nullopt;
        }
        const ValueMap& members = *entry.map();
        // A detail may be absent, but one that is present must be text, so a mistyped name is
        // refused rather than silently dropped by fromStored.
        for (const QStringView detail : {u"name", u"instructions"}) {
            if (const Value* value = members.find(detail); value && !value->isText()) {
                *error = u"conversation %1 has a \"%2\" that is not text"_s.arg(*uuid, detail.toString());
                return std::nullopt;
            }
        }
        ValueList stored;
        for (const Value& message : *messages.list()) {
            if (!message.isMap()) {
                *error = u"conversation %1 has a message that is not an object"_s.arg(*uuid);
                return std::nullopt;
            }
            // Each message passes through Message's own reader and writer, so what is stored is
            // the form the program writes, not the file's text.
            stored.push_back(Message::fromJson(*message.map()).toJson(true));
        }
        conversations.push_back({*uuid, Value(std::move(stored)), app::ConversationDetails::fromStored(entry)});
    }
    return conversations;
}

QByteArray conversationJson(const QString& uuid, const QList<Message>& messages, const app::ConversationDetails& details)
{
    ValueList stored;
    for (const Message& message : messages) {
        if (message.status != MessageStatus::loading)
            stored.push_back(message.toJson(true));
    }
    return exportJson({{uuid, Value(std::move(stored)), details}});
}

bool isSymbolicLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

std::optional<QString> writePrivateFile(const QString& path, const QByteArray& bytes)
{
    if (isSymbolicLink(path))
        return u"it is a symbolic link, and only a file of its own is written"_s;
    QSaveFile file(path);
    // Permissions are set before any bytes are written. A failing step returns QSaveFile's reason,
    // and without commit an earlier file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

}  // namespace velmora::history
