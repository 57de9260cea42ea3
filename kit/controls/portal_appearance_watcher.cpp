/*
 * Tracks the desktop portal's colour-scheme setting on the session bus. It subscribes to
 * SettingChanged and reads the current value once, asynchronously, and both paths go through
 * apply. apply maps the number to an Appearance and emits appearanceChanged only when the result
 * differs. Until a valid reply or signal arrives, or when there is no bus, the appearance stays
 * empty.
 */
#include "portal_appearance_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace velmora::controls {

namespace {
constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto settingsInterface = "org.freedesktop.portal.Settings";
constexpr auto appearanceGroup = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";

// Older portals wrap the value in one variant more than newer ones.
QVariant unwrap(QVariant value)
{
    // Loops so that any number of nested QDBusVariant layers is removed, not just one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

PortalAppearanceWatcher::PortalAppearanceWatcher(QObject* parent) : QObject(parent)
{
    auto bus = QDBusConnection::sessionBus();
    // With no bus there is neither a subscription nor a read, so appearance stays empty.
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    requestCurrent();
}

void PortalAppearanceWatcher::requestCurrent()
{
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    call << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deferred deletion keeps the watcher alive until this handler returns; a failed or
        // invalid reply is dropped.
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isValid())
            apply(reply.value().variant());
    });
}

void PortalAppearanceWatcher::onSettingChanged(const QString& group, const QString& key,
                                               const QDBusVariant& value)
{
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey))
        apply(value.variant());
}

void PortalAppearanceWatcher::apply(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // A value that is not a number, or an unknown scheme, becomes empty, and that still counts as
    // a change from a known appearance.
    const auto appearance = ok ? appearanceFromPortalColorScheme(scheme) : std::nullopt;
    if (appearance == m_appearance)
        return;
    m_appearance = appearance;
    emit appearanceChanged();
}

} // namespace velmora::controls
