#pragma once

#include "appearance.h"

#include <QDBusVariant>
#include <QObject>
#include <optional>

namespace velmora::controls {

// Follows the desktop portal's colour-scheme setting on the session bus, which GNOME and KDE
// keep current. Without a session bus or a portal it stays silent.
class PortalAppearanceWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortalAppearanceWatcher(QObject* parent = nullptr);

    std::optional<Appearance> appearance() const { return m_appearance; }

signals:
    void appearanceChanged();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void requestCurrent();
    void apply(const QVariant& value);

    std::optional<Appearance> m_appearance;
};

} // namespace velmora::controls
