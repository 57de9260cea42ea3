#pragma once

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora::app {

// What one message bubble shows, from the message's content, status and side.
class ConversationTextCellState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isUser READ isUser WRITE setIsUser NOTIFY sideChanged)
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY widthLimitChanged)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY widthLimitChanged)
    // The streamed reply so far, shown instead of the animation while the cell waits.
    Q_PROPERTY(QString partialText READ partialText WRITE setPartialText NOTIFY contentChanged)
    // A reasoning model's thinking: the message's own, or while the cell waits, what streamed.
    Q_PROPERTY(QVariant reasoning READ reasoning WRITE setReasoning NOTIFY reasoningChanged)
    Q_PROPERTY(QString partialReasoning READ partialReasoning WRITE setPartialReasoning NOTIFY reasoningChanged)
    // The message's token counts ({promptTokens, completionTokens}), or null.
    Q_PROPERTY(QVariant usage READ usage WRITE setUsage NOTIFY usageChanged)

    Q_PROPERTY(bool right READ right NOTIFY sideChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY sideChanged)
    Q_PROPERTY(QColor bgColor READ bgColor NOTIFY sideChanged)
    Q_PROPERTY(qreal leftMargin READ leftMargin NOTIFY sideChanged)
    Q_PROPERTY(qreal rightMargin READ rightMargin NOTIFY sideChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(bool showsAnimation READ showsAnimation NOTIFY contentChanged)
    Q_PROPERTY(bool copyable READ copyable NOTIFY statusChanged)
    Q_PROPERTY(QString plainText READ plainText NOTIFY contentChanged)
    Q_PROPERTY(QString markdownText READ markdownText NOTIFY contentChanged)
    Q_PROPERTY(qreal maximumBubbleWidth READ maximumBubbleWidth NOTIFY widthLimitChanged)
    Q_PROPERTY(QString reasoningText READ reasoningText NOTIFY reasoningChanged)
    Q_PROPERTY(bool hasReasoning READ hasReasoning NOTIFY reasoningChanged)
    // Open while the thinking streams and no answer has come; closed otherwise, unless the user
    // opened or closed it.
    Q_PROPERTY(bool reasoningExpanded READ reasoningExpanded NOTIFY reasoningChanged)
    Q_PROPERTY(QString usageText READ usageText NOTIFY usageChanged)
    Q_PROPERTY(QSizeF loadingAnimationFrame READ loadingAnimationFrame CONSTANT)
    Q_PROPERTY(qreal loadingAnimationScale READ loadingAnimationScale CONSTANT)
    Q_PROPERTY(QUrl loadingAnimationSource READ loadingAnimationSource CONSTANT)
public:
    static constexpr qreal desktopBubbleLimit = 700;
    static constexpr qreal sideMargin = 15;
    static constexpr qreal loadingAnimationWidth = 100;

    explicit ConversationTextCellState(QObject* parent = nullptr);

    QVariant content() const { return content_; }
    void setContent(const QVariant& content);
    int status() const { return status_; }
    void setStatus(int status);
    bool isUser() const { return isUser_; }
    void setIsUser(bool isUser);
    bool desktop() const { return desktop_; }
    void setDesktop(bool desktop);
    qreal viewWidth() const { return viewWidth_; }
    void setViewWidth(qreal width);
    QString partialText() const { return partialText_; }
    void setPartialText(const QString& text);
    QVariant reasoning() const { return reasoning_; }
    void setReasoning(const QVariant& reasoning);
    QString partialReasoning() const { return partialReasoning_; }
    void setPartialReasoning(const QString& text);
    QVariant usage() const { return usage_; }
    void setUsage(const QVariant& usage);

    bool right() const { return isUser_; }
    QColor textColor() const;
    QColor bgColor() const;
    qreal leftMargin() const { return isUser_ ? 0 : sideMargin; }
    qreal rightMargin() const { return isUser_ ? sideMargin : 0; }
    bool loading() const;
    // Waiting with nothing to show yet.
    bool showsAnimation() const { return loading() && partialText_.isEmpty(); }
    // Replies, error entries and fallback texts: everything but the user's and the placeholder.
    bool copyable() const { return !isUser_ && !loading(); }
    // The user's text without surrounding white space; absent content is the empty text.
    QString plainText() const;
    // The reply, or while waiting the streamed part of it.
    QString markdownText() const;
    qreal maximumBubbleWidth() const { return maximumBubbleWidth(desktop_, viewWidth_); }
    QString reasoningText() const;
    bool hasReasoning() const { return !isUser_ && !reasoningText().isEmpty(); }
    bool reasoningExpanded() const;
    // "Prompt tokens … · completion tokens …" in the running language; empty without counts.
    QString usageText() const;
    // The animation's own frame, and the scale that draws it 100 units wide.
    static QSizeF loadingAnimationFrame();
    static qreal loadingAnimationScale() { return loadingAnimationWidth / loadingAnimationFrame().width(); }
    static QUrl loadingAnimationSource();

    static qreal maximumBubbleWidth(bool desktop, qreal viewWidth);

    // Copies the raw content (does nothing when it is absent) and shows the toast. The
    // reasoning is never part of it.
    Q_INVOKABLE void copy() const;
    Q_INVOKABLE void toggleReasoning();

signals:
    void contentChanged();
    void statusChanged();
    void sideChanged();
    void widthLimitChanged();
    void reasoningChanged();
    void usageChanged();

private:
    QVariant content_;
    QString partialText_;
    QVariant reasoning_;
    QString partialReasoning_;
    QVariant usage_;
    std::optional<bool> reasoningOpenedByUser_;
    int status_ = 1;
    bool isUser_ = false;
    bool desktop_ = true;
    qreal viewWidth_ = 0;
};

}  // namespace velmora::app
