#include "corvane.h"

#include "engine/engine.h"
#include "engine/method_call.h"
#include "engine/method_channel.h"

using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::engine::Engine;
using velmora::engine::MethodCallError;
using velmora::engine::MethodChannel;
using velmora::engine::MethodResponse;

QCoro::Task<Value> Corvane::getChatApi(ValueList messages, QString apiKey, QString model)
{
    Engine* engine = Engine::instance();
    if (!engine)
        throw MethodCallError(MethodResponse::notImplemented());

    ValueMap arguments;
    arguments.insert(QStringLiteral("messages"), std::move(messages));
    arguments.insert(QStringLiteral("apiKey"), std::move(apiKey));
    arguments.insert(QStringLiteral("model"), std::move(model));

    const MethodChannel channel(QStringLiteral("corvane"), engine->messenger());
    MethodResponse response = co_await channel.invokeMethod(QStringLiteral("getChatApi"), Value(std::move(arguments)));
    if (!response.isSuccess())
        throw MethodCallError(std::move(response));
    co_return std::move(response.result);
}
