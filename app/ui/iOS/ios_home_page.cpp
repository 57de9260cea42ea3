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
    if (!home_ || row < 0 || row >= home_->iOSConversationList.size())
        return;
    const auto& conversation = home_->iOSConversationList.at(row);
    state::Navigator::global().pushNamed(QString::fromLatin1(routes::iosConversation),
                                         QVariant::fromValue<QObject*>(conversation.get()),
                                         {{u"title"_s, rowTitle(row)}});
    home_->currentIndex.set(row);
}

void IOSHomePageState::openSettings()
{
    state::Navigator::global().pushNamed(QString::fromLatin1(routes::iosSettings));
}

void IOSHomePageState::createConversation()
{
    if (home_)
        openConversation(home_->addConversation());
}

void IOSHomePageState::deleteConversation(int row)
{
    if (!home_)
        return;
    home_->currentIndex.set(row);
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
