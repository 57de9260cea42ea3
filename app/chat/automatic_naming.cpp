#include "automatic_naming.h"

#include "ai_chat_server.h"
#include "chat_reply.h"
#include "chat_request.h"
#include "common_home_page_controller.h"
#include "conversation_title.h"
#include "debug_print.h"
#include "preference_keys.h"
#include "preferences_store.h"

#include <registry.h>

#include <QCoroSignal>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// A title needs the gist, not a long reply whole.
constexpr qsizetype longestQuotedMessage = 4000;

QCoro::Task<bool> switchedOn()
{
    PreferencesStore& store = PreferencesStore::instance();
    co_await store.ensureLoaded();
    co_return PreferencesStore::isOn(store.entry(PreferencesStore::keyOf(preferences::nameConversationsKey)));
}

}  // namespace

ValueList namingRequestMessages(const QList<Message>& messages)
{
    ValueList request = AiChatServer::requestMessages(messages);
    for (Value& message : request) {
        ValueMap& map = *message.map();
        const std::optional<QString> content = map[u"content"].text();
        if (!content || content->size() <= longestQuotedMessage)
            continue;
        // Never half of a character that takes two code units.
        const qsizetype cut = content->at(longestQuotedMessage - 1).isHighSurrogate() ? longestQuotedMessage - 1 : longestQuotedMessage;
        map.insert(u"content"_s, content->left(cut));
    }
    request.push_back(ValueMap{
        {u"role"_s, u"user"_s},
        {u"content"_s, u"Give this conversation a short title of at most six words, in the language of the conversation. "
                       u"Answer with the title alone."_s}});
    return request;
}

QCoro::Task<> nameAutomatically(std::shared_ptr<ConversationPageController> conversation)
{
    const QString uuid = conversation->uuid();
    try {
        if (!co_await switchedOn())
            co_return;
    } catch (const std::exception& error) {
        debugPrint(u"no automatic name for "_s + uuid + u": the switch could not be read: "_s + QString::fromUtf8(error.what()));
        co_return;
    }
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    if (!home || !home->checkHaveApiKey() || !conversation->name().isEmpty())
        co_return;
    // Deleted from the event loop: it may be finishing from inside one of its own callbacks.
    const std::shared_ptr<ChatRequest> request(
        new ChatRequest(namingRequestMessages(conversation->messages.items()), home->apiKey.value(), home->keyAddress(),
                        home->modelName.value()),
        [](ChatRequest* done) { done->deleteLater(); });
    request->start(false);
    if (!request->isFinished())
        co_await qCoro(request.get(), &ChatRequest::finished);

    // No fallback texts: an answer without a usable choice gives no title.
    const Message answer = chatReplyFromAnswer(request->answer(), ReplyFallbacks{});
    const QString title = answer.status == MessageStatus::success ? conversationTitleFrom(answer.content.value_or(QString())) : QString();
    if (title.isEmpty()) {
        debugPrint(u"no automatic name for "_s + uuid + u": the service gave no usable title"_s);
        co_return;
    }
    // Named by the user, or deleted, while the title was on its way: theirs stands.
    if (!conversation->name().isEmpty() || home->conversationWithUuid(uuid) != conversation.get())
        co_return;
    home->renameConversation(*conversation, title);
}

}  // namespace velmora::app
