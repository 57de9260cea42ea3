/*
 * Drives a conversation page: the message field, sending, editing, asking again and deleting, over
 * a conversation and home controller that outlive the page. Sending, regenerating and editing all
 * check mayAsk, put a reply placeholder (a loading assistant message) into the list in one change,
 * emit sent and run replyInto detached. replyInto holds the conversation by shared pointer and the
 * page only by a guarded pointer, so a late reply still reaches the conversation. It finds the
 * placeholder again by its loading status. While a placeholder is present, waiting() is true and
 * editing, message actions and regenerating are refused.
 */
#include "conversation_page_state.h"

#include "ai_chat_server.h"
#include "automatic_naming.h"
#include "debug_print.h"
#include "detached_task.h"
#include "screen_texts.h"

#include <toast_controller.h>

#include <QPointer>

#include <algorithm>
#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

// The conversation is dereferenced from here on, so it must not be null; without a home controller
// the request and reply signals are simply not forwarded.
ConversationPageState::ConversationPageState(std::shared_ptr<ConversationPageController> conversation,
                                             std::shared_ptr<CommonHomePageController> home, QObject* parent)
    : QObject(parent), conversation_(std::move(conversation)), home_(std::move(home))
{
    connect(conversation_.get(), &ConversationPageController::detailsChanged, this,
            &ConversationPageState::instructionsChanged);
    if (home_) {
        connect(home_.get(), &CommonHomePageController::isRequestingChanged, this, &ConversationPageState::requestingChanged);
        connect(home_.get(), &CommonHomePageController::replyTextChanged, this, &ConversationPageState::replyTextChanged);
        connect(home_.get(), &CommonHomePageController::replyReasoningChanged, this,
                &ConversationPageState::replyReasoningChanged);
    }
}

ConversationPageState::~ConversationPageState() = default;

void ConversationPageState::setInstructions(const QString& instructions)
{
    // The stored path is taken only when the home controller's conversation under this uuid is
    // this very object, compared by pointer.
    ConversationDetails details = conversation_->details();
    // Whitespace-only text becomes no instructions; any other text is kept untrimmed.
    details.instructions = instructions.trimmed().isEmpty() ? QString() : instructions;
    // A conversation of the page's own, in no list, is never stored.
    if (home_ && home_->conversationWithUuid(conversation_->uuid()) == conversation_.get())
        home_->changeDetails(*conversation_, std::move(details));
    else
        conversation_->setDetails(std::move(details));
}

void ConversationPageState::setMessageText(const QString& text)
{
    // Unchanged text emits nothing.
    if (messageText_ == text)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

void ConversationPageState::reveal(int row)
{
    // Always emits, so revealing the same row again scrolls to it again.
    revealRow_ = row;
    emit revealRequested();
}

namespace {

// A loading assistant message with no content; waiting() and replyInto recognise it by its status
// alone.
Message replyPlaceholder()
{
    return Message(u"assistant"_s, std::nullopt, MessageStatus::loading);
}

}  // namespace

// Order of refusals: no home controller or no key, then unusable history (silent), then a request
// already out (toast).
bool ConversationPageState::mayAsk() const
{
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
    return true;
}

bool ConversationPageState::waiting() const
{
    for (const Message& message : conversation_->messages) {
        if (message.status == MessageStatus::loading)
            return true;
    }
    return false;
}

bool ConversationPageState::submitMessage()
{
    const QString text = messageText_;
    // Only an empty field is refused; text made only of spaces is sent as it is.
    if (text.isEmpty()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().emptyMessageToast());
        return false;
    }
    // Editing the last message edits at once; otherwise the view must confirm. For example,
    // editing row 2 of 5 drops 2 messages, so editConfirmationNeeded fires and nothing is sent
    // yet.
    if (editingRow_ >= 0) {
        if (laterMessages(editingRow_) == 0)
            return confirmEdit();
        if (!mayAsk())
            return false;
        emit editConfirmationNeeded(editConfirmation(editingRow_));
        return false;
    }
    if (!mayAsk())
        return false;
    // The field is cleared only after a send has started, so every refusal leaves the text in
    // place.
    runDetached(sendMessage(Message(u"user"_s, text, MessageStatus::success)), u"sending the message"_s);
    setMessageText(QString());
    return true;
}

