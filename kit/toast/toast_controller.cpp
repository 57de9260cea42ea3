/*
 * Keeps one process-wide list of toasts and removes each on its own timer. show() gives every
 * toast a fresh id, appends it to the model and starts a single-shot timer for that id. Each count
 * change in the model re-emits textsChanged.
 */
#include "toast_controller.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QTimer>

namespace velmora::toast {

ToastController* ToastController::instance()
{
    static ToastController* const controller = [] {
        auto* created = new ToastController;
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return controller;
}

ToastController* ToastController::create(QQmlEngine*, QJSEngine*)
{
    auto* controller = instance();
    QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
    return controller;
}

ToastController::ToastController()
{
    connect(&m_toasts, &ToastListModel::countChanged, this, &ToastController::textsChanged);
}

void ToastController::setStyle(const ToastStyle& style)
{
    if (style == m_style)
        return;
    m_style = style;
    emit styleChanged();
}

void ToastController::show(const QString& text)
{
    show(text, m_style);
}

void ToastController::show(const QString& text, const ToastStyle& style)
{
    const quint64 id = m_nextId++;
    m_toasts.append({id, text, style});
    // Removal goes by id, not row, because earlier toasts may already have left. A negative
    // duration is clamped to 0, so that toast goes on the next event-loop turn. Using this as the
    // timer's context drops the call if the controller is gone.
    QTimer::singleShot(std::max(style.duration, 0), Qt::PreciseTimer, this,
                       [this, id] { m_toasts.remove(id); });
}

bool ToastController::isShown(const QString& text) const
{
    return m_toasts.texts().contains(text);
}

} // namespace velmora::toast
