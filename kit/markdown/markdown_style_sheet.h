#pragma once

#include "markdown_text_style.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace velmora::markdown {

// The renderer's default look, derived from the theme's text colour, link colour and body font.
// Code keeps dark text on a light ground in both themes, so a light code box stays readable.
class MarkdownStyleSheet {
public:
    MarkdownStyleSheet(QFont bodyFont, QColor textColor, QColor linkColor);

    MarkdownTextStyle textStyle(const QString& tag) const;

    const QFont& bodyFont() const { return bodyFont_; }
    QColor textColor() const { return textColor_; }
    QColor linkColor() const { return linkColor_; }
    QColor mutedTextColor() const;
    QColor ruleColor() const;
    QColor codeTextColor() const { return QColor(0x24, 0x29, 0x2f); }
    QColor codeBackground() const { return QColor(0xf0, 0xf2, 0xf5); }
    QColor codeFrameBackground() const { return QColor(0xe4, 0xe7, 0xeb); }
    QString codeFontFamily() const { return codeFontFamily_; }
    // Pixel size of a heading ("h1".."h6") or of body text for any other tag.
    int pixelSize(const QString& tag) const;
    int bodyPixelSize() const;
    int codePixelSize() const;

private:
    QFont bodyFont_;
    QColor textColor_;
    QColor linkColor_;
    QString codeFontFamily_;
};

}  // namespace velmora::markdown
