#pragma once

#include "common_home_page_controller.h"
#include "conversation_search_model.h"
#include "position_label_model.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

// The phone home page's state: it starts the home controller, titles the rows by position,
// opens, creates and deletes conversations, and keeps every listed conversation stored after
// each change of its messages (the phone pages come and go; the conversations stay).
class IOSHomePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController NOTIFY started)
    // Every conversation, or those matching the search.
    Q_PROPERTY(QAbstractItemModel* rows READ rows NOTIFY started)
    Q_PROPERTY(velmora::app::ConversationSearchModel* search READ search NOTIFY started)
    Q_PROPERTY(bool hasConversations READ hasConversations NOTIFY hasConversationsChanged)
public:
    explicit IOSHomePageState(QObject* parent = nullptr);
    ~IOSHomePageState() override;

    // The page's start: create and register the home controller (which loads the stored
    // conversations), then ask for the API key (the dialog opens when none is stored) and the
    // model name without waiting.
    Q_INVOKABLE void start(QObject* context);
    // Follows a home controller that is already registered (tests).
    void attach(std::shared_ptr<CommonHomePageController> home);

    CommonHomePageController* homeController() const { return home_.get(); }
    QAbstractItemModel* rows() const { return search_; }
    ConversationSearchModel* search() const { return search_; }
    bool hasConversations() const;

    // "<conversation> <row + 1>": the row's position and nothing else.
    Q_INVOKABLE QString rowTitle(int row) const;
    // Pushes "/ios_conversation" with the shown row's conversation as the argument, its title as
    // the "title" parameter and, for a search result, its first matching message as "revealRow";
    // then selects it.
    Q_INVOKABLE void openConversation(int row);
    // Appends a conversation and opens it.
    Q_INVOKABLE void createConversation();
    // The shown row's swipe action, once its removal animation has run.
    Q_INVOKABLE void deleteConversation(int row);
    Q_INVOKABLE void showKeyDialog();
    Q_INVOKABLE void openSettings();

signals:
    void started();
    void hasConversationsChanged();

private:
    void conversationsChanged();
    // Writes a listed conversation after each change of its messages.
    void autosave(const ConversationPageController* conversation);

    std::shared_ptr<CommonHomePageController> home_;
    PositionLabelModel* rows_ = nullptr;
    ConversationSearchModel* search_ = nullptr;
    // The listed conversations, built on the first message change after the list changed.
    QSet<const ConversationPageController*> listed_;
    bool hadConversations_ = false;
};

}  // namespace velmora::app
