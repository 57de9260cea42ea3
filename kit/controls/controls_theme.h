#pragma once

#include "appearance.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmora::controls {

class PortalAppearanceWatcher;

// The light and dark colours of the control set. It follows the system's appearance unless
// `mode` forces one; VELMORA_APPEARANCE=light|dark stands in for the system (tests, screenshots).
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

    Q_PROPERTY(QColor inputPanel READ inputPanel NOTIFY darkChanged)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY darkChanged)
    Q_PROPERTY(QColor selection READ selection NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor text READ text NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor placeholderText READ placeholderText NOTIFY darkChanged)
    Q_PROPERTY(QColor fieldBackground READ fieldBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY darkChanged)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor groupedBackground READ groupedBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor groupedCell READ groupedCell NOTIFY darkChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY darkChanged)

    Q_PROPERTY(QColor systemGreen READ systemGreen CONSTANT)
    Q_PROPERTY(QColor lightBackgroundGrey READ lightBackgroundGrey CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)

public:
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)

    static Theme* instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool dark() const;
    Appearance systemAppearance() const { return m_system; }

    QColor inputPanel() const { return pick(0xFFF2F2F7, 0xFF2C2C2E); }
    QColor background() const { return pick(0xFFFFFFFF, 0xFF1E1E1E); }
    QColor sidebar() const { return pick(0xFFF0F0F3, 0xFF28282A); }
    QColor selection() const { return pick(0xFFD8D8DD, 0xFF46464A); }
    QColor separator() const { return pick(0xFFD1D1D6, 0xFF3A3A3C); }
    QColor text() const { return pick(0xFF000000, 0xFFFFFFFF); }
    QColor secondaryText() const { return pick(0xFF636368, 0xFFA5A5AA); }
    QColor placeholderText() const { return pick(0xFF6E6E73, 0xFF8E8E93); }
    QColor fieldBackground() const { return pick(0xFFFFFFFF, 0xFF1C1C1E); }
    QColor fieldBorder() const { return pick(0xFF8A8A8E, 0xFF7C7C82); }
    QColor dialogBackground() const { return pick(0xFFF5F5F7, 0xFF323234); }
    // The phone's grouped lists: the page behind them and their cards.
    QColor groupedBackground() const { return pick(0xFFF2F2F7, 0xFF000000); }
    QColor groupedCell() const { return pick(0xFFFFFFFF, 0xFF1C1C1E); }
    // The accent as text, icon or focus ring on the appearance's backgrounds; `blue` is the
    // accent as a fill under white.
    QColor accentText() const { return pick(0xFF0066CC, 0xFF409CFF); }

    // The user's bubble and the create button are this green by design, although white on it
    // reads at only 2.2:1; the other fills under white text are dark enough for it to read.
    static QColor systemGreen() { return QColor::fromRgba(0xFF34C759); }
    static QColor lightBackgroundGrey() { return QColor::fromRgba(0xFFE5E5EA); }
    static QColor blue() { return QColor::fromRgba(0xFF0066CC); }
    static QColor red() { return QColor::fromRgba(0xFFD70015); }
    static QColor white() { return QColor::fromRgba(0xFFFFFFFF); }

signals:
    void modeChanged();
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Theme();
    QColor pick(QRgb light, QRgb darkColour) const { return QColor::fromRgba(dark() ? darkColour : light); }
    Appearance detectSystemAppearance() const;
    void update(const std::function<void()>& change);

    Mode m_mode = Mode::System;
    std::optional<Appearance> m_override;
    PortalAppearanceWatcher* m_portal = nullptr;
    // Kept, not recomputed on reading, so a change can be told from the state before it.
    Appearance m_system = Appearance::Light;
};

} // namespace velmora::controls
