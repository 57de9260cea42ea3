#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// The desktop root's theme mode. Nothing changes it, so the desktop follows the system's
// appearance.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)

    using QObject::QObject;

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

signals:
    void modeChanged();

private:
    Mode mode_ = Mode::System;
};

}  // namespace velmora::app
