#pragma once

#include "conversation_details.h"
#include "message.h"

#include <value.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The JSON form a conversation leaves the program in: what `velmora-history export` writes and
// `import` reads; the app's "Export as JSON…" is its one-conversation case.
namespace velmora::history {

// A conversation of an export: its key, its messages in the stored form, and its name and
// instructions.
struct ExportedConversation {
    QString uuid;
    Value messages;
    app::ConversationDetails details = {};

    friend bool operator==(const ExportedConversation&, const ExportedConversation&) = default;
};

// A JSON array of {"uuid", "name", "instructions", "messages"}, the name and the instructions only
// when set, indented, ending in a line break.
QByteArray exportJson(const std::vector<ExportedConversation>& conversations);
// An export checked whole: nullopt and the reason when any part of it is not that form. Each
// message is read as the program reads a stored one.
std::optional<std::vector<ExportedConversation>> parseExportJson(const QByteArray& json, QString* error);

// One conversation in the export form. A loading placeholder stands for a request, not for
// anything said, and is left out.
QByteArray conversationJson(const QString& uuid, const QList<Message>& messages,
                            const app::ConversationDetails& details = {});

// Writes the whole file or nothing (an earlier file of that name stays as it was until the new
// one is complete), readable by the owner only, as the history itself. The reason on failure.
// A symbolic link is refused: the export would land in whatever file it points to, anywhere.
std::optional<QString> writePrivateFile(const QString& path, const QByteArray& bytes);
// Whether `path` is a symbolic link, even one that points nowhere.
bool isSymbolicLink(const QString& path);

}  // namespace velmora::history
