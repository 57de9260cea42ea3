#include "engine.h"

#include "app_module_loader.h"

#include <diagnostics.h>

#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <exception>

namespace velmora::engine {

namespace {
Engine* s_instance = nullptr;
}

class Engine::Registrar : public PluginRegistrar {
public:
    Registrar(QString key, Engine* engine) : key_(std::move(key)), engine_(engine) {}
    QString key() const override { return key_; }
    BinaryMessenger* messenger() const override { return engine_->messenger(); }
    QQuickWindow* window() const override { return engine_->window(); }

private:
    QString key_;
    Engine* engine_;
};

Engine::Engine(QQuickWindow* window, QObject* parent)
    : QObject(parent), window_(window), messenger_(new BinaryMessenger(this)), qmlEngine_(std::make_unique<QQmlEngine>())
{
    // The App module's QML lives in its own resources, under qrc:/<module URI>.
    qmlEngine_->addImportPath(QStringLiteral("qrc:/"));
    // Lets views build what is not on screen yet (pages, list cells beyond the view) between
    // frames instead of inside one.
    if (window_)
        qmlEngine_->setIncubationController(window_->incubationController());
    s_instance = this;
}

Engine::~Engine()
{
    // The items App made live under the window but belong to our QML engine: they go first.
    // Items the window made itself (the controls' popup overlay) stay: the window still points at them.
    if (window_) {
        const auto items = window_->contentItem()->childItems();
        for (QQuickItem* item : items)
            if (::qmlEngine(item) == qmlEngine_.get())
                delete item;
    }
    if (s_instance == this)
        s_instance = nullptr;
}

Engine* Engine::instance()
{
    return s_instance;
}

BinaryMessenger* Engine::messenger() const
{
    return messenger_;
}

QQmlEngine* Engine::qmlEngine() const
{
    return qmlEngine_.get();
}

QQuickWindow* Engine::window() const
{
    return window_;
}

PluginRegistrar* Engine::registrarForPlugin(const QString& key)
{
    auto& registrar = registrars_[key];
    if (!registrar)
        registrar = std::make_unique<Registrar>(key, this);
    return registrar.get();
}

void Engine::run(const QString& modulePath)
{
    if (started_) {
        debugPrint(QStringLiteral("The engine runs its App module once; a second run was ignored"));
        return;
    }
    started_ = true;
    const LoadedAppModule module = AppModuleLoader::load(modulePath);
    if (!module.entry) {
        // Reported from the event loop, like an entry routine that failed.
        QMetaObject::invokeMethod(this, [this, error = module.error] { reportEntryFinished(error); },
                                  Qt::QueuedConnection);
        return;
    }
    try {
        module.entry(this);
    } catch (const std::exception& e) {
        reportEntryFinished(QStringLiteral("The entry routine failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        reportEntryFinished(QStringLiteral("The entry routine failed"));
    }
}

void Engine::reportEntryFinished(const QString& error)
{
    if (finished_) {
        debugPrint(QStringLiteral("The entry routine reported its end twice; kept the first"));
        return;
    }
    finished_ = true;
    emit entryFinished(error);
}

}  // namespace velmora::engine
