/*
 * Turns one message's stored content, reasoning, token counts and status, together with the reply
 * and reasoning streamed so far, into what its bubble shows. Each setter stores its value and
 * emits the notify signals of the properties derived from it. While the status is loading, the
 * derived texts read the partial fields; otherwise they read the stored ones. The side picks
 * colours, margins and whether the bubble can be copied, and the desktop flag and view width give
 * the bubble's width limit.
 */
#include "conversation_text_cell.h"

#include "copy_to_clipboard.h"
#include "message.h"
#include "screen_texts.h"

#include <controls_theme.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::app {

using namespace Qt::StringLiterals;

ConversationTextCellState::ConversationTextCellState(QObject* parent) : QObject(parent) {}

void ConversationTextCellState::setContent(const QVariant& content)
{
    // The null check makes a move between an absent value and a present one notify even where the
    // two values compare equal.
    if (content_ == content && content_.isNull() == content.isNull())
        return;
    content_ = content;
    emit contentChanged();
}

void ConversationTextCellState::setPartialText(const QString& text)
{
    if (partialText_ == text)
        return;
    // The request's end clears the text just before the stored message takes this cell's place:
    // the cell keeps showing it until then, rather than the animation for a frame, and the
    // stored message's cell takes the rows laid out for it.
    if (text.isEmpty() && loading())
        return;
    // Taken before the assignment, so only the first non-empty chunk after an empty text counts as
    // the answer starting.
    const bool answerStarts = partialText_.isEmpty();
    partialText_ = text;
    // Every cell of a list gets the growing reply; only a waiting one shows it.
    if (!loading())
        return;
    // Both markdownText and showsAnimation read partialText_, so the streamed text and the
    // animation's disappearance share this signal.
    emit contentChanged();
    if (answerStarts)
        emit reasoningChanged();  // the thinking folds away when the answer starts
}

void ConversationTextCellState::setStatus(int status)
{
    if (status_ == status)
        return;
    // The status decides loading(), which flips markdownText and showsAnimation (contentChanged),
    // reasoningText and reasoningExpanded (reasoningChanged), and loading and copyable
    // (statusChanged), so all three signals fire.
    status_ = status;
    emit statusChanged();
    emit contentChanged();
    emit reasoningChanged();
}

void ConversationTextCellState::setReasoning(const QVariant& reasoning)
{
    if (reasoning_ == reasoning && reasoning_.isNull() == reasoning.isNull())
        return;
    reasoning_ = reasoning;
    emit reasoningChanged();
}

void ConversationTextCellState::setPartialReasoning(const QString& text)
{
    if (partialReasoning_ == text)
        return;
    // It is stored even when the cell is not waiting, but reasoningText reads it only while
    // loading, so the signal fires only then.
    partialReasoning_ = text;
    if (loading())
        emit reasoningChanged();
}

void ConversationTextCellState::setUsage(const QVariant& usage)
{
    if (usage_ == usage && usage_.isNull() == usage.isNull())
        return;
    usage_ = usage;
    emit usageChanged();
}

QString ConversationTextCellState::reasoningText() const
{
    if (loading())
        return partialReasoning_;
    return reasoning_.isNull() ? QString() : reasoning_.toString();
}

bool ConversationTextCellState::reasoningExpanded() const
{
    // Once the user has toggled, that choice wins. Otherwise the section is open only while
    // waiting with no answer text: it is true before the first chunk and false as soon as one
    // arrives.
    return reasoningOpenedByUser_.value_or(loading() && partialText_.isEmpty());
}

void ConversationTextCellState::toggleReasoning()
{
    // The opposite of what is shown is stored, so the choice survives later status and text
    // changes.
    reasoningOpenedByUser_ = !reasoningExpanded();
    emit reasoningChanged();
}

QString ConversationTextCellState::usageText() const
{
    // A null usage converts to an empty map, so it gives the empty text.
    const QVariantMap counts = usage_.toMap();
    if (isUser_ || counts.isEmpty())
        return QString();
    // The format takes the prompt count as %1 and the completion count as %2; the built-in one is
    // used when the key has no localized text.
    QString format = ScreenTexts::instance().text(u"tokenUsage"_s);
    if (format.isEmpty())
        format = u"提示 %1 tokens · 回复 %2 tokens"_s;
    // A missing count reads as 0; {promptTokens: 12, completionTokens: 40} fills 12 and 40.
    return format.arg(counts.value(u"promptTokens"_s).toLongLong())
        .arg(counts.value(u"completionTokens"_s).toLongLong());
}

void ConversationTextCellState::setIsUser(bool isUser)
{
    if (isUser_ == isUser)
        return;
    // copyable depends on the side but notifies through statusChanged, so that signal is emitted
    // too.
    isUser_ = isUser;
    emit sideChanged();
    emit statusChanged();
}

void ConversationTextCellState::setDesktop(bool desktop)
{
    if (desktop_ == desktop)
        return;
    desktop_ = desktop;
    emit widthLimitChanged();
}

void ConversationTextCellState::setViewWidth(qreal width)
{
    // qFuzzyCompare cannot compare values at or near zero, so both sides are shifted by one; 0
    // against 0 then counts as equal.
    if (qFuzzyCompare(viewWidth_ + 1, width + 1))
        return;
    viewWidth_ = width;
    emit widthLimitChanged();
}

QColor ConversationTextCellState::textColor() const
{
    // Replies draw in the renderer's colours; black keeps them readable on the light bubble.
    return isUser_ ? QColor(Qt::white) : QColor(Qt::black);
}

QColor ConversationTextCellState::bgColor() const
{
    return isUser_ ? velmora::controls::Theme::systemGreen() : velmora::controls::Theme::lightBackgroundGrey();
}

bool ConversationTextCellState::loading() const
{
    return status_ == int(MessageStatus::loading);
}

QString ConversationTextCellState::plainText() const
{
    return content_.isNull() ? QString() : content_.toString().trimmed();
}

QString ConversationTextCellState::markdownText() const
{
    if (loading())
        return partialText_;
    return content_.isNull() ? QString() : content_.toString();
}

qreal ConversationTextCellState::maximumBubbleWidth(bool desktop, qreal viewWidth)
{
    // On desktop the limit is a fixed 700 whatever the width; otherwise it is three quarters of
    // the view, so a 400-wide view gives 300.
    return desktop ? desktopBubbleLimit : viewWidth * 3 / 4;
}

QUrl ConversationTextCellState::loadingAnimationSource()
{
    return QUrl(u"qrc:/Velmora/App/assets/lottie/loading_2.json"_s);
}

QSizeF ConversationTextCellState::loadingAnimationFrame()
{
    // A function-local static, so the file is read once, on the first call.
    static const QSizeF frame = [] {
        QFile file(u":/Velmora/App/assets/lottie/loading_2.json"_s);
        QSizeF size(loadingAnimationWidth, loadingAnimationWidth);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject animation = QJsonDocument::fromJson(file.readAll()).object();
            // Lottie stores the animation's size in the top-level "w" and "h". If the file cannot
            // be read, does not parse or has no positive size, 100×100 is kept, and the scale is
            // then 1; a width of 200 would give a scale of 0.5.
            const double width = animation.value(u"w"_s).toDouble();
            const double height = animation.value(u"h"_s).toDouble();
            if (width > 0 && height > 0)
                size = QSizeF(width, height);
        }
        return size;
    }();
    return frame;
}

void ConversationTextCellState::copy() const
{
    // An absent content copies nothing and shows no toast.
    if (content_.isNull())
        return;
    copyToClipboardWithToast(content_.toString());
}

}  // namespace velmora::app
