// An App module for tests whose entry routine fails after its first asynchronous step.
#include "engine.h"

#include <QPointer>
#include <QTimer>
#include <qcorotimer.h>

#include <chrono>

using namespace velmora::engine;

namespace {

QCoro::Task<> run(QPointer<Engine> engine)
{
    QTimer timer;
    timer.start(std::chrono::milliseconds(0));
    co_await timer;
    if (engine)
        engine->reportEntryFinished(QStringLiteral("The history store is in use by another process"));
}

}  // namespace

extern "C" Q_DECL_EXPORT void velmora_app_main(Engine* engine)
{
    run(engine);
}
