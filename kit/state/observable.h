#pragma once

#include "subscription.h"

#include <QObject>

#include <functional>
#include <utility>

namespace velmora::state {

// The signal half of Observable<T>; templates cannot carry signals themselves.
class ObservableNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// A value that tells its listeners when it changes. Setting an equal value is no change.
template <typename T>
class Observable : public ObservableNotifier {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableNotifier(parent), value_(std::move(initial))
    {
    }

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T value)
    {
        if (value_ == value)
            return;
        value_ = std::move(value);
        emit changed();
    }
    Observable& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // The listener gets the new value after every change.
    Subscription listen(std::function<void(const T&)> listener) { return listen(this, std::move(listener)); }
    // Also stops when `context` is destroyed.
    Subscription listen(const QObject* context, std::function<void(const T&)> listener)
    {
        return Subscription(QObject::connect(this, &ObservableNotifier::changed, context,
                                             [this, listener = std::move(listener)] { listener(value_); }));
    }

private:
    T value_;
};

}  // namespace velmora::state
