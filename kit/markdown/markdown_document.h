#pragma once

#include "markdown_block_layout.h"
#include "markdown_block_model.h"
#include "markdown_incremental_layout.h"
#include "markdown_style_sheet.h"
#include "markdown_text_style.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQmlIntegration>

#include <functional>
#include <memory>

namespace velmora::markdown {

// Parses a Markdown text and lays it out as rows for MarkdownBody. Each row's "block" is a map
// with "kind" ("text", "custom", "list", "listItem", "quote", "codeFrame", "table", "tableRow",
// "tableCell") and, by kind, "html", "tag", "element", "textStyle", "part", "marker", "align",
// "columns", "header" and "children".
//
// Changes are laid out when a view asks (update(), once per frame), not on every change. While
// `growing`, a text that extends the last one costs only its open end; when it stops growing
// only what its open ends could not know (a link definition below its use) is laid out again,
// and only rows that differ are replaced. A document that starts out with a complete text that
// another one has grown (the stored reply in place of the one that streamed) takes that one's
// rows. A long whole text, or a long piece added at once, is laid out on a worker thread; the
// rows shown stay until it is done.
class MarkdownDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(bool growing READ growing WRITE setGrowing NOTIFY growingChanged)
    Q_PROPERTY(QStringList builderTags READ builderTags WRITE setBuilderTags NOTIFY builderTagsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(velmora::markdown::MarkdownBlockModel* model READ model CONSTANT)
    Q_PROPERTY(QColor mutedTextColor READ mutedTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor ruleColor READ ruleColor NOTIFY styleChanged)
    Q_PROPERTY(QColor codeFrameColor READ codeFrameColor NOTIFY styleChanged)
    // Characters this document has parsed and laid out so far: its work, for tests to count.
    Q_PROPERTY(qint64 laidOutLength READ laidOutLength)

public:
    explicit MarkdownDocument(QObject* parent = nullptr);
    ~MarkdownDocument() override;

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    bool growing() const { return growing_; }
    void setGrowing(bool growing);
    QStringList builderTags() const { return builderTags_; }
    void setBuilderTags(const QStringList& tags);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    MarkdownBlockModel* model() const { return model_; }
    QColor mutedTextColor() const;
    QColor ruleColor() const;
    QColor codeFrameColor() const;

    // The renderer's text style for an element of this tag.
    Q_INVOKABLE velmora::markdown::MarkdownTextStyle textStyle(const QString& tag) const;
    // Brings the rows up to date with the text.
    Q_INVOKABLE void update();
    qint64 laidOutLength() const { return laidOutLength_; }

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

signals:
    void markdownChanged();
    void growingChanged();
    void builderTagsChanged();
    void fontChanged();
    void textColorChanged();
    void linkColorChanged();
    void styleChanged();
    // The rows are out of date: a view should call update() before it draws next.
    void updateRequested();

private:
    // From this size on, the whole text is laid out off the main thread.
    static constexpr qsizetype backgroundLayoutSize = 64 * 1024;

    void requestUpdate();
    // A copy of the layout of another document that grew a text this one's extends, or null.
    std::shared_ptr<MarkdownIncrementalLayout> grownLayout() const;
    void layOutInBackground();
    void growInBackground();
    // Runs work on the layout on a worker thread; growth: it grows a text being written.
    void sendAway(std::function<void(MarkdownIncrementalLayout&)> work, bool growth);
    void restyle();
    MarkdownStyleSheet styleSheet() const { return MarkdownStyleSheet(font_, textColor_, linkColor_); }
    QVariantMap toVariant(const MarkdownBlock& block) const;

    QString markdown_;
    bool growing_ = false;
    QStringList builderTags_;
    QFont font_;
    QColor textColor_{Qt::black};
    QColor linkColor_{0x00, 0x66, 0xcc};
    MarkdownBlockModel* model_;
    // Null while it is away on a worker thread.
    std::shared_ptr<MarkdownIncrementalLayout> layout_;
    bool away_ = false;
    bool dirty_ = false;
    // Counts layouts asked for; a background result for an older one is not shown.
    quint64 generation_ = 0;
    // Counts styles; a layout sent away in an older one is dropped.
    quint64 styleGeneration_ = 0;
    bool complete_ = true;
    qint64 laidOutLength_ = 0;
};

}  // namespace velmora::markdown
