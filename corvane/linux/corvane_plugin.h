#pragma once

#include "event_channel.h"
#include "method_call.h"
#include "method_channel.h"
#include "plugin_registry.h"
#include "value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {
class StreamHandOver;
class TransferHandle;
}

// The native side of the method channel "corvane":
//   "getChatApi"          {"messages", "apiKey", "model"} -> the service's answer object, or null
//   "cancelChatApi"                                       -> aborts every getChatApi request out
//   "getModels"           {"apiKey"}                      -> the service's model ids, or null
//   "getServiceAddress"                                   -> {"address", "loopback"} or {"refusal"},
//                                                            with "source" (environment, saved,
//                                                            default) and "defaultAddress"
//   "checkServiceAddress" {"address"}                     -> {"address", "loopback"} or {"refusal"}
// An empty key sends no Authorization header (a local service may want none). getChatApi,
// getModels and the stream may also carry "address", the service address (as getServiceAddress
// gave it) that the key was read for: nothing is sent when requests no longer go there. Its event channel
// "corvane/chat_stream" streams the reply: listened to with the arguments of getChatApi, it gives
// in order the reply's text in pieces (each a text: what came since the last one, handed over at
// most about once a frame) and the service's objects that are not text (an error object, or a
// whole answer from a service that does not stream), then the end, or the error "cut-off" when
// the connection ended early or the answer grew past its limit, or "no-answer" when nothing
// usable came.
class CorvanePlugin {
public:
    // Given the service's answer object, or nothing for every failure.
    using Completion = std::function<void(std::optional<velmora::ValueMap> answer)>;

    static constexpr const char* streamChannelName = "corvane/chat_stream";

    CorvanePlugin();
    ~CorvanePlugin();
    CorvanePlugin(const CorvanePlugin&) = delete;
    CorvanePlugin& operator=(const CorvanePlugin&) = delete;

    // Creates the channel on the registrar's messenger with one plugin as its handler.
    static void registerWith(velmora::engine::PluginRegistrar* registrar);

    // On the main thread. Answers "getChatApi" and "getModels" later, on the main thread;
    // everything else at once.
    void handle(const velmora::engine::MethodCall& call, velmora::engine::MethodResult result);

    // Starts the request and returns at once, with the handle that aborts it. completion runs
    // exactly once: on the network thread when the request was sent, or before returning when it
    // could not be started (and the handle is null).
    // keyAddress: the service address the key was read for, when the caller knows it.
    static std::shared_ptr<corvane::TransferHandle> requestOpenAiChat(const QString& apiKey, const velmora::ValueList& messages,
                                                                      const QString& model, Completion completion = {},
                                                                      const std::optional<QString>& keyAddress = std::nullopt);
    // The same request with "stream": true, its answer read as it arrives and passed on through
    // the hand-over; null when it could not be started (the hand-over then has its end).
    // includeUsage asks the service for the token counts at the end.
    static std::shared_ptr<corvane::TransferHandle> streamOpenAiChat(const QString& apiKey, const velmora::ValueList& messages,
                                                                     const QString& model,
                                                                     std::shared_ptr<corvane::StreamHandOver> handOver,
                                                                     const std::optional<QString>& keyAddress = std::nullopt,
                                                                     bool includeUsage = false);
    // On the main thread: one stream of the event channel, fed from the network thread.
    static std::function<void()> startStream(const velmora::Value& arguments, std::shared_ptr<velmora::engine::EventSink> sink);

    using ModelsCompletion = std::function<void(const std::optional<QStringList>& ids)>;
    // GET {service}/models, like requestOpenAiChat; a failure is one diagnostic line and nothing.
    static void requestModels(const QString& apiKey, ModelsCompletion completion = {},
                              const std::optional<QString>& keyAddress = std::nullopt);

    // Tests only: replaces the 120-second request timeout.
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);
    // Tests only: how much streamed text may wait for the main thread before the transfer
    // pauses (zero restores the default).
    static void setStreamWaitingBytesForTesting(qsizetype bytes);

private:
    class PendingCalls;
    std::shared_ptr<PendingCalls> pending_;
};