QCoro::Task<> ConversationPageState::sendMessage(Message message)
{
    // Asked again or edited, a reply is never the first: only a message sent into a conversation
    // that has no reply yet may name it.
    const bool first = std::none_of(conversation_->messages.begin(), conversation_->messages.end(), [](const Message& m) {
        // Computed before the append, so the new placeholder does not count.
        return !m.isUser() && m.status == MessageStatus::success;
    });
    // One append, so the list changes once and is stored once.
    conversation_->messages.append(QList<Message>{std::move(message), replyPlaceholder()});
    emit sent();
    // Hands back replyInto's task unawaited; submitMessage runs it detached.
    return replyInto(conversation_, this, first);
}

QCoro::Task<> ConversationPageState::replyInto(std::shared_ptr<ConversationPageController> conversation,
                                               QPointer<ConversationPageState> self, bool firstReply)
{
    ChatExchange exchanged;
    try {
        // Any exception is turned below into the reply for an empty answer, so the placeholder is
        // always resolved.
        exchanged = co_await AiChatServer::exchange(conversation->messages.items(), AppLocalizations::of(self.data()),
                                                    conversation->instructions());
    } catch (const std::exception& error) {
        // The placeholder must not stay for ever: the failure shows like an unreachable service.
        debugPrint(u"the chat request failed: "_s + QString::fromUtf8(error.what()));
        exchanged.reply = AiChatServer::replyFromAnswer(Value(), AppLocalizations::of());
    }
    MessageList& messages = conversation->messages;
    // The placeholder put in above, wherever it is now: the list may have changed meanwhile.
    qsizetype placeholder = messages.size() - 1;
    // Searches backwards from the end; for example, a placeholder still last at index 5 gives 5,
    // and a removed one gives -1.
    while (placeholder >= 0 && messages.at(placeholder).status != MessageStatus::loading)
        --placeholder;
    if (!exchanged.reply) {
        // Stopped before any text came: the placeholder goes, the user's message stays for the
        // next request. Without an API key nothing changes.
        if (exchanged.stopped && placeholder >= 0)
            messages.removeAt(placeholder);
        co_return;
    }
    // A reply the user stopped, or one in place of an error, names nothing.
    const bool naming = firstReply && !exchanged.stopped && exchanged.reply->status == MessageStatus::success;
    // The reply first, then any error message; the announcement describes whichever comes last.
    QList<Message> replies{std::move(*exchanged.reply)};
    if (exchanged.error)
        replies.append(std::move(*exchanged.error));
    const Message& last = replies.constLast();
    const QString announcement = last.status == MessageStatus::error
                                     ? ScreenTexts::instance().replyFailed(last.content.value_or(QString()))
                                     : ScreenTexts::instance().replyArrived();
    // With the placeholder gone, the replies are appended at the end.
    if (placeholder < 0) {
        messages.append(std::move(replies));
    } else if (exchanged.streamed || placeholder != messages.size() - 1) {
        // One change, so one write for the whole streamed reply; its cell is made afresh, laid
        // out for its final text.
        messages.renew(placeholder, std::move(replies));
    } else {
        // A non-streamed placeholder still at the end is replaced by removing it and appending.
        messages.removeLast();
        messages.append(std::move(replies));
    }
    if (exchanged.cutOff)
        toast::ToastController::instance()->show(ScreenTexts::instance().replyCutOffToast());
    // A destroyed or detached page is not told; the conversation is updated regardless.
    if (self && self->attached_)
        emit self->replied(announcement);
    // Naming starts only if the conversation has no name by the time the reply has landed.
    if (naming && conversation->name().isEmpty())
        runDetached(nameAutomatically(conversation), u"naming the conversation"_s);
}

void ConversationPageState::stopReply()
{
    if (home_)
        home_->stopRequest();
}

bool ConversationPageState::deleteMessage(int row)
{
    MessageList& messages = conversation_->messages;
    // A placeholder is not removed, and neither is an out-of-range row.
    if (row < 0 || row >= messages.size() || messages.at(row).status == MessageStatus::loading)
        return false;
    // For example, while row 4 is being edited, deleting row 1 moves editing to row 3.
    messages.removeAt(row);
    // The message being edited keeps being the one edited.
    if (row == editingRow_)
        cancelEditing();
    else if (row < editingRow_)
        setEditingRow(editingRow_ - 1);
    return true;
}

void ConversationPageState::setEditingRow(int row)
{
    // An unchanged row emits nothing.
    if (editingRow_ == row)
        return;
    editingRow_ = row;
    emit editingRowChanged();
}

