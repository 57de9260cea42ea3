#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTest>

namespace velmora::testing {

// Runs the event loop until every event posted before this call has been handled: the end to
// wait for before checking that something queued did not happen.
inline bool handlePostedEvents(int timeoutMs = 5000)
{
    QObject marker;
    bool reached = false;
    QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}

}  // namespace velmora::testing
