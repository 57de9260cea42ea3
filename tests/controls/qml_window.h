#pragma once

#include <QByteArray>
#include <QTest>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

// A window built from QML text, shown offscreen and exposed.
class QmlWindow {
public:
    explicit QmlWindow(const QByteArray& qml);
    ~QmlWindow();

    QQuickWindow* window() const { return m_window; }
    QObject* root() const { return m_root.get(); }
    QQmlEngine& engine() { return m_engine; }
    const QString& errors() const { return m_errors; }

    // Items, including those of popups, and any other object below the root.
    QQuickItem* item(const QString& objectName) const;
    QObject* object(const QString& objectName) const;

    // The item's centre (or a point relative to its top left) in window coordinates.
    static QPoint centreOf(const QQuickItem* item);
    static QPoint pointIn(const QQuickItem* item, QPointF local);

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow* m_window = nullptr;
    QString m_errors;
};

// True once the condition holds, false if it still fails after the timeout (ms).
#define EVENTUALLY_WITHIN(condition, timeout) \
    QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeout)
#define EVENTUALLY(condition) EVENTUALLY_WITHIN(condition, 5000)
