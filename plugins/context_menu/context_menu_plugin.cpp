/*
 * Shows a context menu for the "showContextMenu" call and answers with the chosen id or null.
 * handleMethodCall checks the items and builds a Menu from the embedded QML, using the App's
 * engine or one of its own. It places the menu under the window's first non-overlay item and hands
 * the call's result to a MenuSession, which answers and deletes the menu once it closes. Only the
 * newest menu is tracked in menu_; asking for another closes the earlier one, whose session then
 * answers null.
 */
#include "context_menu_plugin.h"

#include "plugin_arguments.h"

#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <optional>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

// Each entry becomes one MenuItem through the Instantiator, inserted and removed at the entry's
// index; triggering an item emits chosen with that entry's id.
const char* const kMenuQml = R"(
import QtQuick
import QtQuick.Controls

Menu {
    id: menu
    objectName: "contextMenu"
    property var entries: []
    signal chosen(int itemId)

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property var modelData
            objectName: "contextMenuItem" + modelData.id
            text: modelData.label
            onTriggered: menu.chosen(modelData.id)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
)";

}  // namespace

// Answers one showContextMenu call: with the chosen id, or with null once the menu has closed
// without a choice. Owns the menu and goes with it.
class MenuSession : public QObject {
    Q_OBJECT
public:
    // Parented to the menu, so deleting the menu deletes the session too; the signals are
    // connected by name because the menu's type exists only in QML.
    MenuSession(QObject* menu, MethodResult result)
        : QObject(menu)
        , result_(std::move(result))
    {
        connect(menu, SIGNAL(chosen(int)), this, SLOT(onChosen(int)));
        connect(menu, SIGNAL(closed()), this, SLOT(onClosed()));
    }

private slots:
    // The first answer wins: exchange empties result_, so a second chosen or the later close finds
    // nothing left to answer.
    void onChosen(int itemId)
    {
        if (result_) {
            std::exchange(result_, std::nullopt)->success(qint64(itemId));
        }
    }

    void onClosed()
    {
        // A chosen item closes the menu too; let its choice arrive first.
        QTimer::singleShot(0, this, [this] {
            if (result_) {
                std::exchange(result_, std::nullopt)->success();
            }
            // Deleting the menu later also deletes this session, its child, and clears the
            // plugin's menu_ through its QPointer.
            parent()->deleteLater();
        });
    }

private:
    // Holds the result until it has been answered and is empty afterwards.
    std::optional<MethodResult> result_;
};

void ContextMenuPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    // The plugin is parented to the messenger, and the handler keeps a raw pointer to it.
    auto* plugin = new ContextMenuPlugin(registrar->window(), registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

ContextMenuPlugin::ContextMenuPlugin(QQuickWindow* window, QObject* parent)
    : QObject(parent)
    , window_(window)
{
}

ContextMenuPlugin::~ContextMenuPlugin()
{
    delete menu_;  // it may come from our own QML engine, which goes next
}

QQuickItem* ContextMenuPlugin::menuParent() const
{
    // Under the App's root item, so that a menu still open when the App's items are torn down
    // leaves the window with them, while the window's popup overlay is still there.
    for (QQuickItem* item : window_->contentItem()->childItems()) {
        // The overlay is skipped because it hosts popups; the first other child is taken as the
        // App's root item.
        if (!item->inherits("QQuickOverlay")) {
            return item;
        }
    }
    // With no such child, the menu goes under the content item itself.
    return window_->contentItem();
}

QObject* ContextMenuPlugin::openMenu() const
{
    // Null once the last menu has closed and been deleted, because the QPointer clears itself.
    return menu_;
}

QQmlEngine* ContextMenuPlugin::qmlEngine()
{
    // Prefer the engine that made the window's content, so the menu takes the App's style.
    for (QQuickItem* item : window_->contentItem()->childItems()) {
        if (QQmlEngine* engine = ::qmlEngine(item)) {
            return engine;
        }
    }
    // The fallback engine is made once, on first need, and kept until the plugin goes.
    if (!ownEngine_) {
        ownEngine_ = std::make_unique<QQmlEngine>();
    }
    return ownEngine_.get();
}

void ContextMenuPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    if (call.method != QLatin1String("showContextMenu")) {
        result.notImplemented();
        return;
    }
    if (!window_) {
        result.error(QStringLiteral("no-window"), QStringLiteral("the main window is gone"));
        return;
    }
    const Value* items = argument(call, u"items");
    // A missing items argument, a map in place of a list, or [] all answer bad-args before any
    // menu is touched.
    if (!items || !items->list() || items->list()->empty()) {
        answerBadArguments(result, QStringLiteral("items must be a non-empty list"));
        return;
    }
    QVariantList entries;
    for (const Value& item : *items->list()) {
        const ValueMap* fields = item.map();
        const auto id = fields ? (*fields)[u"id"].integer() : std::nullopt;
        const auto label = fields ? (*fields)[u"label"].text() : std::nullopt;
        // The id must fit an int because the QML signal carries an int, so an id of 3000000000 is
        // refused; a label that is not text is refused too.
        if (!id || !label || *id < INT_MIN || *id > INT_MAX) {
            answerBadArguments(result, QStringLiteral("each item needs an int id and a text label"));
            return;
        }
        entries.append(QVariantMap{{QStringLiteral("id"), int(*id)}, {QStringLiteral("label"), *label}});
    }
    const auto x = numberArgument(call, u"x");
    const auto y = numberArgument(call, u"y");
    QQuickItem* parent = menuParent();
    // Both x and y are needed for an explicit place; otherwise the pointer's screen position is
    // mapped into window coordinates. Either point is then mapped into the parent's coordinates,
    // the frame that Menu's x and y use.
    const QPointF at = parent->mapFromScene(x && y ? QPointF(*x, *y) : QPointF(window_->mapFromGlobal(QCursor::pos())));

    // The earlier menu is closed before the new one is made; its session answers null on a later
    // turn of the event loop.
    if (menu_) {
        QMetaObject::invokeMethod(menu_, "close");
    }
    // setData with an empty URL compiles the embedded text, and any errors come back through
    // errorString.
    QQmlComponent component(qmlEngine());
    component.setData(kMenuQml, QUrl());
    QObject* menu = component.createWithInitialProperties({
        {QStringLiteral("parent"), QVariant::fromValue(parent)},
        {QStringLiteral("entries"), entries},
        {QStringLiteral("x"), at.x()},
        {QStringLiteral("y"), at.y()},
    });
    if (!menu) {
        result.error(QStringLiteral("unavailable"), component.errorString());
        return;
    }
    // C++ ownership keeps the QML garbage collector from deleting the menu, so only its session or
    // the plugin's destructor deletes it.
    QQmlEngine::setObjectOwnership(menu, QQmlEngine::CppOwnership);
    // From here the session holds the result, so every later outcome answers through it.
    new MenuSession(menu, std::move(result));
    menu_ = menu;
    QMetaObject::invokeMethod(menu, "open");
}

}  // namespace velmora::plugins

#include "context_menu_plugin.moc"
