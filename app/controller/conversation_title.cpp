#include "conversation_title.h"

#include "reply_reasoning.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Longer titles are cut, at a space where one is near the end.
constexpr qsizetype longestTitle = 60;

bool isEnclosing(QChar c)
{
    static const QString marks = u"\"'“”‘’«»「」『』《》*_`~"_s;
    return c.isSpace() || marks.contains(c);
}

QString cleanedLine(QString line)
{
    // A heading, quote or list marker at the start; links keep their text; code and emphasis
    // marks go wherever they are.
    static const QRegularExpression lineStart(uR"(^\s*(?:(?:#{1,6}|>|[-+*]|\d+[.)])\s+)+)"_s);
    static const QRegularExpression link(uR"(\[([^\]]*)\]\([^)]*\))"_s);
    static const QRegularExpression marks(uR"(\*+|__|~~|`)"_s);
    static const QRegularExpression label(uR"(^\s*(?:title|标题)\s*[:：]\s*)"_s, QRegularExpression::CaseInsensitiveOption);
    line.remove(lineStart);
    line.replace(link, u"\\1"_s);
    line.remove(marks);
    line.remove(label);
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isEnclosing(line.at(start)))
        ++start;
    while (end > start && (isEnclosing(line.at(end - 1)) || line.at(end - 1) == u'.' || line.at(end - 1) == u'。'))
        --end;
    return line.mid(start, end - start).simplified();
}

QString shortened(const QString& title)
{
    if (title.size() <= longestTitle)
        return title;
    qsizetype cut = title.lastIndexOf(u' ', longestTitle);
    if (cut < longestTitle / 2)
        cut = longestTitle;
    // Never half of a character that takes two code units.
    if (title.at(cut - 1).isHighSurrogate())
        --cut;
    return title.left(cut).trimmed() + u"…"_s;
}

}  // namespace

QString conversationTitleFrom(const QString& answer)
{
    const QString text = splitLeadingThinking(answer, true).answer;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QString title = cleanedLine(line.toString());
        if (!title.isEmpty())
            return shortened(title);
    }
    return {};
}
