#include "desktop_shortcuts.h"

#include "copy_to_clipboard.h"

namespace velmora::app {

DesktopShortcuts::DesktopShortcuts(QObject* parent) : QObject(parent) {}

void DesktopShortcuts::setHomeController(CommonHomePageController* home)
{
    if (home_ == home)
        return;
    home_ = home;
    emit homeControllerChanged();
}

bool DesktopShortcuts::copyLastReply()
{
    const ConversationPageController* conversation = home_ ? home_->conversationAt(home_->currentIndex.value()) : nullptr;
    if (!conversation)
        return false;
    const QList<Message>& messages = conversation->messages.items();
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (!message->isUser() && message->status != MessageStatus::loading && message->content) {
            copyToClipboardWithToast(*message->content);
            return true;
        }
    }
    return false;
}

}  // namespace velmora::app
