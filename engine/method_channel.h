#pragma once

#include "binary_messenger.h"
#include "method_call.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace velmora::engine {

// The handler's side of one call: answer exactly once. An answer dropped without being given
// becomes an error answer, so a caller never waits for ever.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply);
    MethodResult(MethodResult&&) noexcept;
    MethodResult& operator=(MethodResult&&) noexcept;
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;
    ~MethodResult();

    void success(const Value& result = {});
    void error(const QString& code, const QString& message = {}, const Value& details = {});
    void notImplemented();

private:
    BinaryMessenger::Reply reply_;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

    MethodChannel(QString name, BinaryMessenger* messenger);

    const QString& name() const { return name_; }

    // Plug-in side. A null handler removes it.
    void setMethodCallHandler(Handler handler) const;

    // App side: completes on the main thread with the decoded answer.
    QCoro::Task<MethodResponse> invokeMethod(QString method, Value arguments = {}) const;
    void invokeMethod(const QString& method, const Value& arguments,
                      std::function<void(MethodResponse)> onResponse) const;

private:
    QString name_;
    QPointer<BinaryMessenger> messenger_;
};

}  // namespace velmora::engine
