#include "conversation_page_state.h"

#include "ai_chat_server.h"
#include "debug_print.h"
#include "detached_task.h"
#include "screen_texts.h"

#include <toast_controller.h>

#include <QPointer>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

ConversationPageState::ConversationPageState(std::shared_ptr<ConversationPageController> conversation,
                                             std::shared_ptr<CommonHomePageController> home, QObject* parent)
    : QObject(parent), conversation_(std::move(conversation)), home_(std::move(home))
{
}

ConversationPageState::~ConversationPageState() = default;

void ConversationPageState::setMessageText(const QString& text)
{
    if (messageText_ == text)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

void ConversationPageState::reveal(int row)
{
    revealRow_ = row;
    emit revealRequested();
}

bool ConversationPageState::submitMessage()
{
    const QString text = messageText_;
    if (text.isEmpty()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().emptyMessageToast());
        return false;
    }
    if (!home_ || !home_->checkHaveApiKey()) {
        if (home_)
            home_->showCheckKeyDialog();
        return false;
    }
    if (!home_->historyUsable())
        return false;
    if (home_->isRequesting.value()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().networkingToast());
        return false;
    }
    runDetached(sendMessage(Message(u"user"_s, text, MessageStatus::success)), u"sending the message"_s);
    setMessageText(QString());
    return true;
}

QCoro::Task<> ConversationPageState::sendMessage(Message message)
{
    const std::shared_ptr<ConversationPageController> conversation = conversation_;
    QPointer<ConversationPageState> self(this);

    conversation->messages.append(
        QList<Message>{std::move(message), Message(u"assistant"_s, std::nullopt, MessageStatus::loading)});
    emit sent();

    std::optional<Message> reply;
    try {
        reply = co_await AiChatServer::sendGptChat(conversation->messages, this);
    } catch (const std::exception& error) {
        // The placeholder must not stay for ever: the failure shows like an unreachable service.
        debugPrint(u"the chat request failed: "_s + QString::fromUtf8(error.what()));
        reply = AiChatServer::replyFromAnswer(Value(), AppLocalizations::of());
    }
    if (!reply)
        co_return;
    conversation->messages.removeLast();
    conversation->messages.append(std::move(*reply));
    if (self && self->attached_)
        emit self->replied();
}

}  // namespace velmora::app
