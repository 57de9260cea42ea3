#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace velmora::sync {

// Why a WebDAV request did not do what was asked.
struct WebDavError {
    enum class Kind {
        InsecureAddress,      // not https, and not this machine
        Connection,           // no connection, or it dropped before the whole answer came
        Unauthorized,         // 401: the user name or the password
        NotFound,             // 404
        PreconditionFailed,   // 412: the object is not the version the request named
        InsufficientStorage,  // 507: the server is full
        Status,               // any other status that is not a success
        Malformed,            // an answer that could not be read
    };
    Kind kind = Kind::Status;
    int status = 0;  // the HTTP status, when one came
    QString message;  // for people; never carries the password
};

// A request's outcome: the value, or why there is none.
template <typename T>
class WebDavResult {
public:
    WebDavResult(T value) : outcome_(std::move(value)) {}
    WebDavResult(WebDavError error) : outcome_(std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    const T& value() const { return std::get<0>(outcome_); }
    T& value() { return std::get<0>(outcome_); }
    const WebDavError& error() const { return std::get<1>(outcome_); }
    // The error's kind; only meaningful when !ok().
    bool failedWith(WebDavError::Kind kind) const { return !ok() && error().kind == kind; }

private:
    std::variant<T, WebDavError> outcome_;
};

struct Done {};

}  // namespace velmora::sync
