#pragma once

#include "value.h"

#include <QString>

namespace velmora::engine {

struct MethodCall {
    QString method;
    Value arguments;
};

// What the caller of a method receives.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    Value result;  // Success
    QString errorCode;  // Error
    QString errorMessage;
    Value errorDetails;

    bool isSuccess() const { return kind == Kind::Success; }
    static MethodResponse success(Value result) { return {Kind::Success, std::move(result), {}, {}, {}}; }
    static MethodResponse error(QString code, QString message = {}, Value details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResponse notImplemented() { return {}; }
};

}  // namespace velmora::engine
