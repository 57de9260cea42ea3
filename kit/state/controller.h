#pragma once

#include <QObject>

namespace velmora::state {

// Base of every controller: the registry calls onInit when the controller is registered, onReady
// after the next frame, onClose when it is removed. Overrides call the base's hook.
class Controller : public QObject {
    Q_OBJECT
public:
    enum class Phase { Created, Initialized, Ready, Closed };

    using QObject::QObject;

    Phase phase() const { return phase_; }
    bool isClosed() const { return phase_ == Phase::Closed; }

    virtual void onInit();
    virtual void onReady();
    virtual void onClose();

signals:
    void initialized();
    void ready();
    void closed();

private:
    Phase phase_ = Phase::Created;
};

}  // namespace velmora::state
