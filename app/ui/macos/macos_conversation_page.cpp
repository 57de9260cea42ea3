#include "macos_conversation_page.h"

#include "ai_chat_server.h"
#include "debug_print.h"
#include "detached_task.h"
#include "screen_texts.h"
#include "share_preferences_util.h"

#include <registry.h>
#include <toast_controller.h>

#include <QPointer>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

MacOSConversationPageState::MacOSConversationPageState(std::shared_ptr<MacOSConversationPageController> controller,
                                                       QObject* parent)
    : QObject(parent),
      controller_(std::move(controller)),
      homePageController_(state::Registry::instance().find<CommonHomePageController>())
{
    if (homePageController_)
        modelText_ = homePageController_->modelName.value();
    subscription_ = controller_->messages.listen(this, [this] { saveConversation(); });
}

MacOSConversationPageState::~MacOSConversationPageState()
{
    dispose();
}

void MacOSConversationPageState::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    debugPrint(u"MacOSConversationPage dispose "_s + controller_->uuid());
    subscription_.cancel();
    // The controller's own listeners go with the page; its messages stay as they are.
    QObject::disconnect(controller_.get(), nullptr, nullptr, nullptr);
}

void MacOSConversationPageState::setMessageText(const QString& text)
{
    if (messageText_ == text)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

void MacOSConversationPageState::setModelText(const QString& text)
{
    if (modelText_ == text)
        return;
    modelText_ = text;
    emit modelTextChanged();
    if (homePageController_)
        homePageController_->modelName.set(text);
    SharePreferencesUtil::saveData(QString::fromLatin1(modelPreference), text);
}

bool MacOSConversationPageState::isSubmitKey(int key)
{
    return key == Qt::Key_Return;
}

bool MacOSConversationPageState::handleKeyPress(int key)
{
    if (!isSubmitKey(key))
        return false;
    submitMessage();
    return true;
}

bool MacOSConversationPageState::submitMessage()
{
    const QString text = messageText_;
    if (text.isEmpty()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().emptyMessageToast());
        return false;
    }
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    if (!home || !home->checkHaveApiKey()) {
        if (home)
            home->showCheckKeyDialog();
        return false;
    }
    if (home->isRequesting.value()) {
        toast::ToastController::instance()->show(ScreenTexts::instance().networkingToast());
        return false;
    }
    runDetached(sendMessage(Message(u"user"_s, text, MessageStatus::success)), u"sending the message"_s);
    setMessageText(QString());
    return true;
}

QCoro::Task<> MacOSConversationPageState::sendMessage(Message message)
{
    // The conversation outlives the page: a late reply still lands in it.
    const std::shared_ptr<MacOSConversationPageController> controller = controller_;
    QPointer<MacOSConversationPageState> self(this);

    controller->messages.append(QList<Message>{std::move(message), Message(u"assistant"_s, std::nullopt, MessageStatus::loading)});
    emit scrollToEndRequested();

    std::optional<Message> reply;
    try {
        reply = co_await AiChatServer::sendGptChat(controller->messages, this);
    } catch (const std::exception& error) {
        // The placeholder must not stay for ever: the failure shows like an unreachable service.
        debugPrint(u"the chat request failed: "_s + QString::fromUtf8(error.what()));
        reply = AiChatServer::replyFromAnswer(Value(), AppLocalizations::of());
    }
    if (!reply)
        co_return;
    controller->messages.removeLast();
    controller->messages.append(std::move(*reply));
    if (self && !self->disposed_)
        emit self->scrollToEndRequested();
}

void MacOSConversationPageState::saveConversation()
{
    debugPrint(u"textList change handle"_s);
    if (!homePageController_)
        return;
    runDetached(homePageController_->saveConversationToDb(controller_->uuid(), controller_->toStoredList()),
                u"save db uuid "_s + controller_->uuid());
}

}  // namespace velmora::app
