/*
 * Keeps the routes as a list searched by name, and a stack of entries that each hold a route with
 * its argument and text parameters. start, push and pop change the stack and then ask for the page
 * transition through signals. The current properties always read the top entry and are empty while
 * the stack is empty.
 */
#include "navigator.h"

namespace velmora::state {

namespace {

QVariantMap pageProperties(const Route& route)
{
    return route.properties;
}

}  // namespace

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator& Navigator::global()
{
    // Built on the first call and shared for the rest of the process.
    static Navigator navigator;
    return navigator;
}

void Navigator::setRoutes(QList<Route> routes)
{
    routes_ = std::move(routes);
}

std::optional<Route> Navigator::route(const QString& name) const
{
    // Linear scan; when two routes share a name, the first one wins.
    for (const Route& route : routes_) {
        if (route.name == name)
            return route;
    }
    return std::nullopt;
}

bool Navigator::start(const QString& name)
{
    const auto found = route(name);
    if (!found)
        return false;
    // Drops every earlier entry; the root entry has no argument or parameters.
    stack_ = {Entry{*found, {}, {}}};
    emit startRequested(found->page, pageProperties(*found));
    emit currentChanged();
    return true;
}

bool Navigator::pushNamed(const QString& name, const QVariant& argument, const QHash<QString, QString>& parameters)
{
    const auto found = route(name);
    if (!found)
        return false;
    stack_.append(Entry{*found, argument, parameters});
    // The page reads its argument and parameters while it is built, so the entry comes first.
    emit currentChanged();
    emit pushRequested(found->page, pageProperties(*found));
    return true;
}

bool Navigator::push(const QString& name, const QVariant& argument, const QVariantMap& parameters)
{
    QHash<QString, QString> texts;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        texts.insert(it.key(), it.value().toString());
    return pushNamed(name, argument, texts);
}

bool Navigator::pop()
{
    // The bottom entry is never popped, so pop never takes the depth below one.
    if (stack_.size() <= 1)
        return false;
    stack_.removeLast();
    emit popRequested();
    emit currentChanged();
    return true;
}

QString Navigator::currentRoute() const
{
    return stack_.isEmpty() ? QString() : stack_.last().route.name;
}

QVariant Navigator::arguments() const
{
    return stack_.isEmpty() ? QVariant() : stack_.last().argument;
}

QHash<QString, QString> Navigator::parameters() const
{
    return stack_.isEmpty() ? QHash<QString, QString>() : stack_.last().parameters;
}

QVariantMap Navigator::parametersMap() const
{
    QVariantMap map;
    const auto texts = parameters();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

}  // namespace velmora::state
