#pragma once

// The user's two settings. The model name lives in the preferences store, under
// "velmora." + "0_" + key on the platform; the API key ("K_OpenAI_Api_key", and another
// service's key under "K_OpenAI_Api_key@" + its address) lives in the system's credential
// store, with the old preferences entry 0_K_OpenAI_Api_key still read when the credential store
// holds none (and removed once it holds one). When no credential store
// answers, a saved key is kept for this session only, never written in the clear.

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// Why getString could not answer (the preferences could not be loaded, or the entry is not a text).
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SharePreferencesUtil {
public:
    // The stored text, or defaultValue when nothing is stored under key. Throws PreferencesError.
    static QCoro::Task<std::optional<QString>> getString(QString key, std::optional<QString> defaultValue = std::nullopt);

    // Returns at once; the write happens in the background and its failures stay there.
    static void saveData(QString key, QString value);
    // The same write, complete once it is done; its failures stay there too.
    static QCoro::Task<> save(QString key, QString value);

    // Drops the in-memory copies (preferences and a session-only key), as a new process starts.
    static void forgetInMemoryState();
};
