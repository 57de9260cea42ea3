#pragma once

#include "controller.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <type_traits>
#include <typeindex>

class QQuickWindow;

namespace velmora::state {

// Holds one controller per class for the whole process, so every screen finds the same instance.
class Registry {
public:
    static Registry& instance();

    // Registers `controller` under its class and runs its init hook (its ready hook follows after
    // the next frame). A controller already registered under that class is closed and replaced.
    template <typename T>
    std::shared_ptr<T> put(std::shared_ptr<T> controller)
    {
        static_assert(std::is_base_of_v<Controller, T>);
        putEntry(std::type_index(typeid(T)), T::staticMetaObject.className(), controller);
        return controller;
    }

    // The registered instance, or null when none is.
    template <typename T>
    std::shared_ptr<T> find() const
    {
        return std::static_pointer_cast<T>(findEntry(std::type_index(typeid(T))));
    }

    // For QML: the instance registered under a class name (as moc spells it), or null.
    Controller* findByClassName(const QString& className) const;

    // Runs the close hook and drops the registry's reference. False when none was registered.
    template <typename T>
    bool remove()
    {
        return removeEntry(std::type_index(typeid(T)));
    }
    // Removes every controller (closing each); for tests and shut-down.
    void clear();

    // Ready hooks wait for this window's next frame; without one they run on the next event-loop turn.
    void setFrameWindow(QQuickWindow* window);

private:
    struct Entry {
        QString className;
        std::shared_ptr<Controller> controller;
    };

    void putEntry(std::type_index type, const QString& className, std::shared_ptr<Controller> controller);
    std::shared_ptr<Controller> findEntry(std::type_index type) const;
    bool removeEntry(std::type_index type);
    void scheduleReady(const std::shared_ptr<Controller>& controller);

    std::map<std::type_index, Entry> entries_;
    QPointer<QQuickWindow> frameWindow_;
};

}  // namespace velmora::state
