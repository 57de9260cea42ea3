#include "app_locallizations_delegate.h"
#include "app_platform.h"
#include "app_shell.h"
#include "debug_print.h"
#include "detached_task.h"
#include "global_store_collection.h"
#include "history_store_names.h"
#include "platform_channels.h"
#include "route.h"
#include "startup_warm_up.h"

#include <engine.h>
#include <navigator.h>
#include <record_store.h>
#include <registry.h>
#include <secret_text_accessibility.h>
#include <store_cipher.h>
#include <velmora_config.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Velmora_ToastPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(VelmoraMarkdownPlugin)

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// The history store's key; both base64 alphabets are accepted.
QByteArray decodeHistoryStoreKey(const QByteArray& text)
{
    QByteArray standard = text.trimmed();
    standard.replace('-', '+').replace('_', '/');
    auto decoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error("historyStoreKey is not base64 text");
    return *decoded;
}

QCoro::Task<> prepareDesktopWindow()
{
    co_await channels::window_manager::waitUntilReadyToShow();
    co_await channels::window_manager::setResizable(false);
    co_await channels::window_manager::setSize(1280.0, 800.0, false);
    co_await channels::window_manager::show();
}

void buildRoot(engine::Engine* engine, AppLayout layout)
{
    QQmlEngine* qml = engine->qmlEngine();
    QQuickWindow* window = engine->window();
    if (!qml || !window)
        throw std::runtime_error("the engine has no QML engine or no window");
    qml->addImportPath(u"qrc:/"_s);

    // A screen missing from the module is a broken build: say which, rather than show nothing.
    for (const state::Route& route : getRoutes()) {
        if (!AppShell::instance().pageExists(route.page))
            throw std::runtime_error(("the page of the route " + route.name + " is missing: " + route.page.toString()).toStdString());
    }
    LocalizationScope::instance().install();
    controls::protectSecretTextAccessibility();
    state::Navigator::global().setRoutes(getRoutes());
    state::Registry::instance().setFrameWindow(window);
    window->setTitle(u"Velmora"_s);

    // Compiling the root waits for Qt's loader thread to register the Qt Quick modules.
    startStartupWarmUp(window);
    const QString root = layout == AppLayout::Desktop ? u"qml/DesktopRoot.qml"_s : u"qml/PhoneRoot.qml"_s;
    QQmlComponent component(qml, QUrl(appQmlBase() + root));
    QObject* object = component.beginCreate(qml->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        throw std::runtime_error(("the root could not be built: " + component.errorString()).toStdString());
    }
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    component.completeCreate();
}

}  // namespace

// The entry routine. Nothing here is guarded: a failure ends it and no root is built.
QCoro::Task<> appMain(engine::Engine* engine)
{
    if (!engine)
        throw std::runtime_error("no engine runs the application module");

    const store::StoreCipher cipher = store::StoreCipher::fromKey(decodeHistoryStoreKey(velmora::config::historyStoreKey));
    const QSet<QString> boxNames{store::historyBoxName, store::conversationDetailsBoxName};
    auto collection = co_await store::RecordStore::open(store::historyCollectionName, boxNames, cipher);
    setGlobalStoreCollection(std::move(collection));

    const AppLayout layout = appLayout();
    if (layout == AppLayout::Desktop) {
        co_await channels::window_manager::ensureInitialized();
        // Runs on its own once the window is ready; the root does not wait for it.
        runDetached(prepareDesktopWindow(), u"preparing the window"_s);
    }
    buildRoot(engine, layout);
}

// Runs the entry routine and tells the engine how it ended.
QCoro::Task<> runEntryRoutine(QPointer<engine::Engine> engine)
{
    QString error;
    try {
        co_await appMain(engine.data());
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        if (error.isEmpty())
            error = u"the entry routine failed"_s;
    }
    if (engine)
        engine->reportEntryFinished(error);
}

}  // namespace velmora::app

extern "C" Q_DECL_EXPORT void velmora_app_main(velmora::engine::Engine* engine)
{
    velmora::app::runEntryRoutine(engine);
}
