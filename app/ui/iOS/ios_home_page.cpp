/*
 * Backs the phone home page. Start or attach takes the registered home controller once and builds
 * two models over its phone conversation list: one that labels rows by position, and a search
 * model over those rows. It then wires list and conversation changes to relabelling, storing and
 * the hasConversations flag. Row numbers from the view are shown (search) rows, and they are
 * mapped to list rows through the search model before the list is read. Most actions do nothing
 * until a controller is attached.
 */
#include "ios_home_page.h"

#include "app_shell.h"
#include "route.h"
#include "screen_texts.h"

#include <navigator.h>
#include <registry.h>

#include <QJSEngine>
#include <QSet>

namespace velmora::app {

using namespace Qt::StringLiterals;

IOSHomePageState::IOSHomePageState(QObject* parent) : QObject(parent) {}

IOSHomePageState::~IOSHomePageState() = default;

void IOSHomePageState::start(QObject* context)
{
    // A second start is ignored once a controller is attached.
    if (home_)
        return;
    AppShell::instance().startHomeController(context);
    attach(state::Registry::instance().find<CommonHomePageController>());
}

void IOSHomePageState::attach(std::shared_ptr<CommonHomePageController> home)
{
    // Only the first non-null controller is taken; null and any later call are ignored.
    if (home_ || !home)
        return;
    home_ = std::move(home);
    // The QML engine must not delete the controller, which the shared pointer owns.
    QJSEngine::setObjectOwnership(home_.get(), QJSEngine::CppOwnership);
    rows_ = new PositionLabelModel(home_->iOSConversationList, "title", [this](int row) { return rowTitle(row); }, this);
    search_ = ConversationSearchModel::over(home_->iOSConversationList, rows_, this);
    connect(&home_->iOSConversationList, &state::ObservableListModel::changed, this,
            &IOSHomePageState::conversationsChanged);
    connect(&ConversationChanges::instance(), &ConversationChanges::messagesChanged, this,
            &IOSHomePageState::autosave);
    connect(&ConversationChanges::instance(), &ConversationChanges::detailsChanged, this,
            [this](const ConversationPageController* conversation) {
                // A details change, such as a rename, relabels only that conversation's row, found
                // by pointer; a conversation outside the list relabels nothing.
                for (qsizetype row = 0; row < home_->iOSConversationList.size(); ++row) {
                    if (home_->iOSConversationList.at(row).get() == conversation)
                        rows_->relabel(int(row), int(row));
                }
            });
    // Called once by hand so that hadConversations_ and the signal match the list already loaded.
    conversationsChanged();
    emit started();
}

bool IOSHomePageState::hasConversations() const
{
    return home_ && !home_->iOSConversationList.isEmpty();
}

QString IOSHomePageState::rowTitle(int row) const
{
    if (home_ && row >= 0 && row < home_->iOSConversationList.size()) {
        if (const QString& name = home_->iOSConversationList.at(row)->name(); !name.isEmpty())
            return name;
    }
    // An unnamed or out-of-range row gets its 1-based position: row 2 becomes the phone
    // conversation text followed by " 3".
    return ScreenTexts::instance().phoneConversation() + u" "_s + QString::number(row + 1);
}

void IOSHomePageState::openConversation(int row)
{
    if (!home_)
        return;
    // A negative result means the shown row maps to no conversation.
    const int listRow = search_->sourceRow(row);
    if (listRow < 0)
        return;
    const auto& conversation = home_->iOSConversationList.at(listRow);
    QHash<QString, QString> parameters{{u"title"_s, rowTitle(listRow)}};
    // Only a search result has a matching message; its index travels as text, and the conversation
    // page parses it back with toInt.
    if (const int message = search_->matchingMessage(listRow); message >= 0)
        parameters.insert(u"revealRow"_s, QString::number(message));
    state::Navigator::global().pushNamed(QString::fromLatin1(routes::iosConversation),
                                         QVariant::fromValue<QObject*>(conversation.get()), parameters);
    home_->currentIndex.set(listRow);
}

void IOSHomePageState::openSettings()
{
    state::Navigator::global().pushNamed(QString::fromLatin1(routes::iosSettings));
}

void IOSHomePageState::createConversation()
{
    if (!home_)
        return;
    // A new conversation matches no search; it is shown in the whole list (cleared first, so
    // adding it starts no search).
    search_->clear();
    // addConversation gives the new list row, or a negative value when nothing was added; rowOf
    // turns it back into a shown row, which openConversation expects.
    if (const int listRow = home_->addConversation(); listRow >= 0)
        openConversation(search_->rowOf(listRow));
}

void IOSHomePageState::deleteConversation(int row)
{
    if (!home_)
        return;
    const int listRow = search_->sourceRow(row);
    if (listRow < 0)
        return;
    // removeCurrentConversation acts on the selection, so the row is selected first.
    home_->currentIndex.set(listRow);
    home_->removeCurrentConversation();
}

void IOSHomePageState::showKeyDialog()
{
    if (home_)
        home_->showCheckKeyDialog();
}

void IOSHomePageState::autosave(const ConversationPageController* conversation)
{
    // The set is rebuilt lazily: conversationsChanged empties it, and the first message change
    // after that refills it from the list.
    if (listed_.isEmpty()) {
        listed_.reserve(home_->iOSConversationList.size());
        for (const auto& listed : home_->iOSConversationList)
            listed_.insert(listed.get());
    }
    // Only the listed conversations are kept; one made elsewhere has no place in the list.
    if (listed_.contains(conversation))
        home_->storeConversation(*conversation);
}

void IOSHomePageState::conversationsChanged()
{
    listed_.clear();
    if (hasConversations() != hadConversations_) {
        hadConversations_ = hasConversations();
        emit hasConversationsChanged();
    }
}

}  // namespace velmora::app
