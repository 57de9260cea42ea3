#pragma once

#include "event_channel.h"
#include "value.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// App side of the method channel "corvane" and of its event channel "corvane/chat_stream".
// keyAddress, where taken, is the service address the key was read for: the native side sends
// nothing when requests no longer go there.
class Corvane {
public:
    // Completes with the native side's answer as it is: the service's answer map, or null.
    // An error or not-implemented answer is thrown as velmora::engine::MethodCallError.
    static QCoro::Task<velmora::Value> getChatApi(velmora::ValueList messages, QString apiKey, QString model,
                                                  std::optional<QString> keyAddress = std::nullopt);

    // The service's model ids (a text list), or null when they could not be had.
    static QCoro::Task<velmora::Value> getModels(QString apiKey, std::optional<QString> keyAddress = std::nullopt);
    // Which service requests go to, as the native side decides it (see CorvanePlugin).
    static QCoro::Task<velmora::Value> getServiceAddress();
    // Whether an address could be saved as the service: its normal form, or why not.
    static QCoro::Task<velmora::Value> checkServiceAddress(QString address);

    // Aborts every getChatApi call still out; each is then answered as a request that got no
    // answer. The program has at most one out at a time.
    static void cancelChatApi();

    // The reply streamed: the service's chunk objects in order, then the end (or an error, such as
    // "cut-off"). Dropping or cancelling the subscription aborts the transfer. includeUsage asks
    // the service for the token counts too (only then: some services refuse the option).
    static velmora::engine::EventSubscription streamChatApi(velmora::ValueList messages, QString apiKey, QString model,
                                                            std::function<void(velmora::engine::StreamEvent)> onEvent,
                                                            std::optional<QString> keyAddress = std::nullopt,
                                                            bool includeUsage = false);
};
