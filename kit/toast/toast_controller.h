#pragma once

#include "toast_list_model.h"
#include "toast_style.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora::toast {

// Shows short messages over the window. One instance per process: C++ reaches it through
// instance(), QML through the ToastController singleton. A new toast never dismisses the ones
// already shown; each leaves when its own time is up.
class ToastController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(velmora::toast::ToastListModel* toasts READ toasts CONSTANT)
    Q_PROPERTY(QStringList texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(velmora::toast::ToastStyle style READ style WRITE setStyle NOTIFY styleChanged)

public:
    static ToastController* instance();
    static ToastController* create(QQmlEngine*, QJSEngine*);

    ToastListModel* toasts() { return &m_toasts; }
    QStringList texts() const { return m_toasts.texts(); }

    // The style of toasts shown without one of their own.
    ToastStyle style() const { return m_style; }
    void setStyle(const ToastStyle& style);

    Q_INVOKABLE void show(const QString& text);
    void show(const QString& text, const ToastStyle& style);
    Q_INVOKABLE bool isShown(const QString& text) const;

signals:
    void textsChanged();
    void styleChanged();

private:
    ToastController();

    ToastListModel m_toasts;
    ToastStyle m_style;
    quint64 m_nextId = 1;
};

} // namespace velmora::toast
