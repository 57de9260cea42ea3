#include "ios_conversation_page.h"

#include "debug_print.h"

#include <navigator.h>
#include <registry.h>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> routeParameter(const state::Navigator& navigator, const QString& name)
{
    const auto parameters = navigator.parameters();
    const auto found = parameters.constFind(name);
    return found == parameters.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

QString routePageTitle(const state::Navigator& navigator)
{
    const auto& stack = navigator.stack();
    const QVariant title = stack.isEmpty() ? QVariant() : stack.last().route.properties.value(u"title"_s);
    return title.isValid() ? title.toString() : u"Velmora"_s;
}

// The conversation the route names, shared with whoever owns it (the home controller's list,
// usually), so that it outlives a request the page sends even when its owner lets it go; or a
// fresh one of the page's own.
std::shared_ptr<ConversationPageController> conversationFor(const QVariant& argument)
{
    auto* given = qobject_cast<IOSConversationPageController*>(argument.value<QObject*>());
    if (given) {
        debugPrint(u"is IOSConversationPageController"_s);
        if (std::shared_ptr<ConversationPageController> shared = given->weak_from_this().lock())
            return shared;
        // One not made shared: its maker keeps it alive, and the page only borrows it.
        return std::shared_ptr<ConversationPageController>(std::shared_ptr<void>(), given);
    }
    return std::make_shared<IOSConversationPageController>(newConversationUuid());
}

}  // namespace

IOSConversationPageState::IOSConversationPageState(QObject* parent)
    : IOSConversationPageState(state::Navigator::global().arguments(),
                               routeParameter(state::Navigator::global(), u"title"_s),
                               routePageTitle(state::Navigator::global()),
                               state::Registry::instance().find<CommonHomePageController>(), parent)
{
    bool isRow = false;
    const int revealRow = routeParameter(state::Navigator::global(), u"revealRow"_s).value_or(QString()).toInt(&isRow);
    if (isRow)
        reveal(revealRow);
}

IOSConversationPageState::IOSConversationPageState(const QVariant& routeArgument,
                                                   const std::optional<QString>& routeTitle, const QString& pageTitle,
                                                   std::shared_ptr<CommonHomePageController> home, QObject* parent)
    : ConversationPageState(conversationFor(routeArgument), home, parent),
      naviTitle_(routeTitle.value_or(pageTitle))
{
    connect(conversation().get(), &ConversationPageController::detailsChanged, this,
            &IOSConversationPageState::naviTitleChanged);
}

QString IOSConversationPageState::naviTitle() const
{
    const QString& name = conversation()->name();
    return name.isEmpty() ? naviTitle_ : name;
}

IOSConversationPageState::~IOSConversationPageState()
{
    debugPrint(u"IOSConversationPage === dispose"_s);
}

}  // namespace velmora::app
