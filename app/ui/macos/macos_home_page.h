#pragma once

#include "common_home_page_controller.h"
#include "conversation_search_model.h"
#include "macos_conversation_page.h"
#include "position_label_model.h"

#include <observable_list.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmora::app {

// A space, then every code point of the text followed by a zero-width space, so a one-line
// label can break (and be cut) after any character. The empty text stays empty.
QString breakWord(const QString& text);

// The sidebar label of the conversation at `index`: its name through breakWord when it has one;
// otherwise "<conversation> <index + 1> " and, once it has messages, its first message's content
// in parentheses through breakWord.
QString sidebarLabel(const QString& conversationText, int index, const QList<Message>& messages,
                     const QString& name = {});

// The desktop conversation list as the sidebar shows it: one row per conversation with the role
// "label", kept current when conversations come and go and when their messages change.
class SidebarLabelModel : public PositionLabelModel {
    Q_OBJECT
public:
    explicit SidebarLabelModel(ConversationList<MacOSConversationPageController>& conversations, QObject* parent = nullptr);

private:
    void relabelConversation(const ConversationPageController* conversation);

    ConversationList<MacOSConversationPageController>& conversations_;
    // Each conversation's row, built on the first message change after the list changed.
    QHash<const ConversationPageController*, int> rows_;
};

// The desktop home page's state: it starts the home controller, keeps the sidebar's labels, and
// holds one page state per conversation that has been shown, for as long as that conversation
// exists.
class MacOSHomePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController NOTIFY started)
    // The sidebar's rows: every conversation, or those matching the search.
    Q_PROPERTY(QAbstractItemModel* sidebarItems READ sidebarItems NOTIFY started)
    Q_PROPERTY(velmora::app::ConversationSearchModel* search READ search NOTIFY started)
    // The selected conversation's row in the sidebar; -1 while the search hides it.
    Q_PROPERTY(int sidebarRow READ sidebarRow NOTIFY sidebarRowChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE selectConversation NOTIFY currentIndexChanged)
    Q_PROPERTY(bool hasConversations READ hasConversations NOTIFY hasConversationsChanged)
    Q_PROPERTY(velmora::state::ObservableListModel* openPages READ openPages CONSTANT)
    Q_PROPERTY(velmora::app::MacOSConversationPageState* currentPage READ currentPage NOTIFY currentPageChanged)
public:
    explicit MacOSHomePageState(QObject* parent = nullptr);
    ~MacOSHomePageState() override;

    // The page's start, in order: create and register the home controller (which loads the
    // stored conversations), then ask for the API key (the dialog opens when none is stored)
    // and the model name without waiting.
    Q_INVOKABLE void start(QObject* context);
    // Follows a home controller that is already registered (tests).
    void attach(std::shared_ptr<CommonHomePageController> home);

    CommonHomePageController* homeController() const { return home_.get(); }
    QAbstractItemModel* sidebarItems() const { return search_; }
    ConversationSearchModel* search() const { return search_; }
    int sidebarRow() const;
    int currentIndex() const;
    bool hasConversations() const;
    state::ObservableListModel* openPages() { return &openPages_; }
    MacOSConversationPageState* currentPage() const { return currentPage_; }
    // The page state of a conversation that has been shown, or null.
    MacOSConversationPageState* pageFor(const QString& uuid) const;

    Q_INVOKABLE void selectConversation(int index);
    // Selects the conversation of a sidebar row; a search result also opens at its first match.
    Q_INVOKABLE void chooseSidebarRow(int row);
    // Chooses the sidebar row after (`by` 1) or before (-1) the selected one, round the ends; the
    // first or the last row while the search hides the selected one.
    Q_INVOKABLE void chooseNeighbourRow(int by);
    // Appends a conversation and selects it.
    Q_INVOKABLE void createConversation();
    // Removes the selected conversation at once, without asking.
    Q_INVOKABLE void deleteCurrentConversation();
    Q_INVOKABLE void showKeyDialog();

signals:
    void started();
    void currentIndexChanged();
    void hasConversationsChanged();
    void currentPageChanged();
    void sidebarRowChanged();

private:
    void conversationsChanged();
    enum class PageMaking { AtOnce, InBackground };
    void updateCurrentPage(PageMaking making = PageMaking::AtOnce);
    void searchActiveChanged();

    std::shared_ptr<CommonHomePageController> home_;
    SidebarLabelModel* sidebarItems_ = nullptr;
    ConversationSearchModel* search_ = nullptr;
    // The selection when the search began, back when it ends unless a result was chosen.
    QString selectedBeforeSearch_;
    bool resultChosen_ = false;
    state::ObservableList<MacOSConversationPageState*> openPages_;
    QPointer<MacOSConversationPageState> currentPage_;
    bool hadConversations_ = false;
    // The whole list was replaced since the last change was handled.
    bool listReplaced_ = false;
};

}  // namespace velmora::app
