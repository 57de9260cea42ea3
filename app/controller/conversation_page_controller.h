#pragma once

#include "conversation_details.h"
#include "message_list.h"

#include <controller.h>

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

class ConversationPageController;

// Every conversation's message changes, in one place: a view that follows thousands of
// conversations listens here once instead of connecting to each of them.
class ConversationChanges : public QObject {
    Q_OBJECT
public:
    static ConversationChanges& instance();

signals:
    // Emitted by the conversation itself, so the pointer is alive while listeners run.
    void messagesChanged(const velmora::app::ConversationPageController* conversation);
    // Its name or instructions changed.
    void detailsChanged(const velmora::app::ConversationPageController* conversation);

private:
    ConversationChanges() = default;
};

// A conversation's messages, which tell ConversationChanges of their changes themselves.
class ConversationMessages : public MessageList {
public:
    ConversationMessages(const ConversationPageController* owner, QList<Message> initial)
        : MessageList(std::move(initial)), owner_(owner)
    {
    }

private:
    void afterChange() override;

    const ConversationPageController* const owner_;
};

// One conversation: its identifier (also its key in the history store) and its messages. Made
// shared: whoever holds one (a page with a request out, say) can keep it alive.
class ConversationPageController : public state::Controller,
                                   public std::enable_shared_from_this<ConversationPageController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("conversations are made by the home controller")
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    Q_PROPERTY(velmora::state::ObservableListModel* messages READ messagesModel CONSTANT)
    // Empty when the user gave it none.
    Q_PROPERTY(QString name READ name NOTIFY detailsChanged)
    Q_PROPERTY(QString instructions READ instructions NOTIFY detailsChanged)
public:
    const QString& uuid() const { return uuid_; }
    const ConversationDetails& details() const { return details_; }
    const QString& name() const { return details_.name; }
    const QString& instructions() const { return details_.instructions; }
    // Keeps them in memory only; the home controller stores them.
    void setDetails(ConversationDetails details);

    // Oldest first.
    ConversationMessages messages;

    // The conversation in its stored form: message maps with their status.
    ValueList toStoredList() const;

signals:
    void detailsChanged();

protected:
    explicit ConversationPageController(QString uuid, QList<Message> messages = {}, QObject* parent = nullptr);

private:
    state::ObservableListModel* messagesModel() { return &messages; }

    const QString uuid_;
    ConversationDetails details_;
};

class MacOSConversationPageController : public ConversationPageController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("conversations are made by the home controller")
public:
    explicit MacOSConversationPageController(QString uuid, QList<Message> messages = {}, QObject* parent = nullptr)
        : ConversationPageController(std::move(uuid), std::move(messages), parent)
    {
    }
};

class IOSConversationPageController : public ConversationPageController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("conversations are made by the home controller")
public:
    explicit IOSConversationPageController(QString uuid, QList<Message> messages = {}, QObject* parent = nullptr)
        : ConversationPageController(std::move(uuid), std::move(messages), parent)
    {
    }

    void onClose() override;
};

// A fresh version-4 UUID in its 36-character lower-case form.
QString newConversationUuid();

}  // namespace velmora::app
