// An App module for tests: asks the "corvane" channel for the platform version, prints the
// answer, reports success, then closes the window once the host has shown it.
#include "engine.h"
#include "method_channel.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

#include <cstdio>

using namespace velmora::engine;

namespace {

const char* kindName(MethodResponse::Kind kind)
{
    switch (kind) {
    case MethodResponse::Kind::Success:
        return "success";
    case MethodResponse::Kind::Error:
        return "error";
    case MethodResponse::Kind::NotImplemented:
        break;
    }
    return "not-implemented";
}

void say(const QString& line)
{
    std::printf("test-module: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<> run(QPointer<Engine> engine)
{
    const MethodChannel channel(QStringLiteral("corvane"), engine->messenger());
    const MethodResponse answer = co_await channel.invokeMethod(QStringLiteral("getPlatformVersion"));
    if (!engine)
        co_return;
    say(QStringLiteral("answer %1 %2").arg(QString::fromLatin1(kindName(answer.kind)), answer.result.toText()));
    say(QStringLiteral("working directory %1").arg(QDir::currentPath()));
    engine->reportEntryFinished({});

    QPointer<QQuickWindow> window = engine->window();
    QMetaObject::invokeMethod(
        window,
        [window] {
            say(QStringLiteral("window \"%1\" visible %2").arg(window->title()).arg(window->isVisible()));
            window->close();
        },
        Qt::QueuedConnection);
}

}  // namespace

extern "C" Q_DECL_EXPORT void velmora_app_main(Engine* engine)
{
    run(engine);
}
