#pragma once

#include "https_chat_server.h"
#include "stdout_capture.h"
#include "value.h"

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane_test {

using namespace std::chrono_literals;

using velmora::testing::StdoutCapture;

// [{"role": "user", "content": content}]
velmora::ValueList oneUserMessage(const QString& content);

// The plug-in talks to the fixture server: its address and its CA through the environment.
class ChatServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static velmora::testing::HttpsChatServer& server() { return *server_; }

private:
    static inline velmora::testing::HttpsChatServer* server_ = nullptr;
};

// Runs the event loop until the condition holds; false when the limit passes first.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
};

// Runs the task to its end on a nested event loop, keeping what it threw.
template <typename T>
Outcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = 20s)
{
    struct Shared {
        Outcome<T> outcome;
        QEventLoop loop;
    };
    auto shared = std::make_shared<Shared>();
    auto drive = [](QCoro::Task<T> task, std::shared_ptr<Shared> shared) -> QCoro::Task<> {
        try {
            shared->outcome.value = co_await std::move(task);
        } catch (...) {
            shared->outcome.error = std::current_exception();
        }
        shared->outcome.finished = true;
        shared->loop.quit();
    };
    drive(std::move(task), shared);
    if (!shared->outcome.finished) {
        QTimer::singleShot(limit, &shared->loop, &QEventLoop::quit);
        shared->loop.exec();
    }
    EXPECT_TRUE(shared->outcome.finished) << "the task did not finish in time";
    return shared->outcome;
}

}  // namespace corvane_test
