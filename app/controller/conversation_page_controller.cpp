/*
 * Implements the conversation object and the hub that relays change notifications.
 * ConversationMessages overrides afterChange to re-emit through the ConversationChanges singleton
 * with its owning conversation. setDetails does the same for name and instructions, after its own
 * signal.
 */
#include "conversation_page_controller.h"

#include "debug_print.h"

#include <QJSEngine>
#include <QUuid>

namespace velmora::app {

ConversationChanges& ConversationChanges::instance()
{
    // A function-local static, built on the first call and shared by every conversation.
    static ConversationChanges changes;
    return changes;
}

ConversationPageController::ConversationPageController(QString uuid, QList<Message> initial, QObject* parent)
    : state::Controller(parent), messages(this, std::move(initial)), uuid_(std::move(uuid))
{
    // Shared pointers own conversations; QML must never collect one it was handed.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

void ConversationMessages::afterChange()
{
    emit ConversationChanges::instance().messagesChanged(owner_);
}

void ConversationPageController::setDetails(ConversationDetails details)
{
    // Equal details emit nothing, so listeners hear only of real changes.
    if (details_ == details)
        return;
    details_ = std::move(details);
    emit detailsChanged();
    emit ConversationChanges::instance().detailsChanged(this);
}

ValueList ConversationPageController::toStoredList() const
{
    ValueList list;
    list.reserve(size_t(messages.size()));
    for (const Message& message : messages)
        list.push_back(message.toJson(true));
    return list;
}

void IOSConversationPageController::onClose()
{
    debugPrint(QStringLiteral("IOSConversationPageController ==== onClose"));
    ConversationPageController::onClose();
}

QString newConversationUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace velmora::app
