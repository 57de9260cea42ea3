#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace velmora::state {

// One named page: the QML file that builds a fresh screen, and the properties it is built with.
struct Route {
    QString name;
    QUrl page;
    QVariantMap properties;
};

// The named-route navigator. It keeps the route stack with each entry's argument and text
// parameters; the root's stack view performs the transitions it asks for.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY currentChanged)
    Q_PROPERTY(QVariant arguments READ arguments NOTIFY currentChanged)
    Q_PROPERTY(QVariantMap parameters READ parametersMap NOTIFY currentChanged)
    Q_PROPERTY(int depth READ depth NOTIFY currentChanged)
public:
    struct Entry {
        Route route;
        QVariant argument;
        QHash<QString, QString> parameters;
    };

    explicit Navigator(QObject* parent = nullptr);

    // The process's navigator (the global navigator key).
    static Navigator& global();

    void setRoutes(QList<Route> routes);
    const QList<Route>& routes() const { return routes_; }
    std::optional<Route> route(const QString& name) const;

    // Makes `name` the only entry (the initial route). False for an unknown name.
    Q_INVOKABLE bool start(const QString& name);
    // Pushes a named route with a route argument and text parameters. False for an unknown name.
    bool pushNamed(const QString& name, const QVariant& argument = {}, const QHash<QString, QString>& parameters = {});
    Q_INVOKABLE bool push(const QString& name, const QVariant& argument = {}, const QVariantMap& parameters = {});
    // Pops the top entry; the bottom one stays. False when there is nothing to pop.
    Q_INVOKABLE bool pop();

    QString currentRoute() const;
    QVariant arguments() const;
    QHash<QString, QString> parameters() const;
    QVariantMap parametersMap() const;
    int depth() const { return int(stack_.size()); }
    const QList<Entry>& stack() const { return stack_; }

signals:
    void startRequested(const QUrl& page, const QVariantMap& properties);
    void pushRequested(const QUrl& page, const QVariantMap& properties);
    void popRequested();
    void currentChanged();

private:
    QList<Route> routes_;
    QList<Entry> stack_;
};

}  // namespace velmora::state