bool ConversationPageState::startEditing(int row)
{
    const MessageList& messages = conversation_->messages;
    // Only user messages can be edited, and not while a reply is awaited.
    if (row < 0 || row >= messages.size() || !messages.at(row).isUser() || waiting())
        return false;
    setMessageText(messages.at(row).content.value_or(QString()));
    setEditingRow(row);
    return true;
}

void ConversationPageState::cancelEditing()
{
    // Does nothing when not editing, so the field keeps its text.
    if (editingRow_ < 0)
        return;
    setEditingRow(-1);
    setMessageText(QString());
}

bool ConversationPageState::confirmEdit()
{
    // Editing ends and the field clears only on success; a refusal keeps both.
    if (editingRow_ < 0 || !editAndAskAgain(editingRow_, messageText_))
        return false;
    setEditingRow(-1);
    setMessageText(QString());
    return true;
}

QVariantList ConversationPageState::messageActions(int row) const
{
    const MessageList& messages = conversation_->messages;
    // The placeholder offers nothing, and no row offers anything while a reply is awaited.
    if (row < 0 || row >= messages.size() || messages.at(row).status == MessageStatus::loading || waiting())
        return {};
    const auto action = [](MessageAction action, const char* key) {
        return QVariantMap{{u"action"_s, int(action)}, {u"label"_s, ScreenTexts::instance().text(QString::fromLatin1(key))}};
    };
    QVariantList actions;
    // For [user, reply, user, reply], row 1 offers only delete, because it is before the last user
    // row 2; row 3 also offers regenerate.
    if (messages.at(row).isUser())
        actions.append(action(EditAction, "messageEdit"));
    else if (row > lastUserRow() && canRegenerate())
        actions.append(action(RegenerateAction, "messageRegenerate"));
    actions.append(action(DeleteAction, "messageDelete"));
    return actions;
}

bool ConversationPageState::runMessageAction(int row, int action)
{
    switch (action) {
    case EditAction:
        return startEditing(row);
    case RegenerateAction:
        // The row check is repeated so that only replies after the last user message can be
        // regenerated.
        return row > lastUserRow() && regenerate();
    case DeleteAction:
        return deleteMessage(row);
    default:
        return false;
    }
}

int ConversationPageState::lastUserRow() const
{
    const MessageList& messages = conversation_->messages;
    for (qsizetype row = messages.size() - 1; row >= 0; --row) {
        if (messages.at(row).isUser())
            return int(row);
    }
    return -1;
}

bool ConversationPageState::canRegenerate() const
{
    const int user = lastUserRow();
    // Needs a message after the last user message: with 4 messages and the last user message at
    // row 2 this holds; with it at row 3 it does not.
    return user >= 0 && user < conversation_->messages.size() - 1 && !waiting();
}

bool ConversationPageState::regenerate()
{
    if (!canRegenerate() || !mayAsk())
        return false;
    // Drops everything after the last user message and adds the placeholder in one change;
    // firstReply is left false, so regenerating never names.
    conversation_->messages.replaceFrom(lastUserRow() + 1, {replyPlaceholder()});
    emit sent();
    runDetached(replyInto(conversation_, this), u"asking for the reply again"_s);
    return true;
}

int ConversationPageState::laterMessages(int row) const
{
    const qsizetype size = conversation_->messages.size();
    // For example, 5 messages and row 2 give 2; a row out of range gives 0.
    return row >= 0 && row < size ? int(size - row - 1) : 0;
}

QString ConversationPageState::editConfirmation(int row) const
{
    return ScreenTexts::instance().editConfirmation(laterMessages(row));
}

bool ConversationPageState::editAndAskAgain(int row, const QString& text)
{
    MessageList& messages = conversation_->messages;
    // The same refusals as startEditing, followed by the empty-text and mayAsk checks.
    if (row < 0 || row >= messages.size() || !messages.at(row).isUser() || waiting())
        return false;
    if (text.isEmpty()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().emptyMessageToast());
        return false;
    }
    if (!mayAsk())
        return false;
    // The edited message and every message after it are replaced by the new text and a placeholder
    // in one change.
    messages.replaceFrom(row, {Message(u"user"_s, text, MessageStatus::success), replyPlaceholder()});
    emit sent();
    runDetached(replyInto(conversation_, this), u"asking again"_s);
    return true;
}

}  // namespace velmora::app
