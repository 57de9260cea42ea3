#pragma once

#include "conversation_page_controller.h"
#include "message.h"

#include <value.h>

#include <QCoroTask>

#include <memory>

namespace velmora::app {

// "Name new conversations automatically": after the first reply of a conversation without a
// name, one more request, unstreamed, asks the service for a short title; the answer names the
// conversation unless the user named it meanwhile. Nothing happens while the switch is off, and
// a failure is one diagnostic line: the conversation is never touched by it.
QCoro::Task<> nameAutomatically(std::shared_ptr<ConversationPageController> conversation);

// The messages of that request: the conversation so far, each message cut to a few thousand
// characters, and then the ask for a title.
ValueList namingRequestMessages(const QList<Message>& messages);

}  // namespace velmora::app
