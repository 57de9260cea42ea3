/*
 * Cleans text for speech: removes zero-width characters and collapses white space; styled text is
 * first reduced to the characters it shows.
 */
#include "spoken_text.h"

#include <QTextDocumentFragment>

namespace velmora::controls {

QString SpokenText::plain(const QString& text)
{
    QString result = text;
    result.removeIf([](QChar c) {
        return c == QChar(0x200B) || c == QChar(0x200C) || c == QChar(0x200D) || c == QChar(0x2060)
               || c == QChar(0xFEFF);
    });
    return result.simplified();
}

QString SpokenText::fromStyled(const QString& styled)
{
    return plain(QTextDocumentFragment::fromHtml(styled).toPlainText());
}

}  // namespace velmora::controls
