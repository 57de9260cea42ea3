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
    if (home_)
        return;
    AppShell::instance().startHomeController(context);
    attach(state::Registry::instance().find<CommonHomePageController>());
}

void IOSHomePageState::attach(std::shared_ptr<CommonHomePageController> home)
{
    if (home_ || !home)
        return;
    home_ = std::move(home);
    QJSEngine::setObjectOwnership(home_.get(), QJSEngine::CppOwnership);
    rows_ = new PositionLabelModel(home_->iOSConversationList, "title", [this](int row) { return rowTitle(row); }, this);
    search_ = ConversationSearchModel::over(home_->iOSConversationList, rows_, this);
    connect(&home_->iOSConversationList, &state::ObservableListModel::changed, this,
            &IOSHomePageState::conversationsChanged);
    conversationsChanged();
    emit started();
}

bool IOSHomePageState::hasConversations() const
{
    return home_ && !home_->iOSConversationList.isEmpty();
}

QString IOSHomePageState::rowTitle(int row) const
{
    return ScreenTexts::instance().phoneConversation() + u" "_s + QString::number(row + 1);
}

void IOSHomePageState::openConversation(int row)
{
    if (!home_)
        return;
    const int listRow = search_->sourceRow(row);
    if (listRow < 0)
        return;
    const auto& conversation = home_->iOSConversationList.at(listRow);
    QHash<QString, QString> parameters{{u"title"_s, rowTitle(listRow)}};
    if (const int message = search_->matchingMessage(listRow); message >= 0)
        parameters.insert(u"revealRow"_s, QString::number(message));
    state::Navigator::global().pushNamed(QString::fromLatin1(routes::iosConversation),
                                         QVariant::fromValue<QObject*>(conversation.get()), parameters);
    home_->currentIndex.set(listRow);
}

void IOSHomePageState::createConversation()
{
    if (!home_)
        return;
    // The new conversation matches no search: its row shows once the search is cleared.
    if (const int listRow = home_->addConversation(); listRow >= 0) {
        search_->clear();
        openConversation(search_->rowOf(listRow));
    }
}

void IOSHomePageState::deleteConversation(int row)
{
    if (!home_ || search_->sourceRow(row) < 0)
        return;
    home_->currentIndex.set(search_->sourceRow(row));
    home_->removeCurrentConversation();
}

void IOSHomePageState::showKeyDialog()
{
    if (home_)
        home_->showCheckKeyDialog();
}

void IOSHomePageState::conversationsChanged()
{
    QSet<const ConversationPageController*> listed;
    for (const auto& conversation : home_->iOSConversationList) {
        listed.insert(conversation.get());
        // A subscription whose conversation is gone has ended, even if a new one sits at its address.
        if (const auto found = autosaves_.find(conversation.get()); found != autosaves_.end() && found->second.isActive())
            continue;
        const std::weak_ptr<IOSConversationPageController> watched = conversation;
        autosaves_.insert_or_assign(conversation.get(), conversation->messages.listen(this, [this, watched] {
            if (const auto alive = watched.lock())
                home_->storeConversation(*alive);
        }));
    }
    std::erase_if(autosaves_, [&listed](const auto& autosave) { return !listed.contains(autosave.first); });
    if (hasConversations() != hadConversations_) {
        hadConversations_ = hasConversations();
        emit hasConversationsChanged();
    }
}

}  // namespace velmora::app
