#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>

namespace velmora::store {

// What a job ended with: its value, or what it threw.
template <typename T>
struct JobOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// A thread of its own on which jobs run one at a time, in the order they were submitted; callers
// await their outcome on their own thread.
class SerialExecutor {
public:
    SerialExecutor() { pool_.setMaxThreadCount(1); }
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Runs job() behind every job submitted before it; `owner` is held until the job has ended.
    template <typename T, typename Job>
    QFuture<JobOutcome<T>> submit(std::shared_ptr<const void> owner, Job job)
    {
        return QtConcurrent::run(&pool_, [owner = std::move(owner), job]() mutable {
            JobOutcome<T> outcome;
            try {
                outcome.value.emplace(job());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    }

    // The job's value on the awaiting thread, or its exception rethrown there.
    template <typename T>
    static QCoro::Task<T> finish(QFuture<JobOutcome<T>> future)
    {
        // The result is moved out of the future: awaiting the future itself would copy it (a whole
        // batch of conversations) and leave the original to be freed here as well.
        co_await QFuture<void>(future);
        JobOutcome<T> outcome = future.takeResult();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

    void waitForDone() { pool_.waitForDone(); }

private:
    QThreadPool pool_;
};

}  // namespace velmora::store
