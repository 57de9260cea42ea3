#include "qml_window.h"

#include <QQmlComponent>
#include <QTest>

namespace {
QQuickItem* findItem(QQuickItem* parent, const QString& objectName)
{
    for (auto* child : parent->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (auto* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}
} // namespace

QmlWindow::QmlWindow(const QByteArray& qml)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/controls/Scene.qml")));
    m_root.reset(component.create());
    if (!m_root) {
        m_errors = component.errorString();
        return;
    }
    m_window = qobject_cast<QQuickWindow*>(m_root.get());
    if (!m_window) {
        m_errors = QStringLiteral("the scene's root is not a Window");
        return;
    }
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        m_errors = QStringLiteral("the window was never exposed");
}

QmlWindow::~QmlWindow() = default;

QQuickItem* QmlWindow::item(const QString& objectName) const
{
    return m_window ? findItem(m_window->contentItem(), objectName) : nullptr;
}

QObject* QmlWindow::object(const QString& objectName) const
{
    if (!m_root)
        return nullptr;
    if (auto* found = item(objectName))
        return found;
    return m_root->findChild<QObject*>(objectName);
}

QPoint QmlWindow::centreOf(const QQuickItem* item)
{
    return pointIn(item, {item->width() / 2, item->height() / 2});
}

QPoint QmlWindow::pointIn(const QQuickItem* item, QPointF local)
{
    return item->mapToScene(local).toPoint();
}
