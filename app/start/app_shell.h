#pragma once

#include "common_home_page_controller.h"

#include <controller.h>
#include <navigator.h>
#include <observable_list.h>

#include <QObject>
#include <QUrl>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velmora::app {

// What the roots and the screens reach from QML: the navigator, the pages of the route table,
// the layout, and the home controller's start.
class AppShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(velmora::state::Navigator* navigator READ navigator CONSTANT)
    Q_PROPERTY(bool desktop READ isDesktop CONSTANT)
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController NOTIFY homeControllerChanged)
public:
    static AppShell& instance();
    static AppShell* create(QQmlEngine*, QJSEngine*);

    state::Navigator* navigator() const;
    bool isDesktop() const;
    CommonHomePageController* homeController() const;

    // The page a route builds; empty for an unknown route. The entry routine has checked that
    // every route's page is in the module.
    Q_INVOKABLE QUrl pageUrl(const QString& routeName) const;
    Q_INVOKABLE bool pageExists(const QUrl& page) const;

    // The home page's start: creates the home controller over `context`, registers it (which
    // loads the stored conversations), then asks for the key (the dialog opens when none is
    // stored) and for the model name.
    Q_INVOKABLE velmora::app::CommonHomePageController* startHomeController(QObject* context);

signals:
    void homeControllerChanged();

private:
    AppShell() = default;
};

// The state kit's types as QML sees them (they live in a library of their own).
struct NavigatorForeign {
    Q_GADGET
    QML_FOREIGN(velmora::state::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("the navigator is AppShell.navigator")
};

struct ObservableListModelForeign {
    Q_GADGET
    QML_FOREIGN(velmora::state::ObservableListModel)
    QML_NAMED_ELEMENT(ObservableListModel)
    QML_UNCREATABLE("lists belong to their controllers")
};

struct ControllerForeign {
    Q_GADGET
    QML_FOREIGN(velmora::state::Controller)
    QML_NAMED_ELEMENT(Controller)
    QML_UNCREATABLE("controllers are made in C++")
};

}  // namespace velmora::app
