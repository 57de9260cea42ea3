#include "conversation_markdown.h"

#include <cmark-gfm.h>

#include <memory>

namespace velmora::history {

using namespace Qt::StringLiterals;

namespace {

// The closing fence for a fenced code block that `content` leaves open at its top level, or
// nothing. A line after the content shows it: it lands inside the block exactly when the block
// is still open; blocks inside lists and quotes end where the next heading begins.
QString unclosedFence(const QString& content)
{
    const QByteArray probed = (content + u"\n\nx\n"_s).toUtf8();
    const std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(probed.constData(), size_t(probed.size()), CMARK_OPT_DEFAULT), &cmark_node_free);
    cmark_node* last = document ? cmark_node_last_child(document.get()) : nullptr;
    int length = 0;
    int offset = 0;
    char character = 0;
    if (!last || cmark_node_get_type(last) != CMARK_NODE_CODE_BLOCK
        || !cmark_node_get_fenced(last, &length, &offset, &character))
        return {};
    return QString(length, QLatin1Char(character));
}

// A block quote of the title in bold and the text. Every line is quoted, so nothing in the text
// can end the quote early or turn into a heading of the export.
QString quoted(const QString& title, const QString& text)
{
    QString block;
    if (!title.isEmpty())
        block += u"> **"_s + title + u"**\n>\n"_s;
    for (const QStringView line : QStringView(text).split(u'\n'))
        block += (line.isEmpty() ? u">"_s : u"> "_s + line.toString()) + u"\n"_s;
    return block;
}

}  // namespace

QString conversationMarkdown(const QList<Message>& messages, const MarkdownSpeakers& speakers,
                             const app::ConversationDetails& details)
{
    QStringList sections;
    if (!details.name.isEmpty())
        sections.append(u"# "_s + details.name + u"\n"_s);
    if (!details.instructions.isEmpty())
        sections.append(u"## "_s + speakers.instructions + u"\n\n"_s + details.instructions
                        + (details.instructions.endsWith(u'\n') ? u""_s : u"\n"_s));
    for (const Message& message : messages) {
        if (message.status == MessageStatus::loading)
            continue;
        // Speakers as the conversation page shows them: the user, and the assistant for the rest.
        const QString speaker = message.isUser() ? speakers.user : speakers.assistant;
        QString section = u"## "_s + (message.status == MessageStatus::error ? speakers.error.arg(speaker) : speaker)
                          + u"\n"_s;
        if (const QString reasoning = message.reasoning(); !reasoning.isEmpty())
            section += u"\n"_s + quoted(speakers.reasoning, reasoning);
        if (const QString content = message.content.value_or(QString()); !content.isEmpty()) {
            section += u"\n"_s + content + (content.endsWith(u'\n') ? u""_s : u"\n"_s);
            if (const QString fence = unclosedFence(content); !fence.isEmpty())
                section += fence + u"\n"_s;
        }
        sections.append(section);
    }
    return sections.join(u'\n');
}

}  // namespace velmora::history
