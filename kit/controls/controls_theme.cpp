/*
 * Keeps the single application-wide Theme and decides whether it is dark, from the forced mode or
 * else the system appearance. The system appearance comes from the environment override, then the
 * portal watcher, then the palette, and is cached in m_system. Every change, from setMode, the
 * portal or a palette change, passes through update, which emits darkChanged only when dark()
 * flips.
 */
#include "controls_theme.h"

#include "portal_appearance_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace velmora::controls {

Theme* Theme::instance()
{
    // Created on the first call and parented to the application, so it is deleted along with it.
    static Theme* const theme = [] {
        auto* created = new Theme;
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    auto* theme = instance();
    // Keeps the QML engine from deleting the shared instance it is handed.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

Theme::Theme()
    : m_override(appearanceFromOverride(qEnvironmentVariable("VELMORA_APPEARANCE")))
{
    // The portal is only watched without an override, since detectSystemAppearance returns the
    // override first.
    if (!m_override) {
        m_portal = new PortalAppearanceWatcher(this);
        connect(m_portal, &PortalAppearanceWatcher::appearanceChanged, this,
                [this] { update([this] { m_system = detectSystemAppearance(); }); });
    }
    m_system = detectSystemAppearance();
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void Theme::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    update([this, mode] { m_mode = mode; });
    emit modeChanged();
}

Appearance Theme::detectSystemAppearance() const
{
    if (m_override)
        return *m_override;
    if (m_portal && m_portal->appearance())
        return *m_portal->appearance();
    return appearanceFromPalette(QGuiApplication::palette());
}

bool Theme::dark() const
{
    switch (m_mode) {
    case Mode::Light:
        return false;
    case Mode::Dark:
        return true;
    case Mode::System:
        break;
    }
    return systemAppearance() == Appearance::Dark;
}

bool Theme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update([this] { m_system = detectSystemAppearance(); });
    return QObject::eventFilter(watched, event);
}

void Theme::update(const std::function<void()>& change)
{
    // Example: in System mode with a dark system, switching to Light turns dark() from true to
    // false, so darkChanged is emitted.
    const bool wasDark = dark();
    change();
    if (dark() != wasDark)
        emit darkChanged();
}

} // namespace velmora::controls
