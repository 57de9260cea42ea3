#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>

namespace velmora::app {

// Secrets over the "secure_storage" channel. When no credential store answers, a written secret
// is kept in memory for this session only (never in the clear on disk) and the user is told once
// on standard output that it will not be remembered.
class CredentialStore {
public:
    static CredentialStore& instance();

    // The secret under key, or nothing when there is none or no store answers.
    QCoro::Task<std::optional<QString>> read(QString key);

    // True when the credential store holds it now; false when it is kept for the session only.
    QCoro::Task<bool> write(QString key, QString value);

    // Whether a written secret is being kept for this session only.
    bool holdsSessionOnlySecrets() const { return !sessionOnly_.empty(); }

    // Drops the session-only secrets, as a new process starts with none.
    void forget();

private:
    CredentialStore() = default;

    std::map<QString, QString> sessionOnly_;
    bool toldUnavailable_ = false;
};

}  // namespace velmora::app
