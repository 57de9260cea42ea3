#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace velmora::state {

// A handle on one listener of an observable. Cancelling (or destroying the handle) stops the
// calls; a cancelled or moved-from handle does nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    Subscription(Subscription&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (connection_)
            QObject::disconnect(connection_);
        connection_ = {};
    }
    bool isActive() const { return bool(connection_); }

private:
    QMetaObject::Connection connection_;
};

}  // namespace velmora::state
