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

    // The service's model ids (a text list), or null when they could not be had.
    static QCoro::Task<velmora::Value> getModels(QString apiKey);
    // Which service requests go to, as the native side decides it (see CorvanePlugin).
    static QCoro::Task<velmora::Value> getServiceAddress();
    // Whether an address could be saved as the service: its normal form, or why not.
    static QCoro::Task<velmora::Value> checkServiceAddress(QString address);
};
