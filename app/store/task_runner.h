#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace velmora::store {

namespace detail {

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, QEventLoop* loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    loop->quit();
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::exception_ptr* error, QEventLoop* loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    loop->quit();
}

}  // namespace detail

// Runs a task to its end on a local event loop and rethrows its failure. For programs without a
// running loop (tools, tests); QCoro 0.8's waitFor never returns when the task throws.
template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    auto settled = detail::settle(std::move(task), &result, &error, &loop);
    if (!settled.isReady())
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    auto settled = detail::settleVoid(std::move(task), &error, &loop);
    if (!settled.isReady())
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace velmora::store
