#include "startup_warm_up.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QThread>

namespace velmora::app {

namespace {

class StartupWarmUpThread final : public QThread {
public:
    using QThread::QThread;
    ~StartupWarmUpThread() override { wait(); }

protected:
    void run() override
    {
        // Qt's font database and the image-format index are shared by every thread; only the
        // font engines made here stay with this thread.
        QFontMetricsF(QFont()).height();
        QImageReader(QStringLiteral(":/Velmora/App/assets/images/app_icon_64x64.png")).read();
    }
};

}  // namespace

void startStartupWarmUp(QObject* owner)
{
    auto* thread = new StartupWarmUpThread(owner);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace velmora::app
