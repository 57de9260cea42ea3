#include "credential_store.h"

#include "debug_print.h"
#include "platform_channels.h"

namespace velmora::app {

namespace {

// Only the store's own failure text is shown; it never holds the secret.
QString reason(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

}  // namespace

CredentialStore& CredentialStore::instance()
{
    static CredentialStore store;
    return store;
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key)
{
    // Returned as a new value: QCoro moves out of a co_returned lvalue of another type.
    if (const auto kept = sessionOnly_.find(key); kept != sessionOnly_.end()) {
        co_return std::optional<QString>(kept->second);
    }
    try {
        const Value answer = co_await channels::invoke(channels::secureStorage, QString::fromLatin1("read"),
                                                       channels::argumentsOf("key", key));
        co_return answer.text();
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("credential store not available: ") + reason(error));
    }
    // A write that failed while this read was out may have kept the secret meanwhile.
    if (const auto kept = sessionOnly_.find(key); kept != sessionOnly_.end()) {
        co_return std::optional<QString>(kept->second);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CredentialStore::write(QString key, QString value)
{
    try {
        co_await channels::invoke(channels::secureStorage, QString::fromLatin1("write"),
                                  channels::argumentsOf("key", key, "value", value));
        sessionOnly_.erase(key);
        co_return true;
    } catch (const std::exception& error) {
        if (!toldUnavailable_) {
            toldUnavailable_ = true;
            debugPrint(QStringLiteral("credential store not available (") + reason(error) + QStringLiteral("); ") + key
                       + QStringLiteral(" is kept for this session only and will not be remembered"));
        }
    }
    sessionOnly_[key] = value;
    co_return false;
}

void CredentialStore::forget()
{
    sessionOnly_.clear();
    toldUnavailable_ = false;
}

}  // namespace velmora::app
