/*
 * Implements each static Corvane call by packing its arguments into a ValueMap and sending it over
 * the "corvane" method channel, or, for streamed chat, by listening on "corvane/chat_stream".
 * Every awaited call goes through invoke, which looks up the engine anew each time, so no channel
 * is kept between calls. The two chat calls share chatArguments, so they send the same messages,
 * apiKey, model and optional address entries.
 */
#include "corvane.h"

#include "engine.h"
#include "method_call.h"
#include "method_channel.h"

using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::engine::Engine;
using velmora::engine::EventChannel;
using velmora::engine::EventSubscription;
using velmora::engine::MethodCallError;
using velmora::engine::MethodChannel;
using velmora::engine::MethodResponse;
using velmora::engine::StreamEvent;

namespace {

const QString kChannel = QStringLiteral("corvane");
const QString kStreamChannel = QStringLiteral("corvane/chat_stream");

QCoro::Task<Value> invoke(QString method, Value arguments)
{
    Engine* engine = Engine::instance();
    // With no engine instance the call throws, using the same exception type as a failed answer,
    // so callers catch one type.
    if (!engine)
        throw MethodCallError(MethodResponse::notImplemented());
    const MethodChannel channel(kChannel, engine->messenger());
    MethodResponse response = co_await channel.invokeMethod(std::move(method), std::move(arguments));
    // Any non-success response is thrown whole, so the caller keeps the entire response.
    if (!response.isSuccess())
        throw MethodCallError(std::move(response));
    co_return std::move(response.result);
}

ValueMap oneArgument(const QString& name, QString value)
{
    ValueMap arguments;
    arguments.insert(name, std::move(value));
    return arguments;
}

ValueMap withKeyAddress(ValueMap arguments, std::optional<QString> keyAddress)
{
    // The key address is sent as "address" only when given; with nullopt the map has no such entry
    // at all, not an empty one.
    if (keyAddress)
        arguments.insert(QStringLiteral("address"), std::move(*keyAddress));
    return arguments;
}

ValueMap chatArguments(ValueList messages, QString apiKey, QString model, std::optional<QString> keyAddress)
{
    ValueMap arguments;
    arguments.insert(QStringLiteral("messages"), std::move(messages));
    arguments.insert(QStringLiteral("apiKey"), std::move(apiKey));
    arguments.insert(QStringLiteral("model"), std::move(model));
    return withKeyAddress(std::move(arguments), std::move(keyAddress));
}

}  // namespace

QCoro::Task<Value> Corvane::getModels(QString apiKey, std::optional<QString> keyAddress)
{
    return invoke(QStringLiteral("getModels"),
                  Value(withKeyAddress(oneArgument(QStringLiteral("apiKey"), std::move(apiKey)), std::move(keyAddress))));
}

QCoro::Task<Value> Corvane::getServiceAddress()
{
    return invoke(QStringLiteral("getServiceAddress"), Value());
}

QCoro::Task<Value> Corvane::checkServiceAddress(QString address)
{
    return invoke(QStringLiteral("checkServiceAddress"), Value(oneArgument(QStringLiteral("address"), std::move(address))));
}

QCoro::Task<Value> Corvane::getChatApi(ValueList messages, QString apiKey, QString model, std::optional<QString> keyAddress)
{
    return invoke(QStringLiteral("getChatApi"),
                  Value(chatArguments(std::move(messages), std::move(apiKey), std::move(model), std::move(keyAddress))));
}

void Corvane::cancelChatApi()
{
    Engine* engine = Engine::instance();
    if (!engine)
        return;
    const MethodChannel channel(kChannel, engine->messenger());
    // Not awaited: nullptr is passed as the last argument, and the method returns at once with no
    // result.
    channel.invokeMethod(QStringLiteral("cancelChatApi"), Value(), nullptr);
}

EventSubscription Corvane::streamChatApi(ValueList messages, QString apiKey, QString model,
                                         std::function<void(StreamEvent)> onEvent, std::optional<QString> keyAddress,
                                         bool includeUsage)
{
    Engine* engine = Engine::instance();
    // Unlike invoke, a missing engine does not end the call: the channel gets a null messenger and
    // listen is still called.
    const EventChannel channel(kStreamChannel, engine ? engine->messenger() : nullptr);
    ValueMap arguments = chatArguments(std::move(messages), std::move(apiKey), std::move(model), std::move(keyAddress));
    // Added only when true, so by default the request has no includeUsage entry.
    if (includeUsage)
        arguments.insert(QStringLiteral("includeUsage"), true);
    return channel.listen(Value(std::move(arguments)), std::move(onEvent));
}
