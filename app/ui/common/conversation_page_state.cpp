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
    if (home_) {
        connect(home_.get(), &CommonHomePageController::isRequestingChanged, this, &ConversationPageState::requestingChanged);
        connect(home_.get(), &CommonHomePageController::replyTextChanged, this, &ConversationPageState::replyTextChanged);
        connect(home_.get(), &CommonHomePageController::replyReasoningChanged, this,
                &ConversationPageState::replyReasoningChanged);
    }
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

    ChatExchange exchanged;
    try {
        exchanged = co_await AiChatServer::exchange(conversation->messages.items(), AppLocalizations::of(this));
    } catch (const std::exception& error) {
        // The placeholder must not stay for ever: the failure shows like an unreachable service.
        debugPrint(u"the chat request failed: "_s + QString::fromUtf8(error.what()));
        exchanged.reply = AiChatServer::replyFromAnswer(Value(), AppLocalizations::of());
    }
    MessageList& messages = conversation->messages;
    // The placeholder put in above, wherever it is now: the list may have changed meanwhile.
    qsizetype placeholder = messages.size() - 1;
    while (placeholder >= 0 && messages.at(placeholder).status != MessageStatus::loading)
        --placeholder;
    if (!exchanged.reply) {
        // Stopped before any text came: the placeholder goes, the user's message stays for the
        // next request. Without an API key nothing changes.
        if (exchanged.stopped && placeholder >= 0)
            messages.removeAt(placeholder);
        co_return;
    }
    QList<Message> replies{std::move(*exchanged.reply)};
    if (exchanged.error)
        replies.append(std::move(*exchanged.error));
    if (placeholder < 0) {
        messages.append(std::move(replies));
    } else if (exchanged.streamed || placeholder != messages.size() - 1) {
        // One change, so one write for the whole streamed reply; its cell is made afresh, laid
        // out for its final text.
        messages.renew(placeholder, std::move(replies));
    } else {
        messages.removeLast();
        messages.append(std::move(replies));
    }
    if (exchanged.cutOff)
        toast::ToastController::instance()->show(ScreenTexts::instance().replyCutOffToast());
    if (self && self->attached_)
        emit self->replied();
}

void ConversationPageState::stopReply()
{
    if (home_)
        home_->stopRequest();
}

}  // namespace velmora::app
