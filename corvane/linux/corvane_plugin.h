#pragma once

#include "engine/method_call.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "value.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The native side of the method channel "corvane":
//   "getChatApi"          {"messages", "apiKey", "model"} -> the service's answer object, or null
//   "getModels"           {"apiKey"}                      -> the service's model ids, or null
//   "getServiceAddress"                                   -> {"address", "loopback"} or {"refusal"},
//                                                            with "source" (environment, saved,
//                                                            default) and "defaultAddress"
//   "checkServiceAddress" {"address"}                     -> {"address", "loopback"} or {"refusal"}
// An empty key sends no Authorization header (a local service may want none).
class CorvanePlugin {
public:
    // Given the service's answer object, or nothing for every failure.
    using Completion = std::function<void(std::optional<velmora::ValueMap> answer)>;

    CorvanePlugin();
    ~CorvanePlugin();
    CorvanePlugin(const CorvanePlugin&) = delete;
    CorvanePlugin& operator=(const CorvanePlugin&) = delete;

    // Creates the channel on the registrar's messenger with one plugin as its handler.
    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    // On the main thread. Answers "getChatApi" and "getModels" later, on the main thread;
    // everything else at once.
    void handle(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

    // Starts the request and returns at once. completion runs exactly once: on the network
    // thread when the request was sent, or before returning when it could not be started.
    static void requestOpenAiChat(const QString& apiKey, const velmora::ValueList& messages,
                                  const QString& model, Completion completion = {});

    using ModelsCompletion = std::function<void(std::optional<QStringList> ids)>;
    // GET {service}/models, like requestOpenAiChat; a failure is one diagnostic line and nothing.
    static void requestModels(const QString& apiKey, ModelsCompletion completion = {});

    // Tests only: replaces the 120-second request timeout.
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    class PendingCalls;
    std::shared_ptr<PendingCalls> pending_;
};
