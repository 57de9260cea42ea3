#pragma once

#include "conversation_page_state.h"

#include <subscription.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

// The state of one conversation's desktop page: the model field, Return in the message field,
// and the subscription that writes the conversation to the history store after every change of
// its messages. It lives while its conversation is in the list; its view may come and go.
class MacOSConversationPageState : public ConversationPageState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home page makes one state per conversation")
    Q_PROPERTY(QString modelText READ modelText WRITE setModelText NOTIFY modelTextChanged)
    // The service's model ids: all of them when the field has just taken the focus, then those
    // matching what is typed.
    Q_PROPERTY(QStringList modelSuggestions READ modelSuggestions NOTIFY modelSuggestionsChanged)
    // The view of the page shown once the history is listed is made over several frames, so the
    // window keeps drawing meanwhile; a page the user opens is made at once, without a blank frame.
    Q_PROPERTY(bool madeInBackground READ madeInBackground CONSTANT)
public:
    // Fills the model field from the home controller's modelName.
    MacOSConversationPageState(std::shared_ptr<MacOSConversationPageController> controller,
                               std::shared_ptr<CommonHomePageController> home, bool madeInBackground = false,
                               QObject* parent = nullptr);
    ~MacOSConversationPageState() override;

    QString modelText() const { return modelText_; }
    // Every change sets the model name for all later requests and saves it, the empty text too.
    void setModelText(const QString& text);
    QStringList modelSuggestions() const;
    // The model field took the focus: the list is fetched unless the session has it.
    Q_INVOKABLE void wantModelSuggestions();

    // Return sends whatever modifiers are held; the keypad's Enter is another key and does not.
    static bool isSubmitKey(int key);
    // A key press that reached the message field: true when it was Return, which submitted
    // (or was refused) and must go no further.
    Q_INVOKABLE bool handleKeyPress(int key);

    // Stops writing to the store; the conversation's messages are left as they are.
    void dispose();

    bool madeInBackground() const { return madeInBackground_; }

signals:
    void modelTextChanged();
    void modelSuggestionsChanged();

private:
    void saveConversation();

    QString modelText_;
    bool filterSuggestions_ = false;
    const bool madeInBackground_;
    state::Subscription subscription_;
};

}  // namespace velmora::app
