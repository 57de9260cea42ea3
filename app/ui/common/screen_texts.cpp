/*
 * Provides one process-wide object that answers each screen text from the window's localized
 * texts, or with a fixed fallback when AppLocalizations::of() gives none. Texts are looked up on
 * every read, so they always follow the current localization. LocalizationScope's textsChanged is
 * forwarded as changed, which every property notifies with.
 */
#include "screen_texts.h"

#include "app_locallizations.h"
#include "app_locallizations_delegate.h"

#include <QJSEngine>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

const AppLocalizations* texts()
{
    // Looked up on every call rather than cached, so a change of localization shows on the next
    // read.
    return AppLocalizations::of();
}

}  // namespace

ScreenTexts::ScreenTexts()
{
    connect(&LocalizationScope::instance(), &LocalizationScope::textsChanged, this, &ScreenTexts::changed);
}

ScreenTexts& ScreenTexts::instance()
{
    // A function-local static, created on first use and shared by C++ and QML.
    static ScreenTexts screenTexts;
    return screenTexts;
}

ScreenTexts* ScreenTexts::create(QQmlEngine*, QJSEngine*)
{
    // The QML engine must not delete the static instance, so C++ keeps ownership.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QString ScreenTexts::copyButton() const
{
    // For keys whose text may be absent, value_or supplies the fallback when the key exists but
    // has no text.
    return texts() ? texts()->copyBtnTitle().value_or(QString()) : QString();
}

QString ScreenTexts::copySuccess() const
{
    return texts() ? texts()->copySuccess() : u"已复制"_s;
}

// The key has no fallback of its own; the Chinese text matches the other fallbacks of the sidebar.
QString ScreenTexts::conversation() const
{
    return texts() ? texts()->conversation().value_or(u"会话"_s) : u"会话"_s;
}

QString ScreenTexts::deleteButton() const
{
    return texts() ? texts()->delete_().value_or(u"删除当前会话"_s) : u"删除当前会话"_s;
}

QString ScreenTexts::createButton() const
{
    return texts() ? texts()->create().value_or(u"新建会话"_s) : u"新建会话"_s;
}

QString ScreenTexts::appName() const
{
    return texts() ? texts()->appname() : u"Velmora"_s;
}

QString ScreenTexts::messagePlaceholder() const
{
    return texts() ? texts()->sendmessage().value_or(u"发送消息"_s) : u"发送消息"_s;
}

QString ScreenTexts::sendButton() const
{
    return texts() ? texts()->sendMessage() : u"发送消息"_s;
}

QString ScreenTexts::toGenerate() const
{
    return texts() ? texts()->toGenerate() : QString();
}

QString ScreenTexts::confirm() const
{
    return texts() ? texts()->confirm() : QString();
}

QString ScreenTexts::enterKeyTips() const
{
    return texts() ? texts()->enterKeyTips() : QString();
}

QString ScreenTexts::phoneConversation() const
{
    // Same key as conversation, but the phone screens get an empty text when it has none.
    return texts() ? texts()->conversation().value_or(QString()) : QString();
}

QString ScreenTexts::noConversationTips() const
{
    return texts() ? texts()->noConversationTips() : QString();
}

QString ScreenTexts::iosDelete() const
{
    return texts() ? texts()->iosDelete() : QString();
}

QString ScreenTexts::fullAppName() const
{
    return texts() ? texts()->fullAppName() : QString();
}

QString ScreenTexts::jumpRegisterInfo() const
{
    return texts() ? texts()->jumpRegisterInfo() : QString();
}

QString ScreenTexts::historyUnavailableTitle() const
{
    return texts() ? texts()->historyUnavailableTitle() : u"无法打开你的会话记录"_s;
}

QString ScreenTexts::historyUnavailableMessage(const QString& reason) const
{
    const QString message = texts() ? texts()->historyUnavailableMessage() : QString();
    // Without a localized message, only the reason shows; otherwise the reason replaces %1.
    return message.isEmpty() ? reason : message.arg(reason);
}

QString ScreenTexts::saveProblemNotice(const QString& reason) const
{
    // Read through text(), so without localized texts only the reason shows.
    const QString notice = text(QStringLiteral("saveProblemNotice"));
    return notice.isEmpty() ? reason : notice.arg(reason);
}

QString ScreenTexts::text(const QString& key) const
{
    // The looked-up value is converted to a string; there is no fallback here, so without texts
    // the result is empty.
    return texts() ? texts()->text(key).toString() : QString();
}

QString ScreenTexts::emptyMessageToast() const
{
    // Shares the sendmessage key with messagePlaceholder, but has its own fallback.
    return texts() ? texts()->sendmessage().value_or(u"说点什么吧~"_s) : u"说点什么吧~"_s;
}

QString ScreenTexts::stopButton() const
{
    // The fallback covers only the case of no localized texts at all; a localization missing
    // stopReply yields the empty text.
    return texts() ? texts()->text(u"stopReply"_s).toString() : u"停止"_s;
}

QString ScreenTexts::replyCutOffToast() const
{
    return texts() ? texts()->text(u"replyCutOff"_s).toString() : u"连接在回复完成前中断，已保留收到的部分"_s;
}

QString ScreenTexts::editConfirmation(int later) const
{
    // One later message picks the singular text; 3 picks the plural, and the count then fills %1.
    const QString key = later == 1 ? u"editConfirmationOne"_s : u"editConfirmationMany"_s;
    const QString text = texts() ? texts()->text(key).toString() : QString();
    // Here the fallback also applies when the localized text is empty.
    return (text.isEmpty() ? u"重新编辑并提问？其后的 %1 条消息将被删除。"_s : text).arg(later);
}

QString ScreenTexts::networkingToast() const
{
    return texts() ? texts()->networking() : u"正在等待返回结果，请稍后再试~"_s;
}

}  // namespace velmora::app
