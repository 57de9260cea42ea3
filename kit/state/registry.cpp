/*
 * Holds one controller per type and drives its lifecycle. Putting a controller closes any
 * controller already under that type, calls onInit, then schedules onReady for after the frame
 * window's next frame, or for the next event-loop pass when that window is missing or not exposed.
 * Removal calls onClose after the entry is gone.
 */
#include "registry.h"

#include <QQuickWindow>
#include <QTimer>

namespace velmora::state {

Registry& Registry::instance()
{
    static Registry registry;
    return registry;
}

void Registry::putEntry(std::type_index type, const QString& className, std::shared_ptr<Controller> controller)
{
    removeEntry(type);
    entries_[type] = Entry{className, controller};
    controller->onInit();
    scheduleReady(controller);
}

std::shared_ptr<Controller> Registry::findEntry(std::type_index type) const
{
    const auto it = entries_.find(type);
    return it == entries_.end() ? nullptr : it->second.controller;
}

Controller* Registry::findByClassName(const QString& className) const
{
    for (const auto& [type, entry] : entries_) {
        if (entry.className == className)
            return entry.controller.get();
    }
    return nullptr;
}

bool Registry::removeEntry(std::type_index type)
{
    const auto it = entries_.find(type);
    if (it == entries_.end())
        return false;
    // The copy keeps the controller alive through onClose even when the entry held its last
    // reference.
    const std::shared_ptr<Controller> controller = it->second.controller;
    entries_.erase(it);
    controller->onClose();
    return true;
}

void Registry::clear()
{
    while (!entries_.empty())
        removeEntry(entries_.begin()->first);
}

void Registry::setFrameWindow(QQuickWindow* window)
{
    frameWindow_ = window;
}

void Registry::scheduleReady(const std::shared_ptr<Controller>& controller)
{
    const std::weak_ptr<Controller> weak = controller;
    // The weak pointer lets a removed controller be destroyed in the meantime; the phase check
    // skips one that has closed or is already ready.
    auto fire = [weak] {
        if (const auto alive = weak.lock(); alive && alive->phase() == Controller::Phase::Initialized)
            alive->onReady();
    };
    if (frameWindow_ && frameWindow_->isExposed()) {
        // frameSwapped may come from the render thread; the queued call brings it back here.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(frameWindow_.data(), &QQuickWindow::frameSwapped, controller.get(),
                                       [connection, fire] {
                                           // Disconnects on the first swap, so this handler runs
                                           // at most once.
                                           QObject::disconnect(*connection);
                                           fire();
                                       },
                                       Qt::QueuedConnection);
        // Asks for a frame so that a swap comes.
        frameWindow_->update();
        return;
    }
    QTimer::singleShot(0, controller.get(), fire);
}

}  // namespace velmora::state
