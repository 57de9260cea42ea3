#pragma once

#include "common_home_page_controller.h"
#include "conversation_page_controller.h"
#include "message.h"

#include <observable_list.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

// What both conversation pages do with the message field: the refusals of a send, and the
// exchange that puts a placeholder in the conversation and replaces it with the reply. The page
// is given its conversation and the home controller when it is made.
class ConversationPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("each layout's page makes its own state")
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    Q_PROPERTY(velmora::state::ObservableListModel* messages READ messagesModel CONSTANT)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    // A request is out (in any conversation), and the streamed reply so far.
    Q_PROPERTY(bool requesting READ requesting NOTIFY requestingChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyTextChanged)
    Q_PROPERTY(QString replyReasoning READ replyReasoning NOTIFY replyReasoningChanged)
    // The message a search result opened at, to be scrolled to and marked; -1 when none.
    Q_PROPERTY(int revealRow READ revealRow NOTIFY revealRequested)
    // Sent ahead of the conversation in every request; empty when none.
    Q_PROPERTY(QString instructions READ instructions NOTIFY instructionsChanged)
    // The user message the field edits, or -1: then a submit asks again from that message.
    Q_PROPERTY(int editingRow READ editingRow NOTIFY editingRowChanged)
public:
    ~ConversationPageState() override;

    QString uuid() const { return conversation_->uuid(); }
    const std::shared_ptr<ConversationPageController>& conversation() const { return conversation_; }
    const std::shared_ptr<CommonHomePageController>& home() const { return home_; }

    QString messageText() const { return messageText_; }
    int revealRow() const { return revealRow_; }
    // Asks the view to scroll to the message at `row` and mark it for a moment.
    void reveal(int row);
    void setMessageText(const QString& text);
    bool requesting() const { return home_ && home_->isRequesting.value(); }
    QString replyText() const { return home_ ? home_->replyText.value() : QString(); }
    QString replyReasoning() const { return home_ ? home_->replyReasoning.value() : QString(); }

    // Sends the field's text, or refuses: an empty field (toast), no API key (the key dialog), a
    // request already out in any conversation (toast). On a refusal the field keeps its text.
    // True when it was sent.
    Q_INVOKABLE bool submitMessage();
    // Appends the message and a reply placeholder as one change, then replaces the placeholder
    // with the reply, or removes it when there is none (stopped before any text came). The
    // conversation outlives the page: a late reply still lands in it.
    QCoro::Task<> sendMessage(Message message);
    // Escape and the waiting cell's stop button: ends the request out at once.
    Q_INVOKABLE void stopReply();
    QString instructions() const { return conversation_->instructions(); }
    // Blank instructions are none. Stored with the conversation when the home controller keeps it.
    Q_INVOKABLE void setInstructions(const QString& instructions);

    // A message's own actions. Each changes the conversation once (so it is stored once); none
    // touches a conversation while its reply is awaited.
    // Removes the message at `row`; a placeholder is not a message and stays.
    Q_INVOKABLE bool deleteMessage(int row);
    // Whether the replies after the last user message can be asked for again.
    Q_INVOKABLE bool canRegenerate() const;
    // Replaces the replies after the last user message by a new one, with the same refusals as
    // a send.
    Q_INVOKABLE bool regenerate();
    // The messages after `row`, which editing it drops.
    Q_INVOKABLE int laterMessages(int row) const;
    // What the user confirms before those go: how many, in the running language.
    Q_INVOKABLE QString editConfirmation(int row) const;
    // The user message at `row` takes `text`, the messages after it are dropped, and the
    // conversation is sent again once. Refused like a send (the text stays with the caller).
    Q_INVOKABLE bool editAndAskAgain(int row, const QString& text);
    // The row of the last user message, or -1: the keyboard edits that one.
    Q_INVOKABLE int lastUserRow() const;

    // Editing in the message field: it takes the message's text, and the next submit asks the
    // user to confirm (editConfirmationNeeded) when messages would go, then edits and asks again.
    int editingRow() const { return editingRow_; }
    Q_INVOKABLE bool startEditing(int row);
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE bool confirmEdit();

    // The actions a message offers, as {action, label}, and running one: what the phone's sheet
    // and the desktop's buttons show.
    enum MessageAction { EditAction, RegenerateAction, DeleteAction };
    Q_ENUM(MessageAction)
    Q_INVOKABLE QVariantList messageActions(int row) const;
    Q_INVOKABLE bool runMessageAction(int row, int action);

signals:
    void messageTextChanged();
    void instructionsChanged();
    void requestingChanged();
    void replyTextChanged();
    void replyReasoningChanged();
    // The user's message and the placeholder are in the list.
    void sent();
    // The reply replaced the placeholder while the page was still there; `announcement` is what a
    // screen reader is told of it.
    void replied(const QString& announcement);
    void revealRequested();
    void editingRowChanged();
    // The edited message has messages after it: the user confirms that they go.
    void editConfirmationNeeded(const QString& message);

protected:
    ConversationPageState(std::shared_ptr<ConversationPageController> conversation,
                          std::shared_ptr<CommonHomePageController> home, QObject* parent);

    // Once false, a late reply still lands in the conversation but the page hears nothing of it.
    bool attached_ = true;

private:
    state::ObservableListModel* messagesModel() const { return &conversation_->messages; }
    // The refusals every request shares: no key (the dialog), no usable history, a request out
    // (toast).
    bool mayAsk() const;
    // Waits for the reply to the placeholder the caller put in, and puts the reply in its place.
    // The conversation's first reply may name it.
    static QCoro::Task<> replyInto(std::shared_ptr<ConversationPageController> conversation,
                                   QPointer<ConversationPageState> self, bool firstReply = false);
    bool waiting() const;
    void setEditingRow(int row);

    std::shared_ptr<ConversationPageController> conversation_;
    std::shared_ptr<CommonHomePageController> home_;
    QString messageText_;
    int revealRow_ = -1;
    int editingRow_ = -1;
};

}  // namespace velmora::app
