#pragma once

#include "value.h"

#include <QCoroTask>
#include <QString>

// App side of the method channel "corvane".
class Corvane {
public:
    // Completes with the native side's answer as it is: the service's answer map, or null.
    // An error or not-implemented answer is thrown as velmora::engine::MethodCallError.
    static QCoro::Task<velmora::Value> getChatApi(velmora::ValueList messages, QString apiKey, QString model);
};
