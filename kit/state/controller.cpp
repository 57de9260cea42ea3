/*
 * Each hook moves the phase and emits the matching signal; once closed, onReady leaves the phase
 * unchanged.
 */
#include "controller.h"

namespace velmora::state {

void Controller::onInit()
{
    phase_ = Phase::Initialized;
    emit initialized();
}

void Controller::onReady()
{
    if (phase_ == Phase::Closed)
        return;
    phase_ = Phase::Ready;
    emit ready();
}

void Controller::onClose()
{
    phase_ = Phase::Closed;
    emit closed();
}

}  // namespace velmora::state
