/*
 * Separates a reasoning model's thinking from its answer, looking only at a <think> block at the
 * start. withReasoning merges the block with earlier and separately sent reasoning.
 */
#include "reply_reasoning.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView openTag = u"<think>";
constexpr QStringView closeTag = u"</think>";

qsizetype firstNonSpace(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

}  // namespace

ThinkingSplit splitLeadingThinking(const QString& text, bool finished)
{
    const qsizetype start = firstNonSpace(text);
    const QStringView rest = QStringView(text).mid(start);
    if (!rest.startsWith(openTag)) {
        // The streamed text "<th" is a prefix of the tag, so both parts stay empty until more
        // arrives.
        if (!finished && openTag.startsWith(rest))
            return {};
        return {QString(), text};
    }
    QStringView inside = rest.mid(openTag.size());
    const qsizetype close = inside.indexOf(closeTag);
    if (close < 0) {
        // While it grows, the closing tag may be arriving: its start is not thinking.
        for (qsizetype part = qMin(closeTag.size() - 1, inside.size()); !finished && part > 0; --part) {
            // If inside ends in "</th", part 4 matches and is chopped, so the half-arrived tag
            // never shows as thinking.
            if (closeTag.startsWith(inside.right(part))) {
                inside.chop(part);
                break;
            }
        }
        return {inside.trimmed().toString(), QString()};
    }
    const QStringView after = inside.mid(close + closeTag.size());
    return {inside.left(close).trimmed().toString(), after.mid(firstNonSpace(after)).toString()};
}

QString joinReasoning(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty())
            kept.append(part.trimmed());
    }
    return kept.join(u"\n\n"_s);
}

Message withReasoning(Message reply, const QString& separate, bool finished)
{
    // The reply's earlier reasoning comes first, then what the service sent apart, then any block
    // found in the content; joinReasoning drops the blank ones.
    QStringList parts{reply.reasoning(), separate};
    if (reply.content) {
        ThinkingSplit split = splitLeadingThinking(*reply.content, finished);
        parts.append(std::move(split.reasoning));
        reply.content = std::move(split.answer);
    }
    reply.setReasoning(joinReasoning(parts));
    return reply;
}
