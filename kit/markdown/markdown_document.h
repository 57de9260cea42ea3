#pragma once

#include "markdown_block_layout.h"
#include "markdown_node.h"
#include "markdown_style_sheet.h"
#include "markdown_text_style.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration>

namespace velmora::markdown {

// Parses a Markdown text and lays it out as blocks for MarkdownBody. Each block is a map with
// "kind" ("text", "custom", "list", "listItem", "quote", "codeFrame", "table", "tableRow",
// "tableCell") and, by kind, "html", "tag", "element", "textStyle", "marker", "align",
// "columns", "header" and "children".
class MarkdownDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(QStringList builderTags READ builderTags WRITE setBuilderTags NOTIFY builderTagsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY blocksChanged)
    Q_PROPERTY(QColor mutedTextColor READ mutedTextColor NOTIFY blocksChanged)
    Q_PROPERTY(QColor ruleColor READ ruleColor NOTIFY blocksChanged)
    Q_PROPERTY(QColor codeFrameColor READ codeFrameColor NOTIFY blocksChanged)

public:
    explicit MarkdownDocument(QObject* parent = nullptr);

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    QStringList builderTags() const { return builderTags_; }
    void setBuilderTags(const QStringList& tags);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    QVariantList blocks() const { return blocks_; }
    QColor mutedTextColor() const;
    QColor ruleColor() const;
    QColor codeFrameColor() const;

    // The renderer's text style for an element of this tag.
    Q_INVOKABLE velmora::markdown::MarkdownTextStyle textStyle(const QString& tag) const;

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

signals:
    void markdownChanged();
    void builderTagsChanged();
    void fontChanged();
    void textColorChanged();
    void linkColorChanged();
    void blocksChanged();

private:
    void relayout();
    MarkdownStyleSheet styleSheet() const { return MarkdownStyleSheet(font_, textColor_, linkColor_); }
    QVariantMap toVariant(const MarkdownBlock& block) const;

    QString markdown_;
    MarkdownNode tree_ = MarkdownNode::element(QStringLiteral("body"));
    QStringList builderTags_;
    QFont font_;
    QColor textColor_{Qt::black};
    QColor linkColor_{0x00, 0x66, 0xcc};
    QVariantList blocks_;
    bool complete_ = true;
};

}  // namespace velmora::markdown
