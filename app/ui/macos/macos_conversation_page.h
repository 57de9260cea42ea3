#pragma once

#include "common_home_page_controller.h"
#include "conversation_page_controller.h"
#include "message.h"

#include <observable_list.h>
#include <subscription.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

// The state of one conversation's desktop page: both fields' texts, sending, and the
// subscription that writes the conversation to the history store after every change of its
// messages. It lives while its conversation is in the list; its view may come and go.
class MacOSConversationPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home page makes one state per conversation")
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    Q_PROPERTY(velmora::state::ObservableListModel* messages READ messagesModel CONSTANT)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(QString modelText READ modelText WRITE setModelText NOTIFY modelTextChanged)
public:
    static constexpr const char* modelPreference = "K_OpenAI_Model_key";

    // Finds the home controller in the registry and fills the model field from its modelName.
    explicit MacOSConversationPageState(std::shared_ptr<MacOSConversationPageController> controller,
                                        QObject* parent = nullptr);
    ~MacOSConversationPageState() override;

    QString uuid() const { return controller_->uuid(); }
    const std::shared_ptr<MacOSConversationPageController>& controller() const { return controller_; }

    QString messageText() const { return messageText_; }
    void setMessageText(const QString& text);
    QString modelText() const { return modelText_; }
    // Every change sets the model name for all later requests and saves it, the empty text too.
    void setModelText(const QString& text);

    // Return sends whatever modifiers are held; the keypad's Enter is another key and does not.
    static bool isSubmitKey(int key);
    // A key press that reached the message field: true when it was Return, which submitted
    // (or was refused) and must go no further.
    Q_INVOKABLE bool handleKeyPress(int key);

    // Sends the message field's text, or refuses: an empty field (toast), no API key (the key
    // dialog), a request already out in any conversation (toast). True when it was sent.
    Q_INVOKABLE bool submitMessage();
    // Appends the message and a reply placeholder as one change, then replaces the placeholder
    // with the reply.
    QCoro::Task<> sendMessage(Message message);

    // Stops writing to the store; the conversation's messages are left as they are.
    void dispose();

signals:
    void messageTextChanged();
    void modelTextChanged();
    // The view jumps to the list's end now and once more after the next frame.
    void scrollToEndRequested();

private:
    state::ObservableListModel* messagesModel() const { return &controller_->messages; }
    void saveConversation();

    std::shared_ptr<MacOSConversationPageController> controller_;
    std::shared_ptr<CommonHomePageController> homePageController_;
    QString messageText_;
    QString modelText_;
    state::Subscription subscription_;
    bool disposed_ = false;
};

}  // namespace velmora::app
