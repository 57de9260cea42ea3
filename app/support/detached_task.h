#pragma once

#include "debug_print.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace velmora::app {

// Runs a task nobody waits for; its failure becomes one diagnostic line instead of vanishing.
template <typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        debugPrint(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace velmora::app
