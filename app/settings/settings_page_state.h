#pragma once

#include "chosen_service.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora::app {

// The settings page: the service address with its key, and the streaming switch. The address
// is checked by the chat plug-in's own rule before it is saved; a refused one is not saved and
// the page says why. The key goes to the credential store under the address's own name.
class SettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QStringList addressChoices READ addressChoices NOTIFY loaded)
    Q_PROPERTY(QString addressError READ addressError NOTIFY addressErrorChanged)
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY keyTextChanged)
    Q_PROPERTY(bool streamReplies READ streamReplies WRITE setStreamReplies NOTIFY streamRepliesChanged)
    Q_PROPERTY(bool showTokenUsage READ showTokenUsage WRITE setShowTokenUsage NOTIFY showTokenUsageChanged)
    Q_PROPERTY(bool nameConversations READ nameConversations WRITE setNameConversations NOTIFY nameConversationsChanged)
    // Set while OPENAI_BASE_URL decides the service: where requests go and with which key, or
    // that the variable cannot be used.
    Q_PROPERTY(QString environmentNotice READ environmentNotice NOTIFY environmentNoticeChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // While the page loads or saves; the fields wait meanwhile, so a load never overwrites an edit.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The page's texts by key, in the running language.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
public:
    explicit SettingsPageState(QObject* parent = nullptr);

    QString address() const { return address_; }
    // Editing the address empties the key field: a key never follows an address it was not
    // given for. What the key field holds is what Save keeps for the address, nothing included.
    void setAddress(const QString& address);
    QStringList addressChoices() const;
    QString addressError() const { return addressError_; }
    QString keyText() const { return keyText_; }
    void setKeyText(const QString& text);
    bool streamReplies() const { return streamReplies_; }
    // Saved at once.
    void setStreamReplies(bool on);
    bool showTokenUsage() const { return showTokenUsage_; }
    // Saved at once.
    void setShowTokenUsage(bool on);
    bool nameConversations() const { return nameConversations_; }
    // Saved at once.
    void setNameConversations(bool on);
    QString environmentNotice() const;
    QString status() const { return status_; }
    bool busy() const { return busy_; }
    QVariantMap texts() const;

    // Fills the page from what is saved.
    Q_INVOKABLE void load();
    // Checks the address and saves it with its key; the next request goes there.
    Q_INVOKABLE void save();

    // The usual servers on this computer, offered after the default service.
    static const QStringList& localAddresses();

signals:
    void addressChanged();
    void addressErrorChanged();
    void keyTextChanged();
    void streamRepliesChanged();
    void showTokenUsageChanged();
    void nameConversationsChanged();
    void statusChanged();
    void busyChanged();
    void textsChanged();
    void environmentNoticeChanged();
    void loaded();

private:
    QCoro::Task<> loadSaved();
    QCoro::Task<> saveChecked(QString address, QString key, bool keyEdited);
    void setAddressError(const QString& error);
    void setStatus(const QString& status);
    void setBusy(bool busy);
    // A switch set to `on`: said and saved under `key` when it changed.
    void flip(bool& value, bool on, void (SettingsPageState::*changed)(), const char* key);

    QString address_;
    QString addressError_;
    QString keyText_;
    // Typed into since the address changed or the page was filled: only then is an empty field
    // meant, and written over the key the store keeps for that address.
    bool keyEdited_ = false;
    bool streamReplies_ = false;
    bool showTokenUsage_ = false;
    bool nameConversations_ = false;
    // What OPENAI_BASE_URL gave, while it decides: an address, or nothing when it was refused.
    std::optional<QString> environmentAddress_;
    QString defaultAddress_;
    QString status_;
    bool busy_ = false;
};

}  // namespace velmora::app
