/*
 * Defines the call and the answer that travel on method channels, and the exception App-side
 * wrappers throw for any answer that is not a success.
 */
#pragma once

#include "value.h"

#include <QString>

#include <stdexcept>

namespace velmora::engine {

struct MethodCall {
    QString method;
    Value arguments;
};

// What the caller of a method receives.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };

    // The default is NotImplemented, which is why notImplemented() returns a value-initialized
    // response.
    Kind kind = Kind::NotImplemented;
    Value result;  // Success
    QString errorCode;  // Error
    QString errorMessage;
    Value errorDetails;

    bool isSuccess() const { return kind == Kind::Success; }
    // Only the fields of the chosen kind are filled; the rest stay empty.
    static MethodResponse success(Value result) { return {Kind::Success, std::move(result), {}, {}, {}}; }
    static MethodResponse error(QString code, QString message = {}, Value details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResponse notImplemented() { return {}; }
};

// Thrown by App-side wrappers when a call is answered with an error or not implemented.
class MethodCallError : public std::runtime_error {
public:
    // The text is "method not implemented" for that kind, else code and message joined: code
    // "busy", message "later" gives "busy: later".
    explicit MethodCallError(MethodResponse response)
        : std::runtime_error(response.kind == MethodResponse::Kind::NotImplemented
                                 ? std::string("method not implemented")
                                 : (response.errorCode + QStringLiteral(": ") + response.errorMessage).toStdString())
        , response_(std::move(response))
    {
    }
    const MethodResponse& response() const { return response_; }

private:
    MethodResponse response_;
};

}  // namespace velmora::engine
