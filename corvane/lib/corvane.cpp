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

namespace {

QCoro::Task<Value> invoke(QString method, Value arguments)
{
    Engine* engine = Engine::instance();
    if (!engine)
        throw MethodCallError(MethodResponse::notImplemented());
    const MethodChannel channel(QStringLiteral("corvane"), engine->messenger());
    MethodResponse response = co_await channel.invokeMethod(std::move(method), std::move(arguments));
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

}  // namespace

QCoro::Task<Value> Corvane::getModels(QString apiKey)
{
    co_return co_await invoke(QStringLiteral("getModels"), Value(oneArgument(QStringLiteral("apiKey"), std::move(apiKey))));
}

QCoro::Task<Value> Corvane::getServiceAddress()
{
    co_return co_await invoke(QStringLiteral("getServiceAddress"), Value());
}

QCoro::Task<Value> Corvane::checkServiceAddress(QString address)
{
    co_return co_await invoke(QStringLiteral("checkServiceAddress"),
                              Value(oneArgument(QStringLiteral("address"), std::move(address))));
}

QCoro::Task<Value> Corvane::getChatApi(ValueList messages, QString apiKey, QString model)
{
    ValueMap arguments;
    arguments.insert(QStringLiteral("messages"), std::move(messages));
    arguments.insert(QStringLiteral("apiKey"), std::move(apiKey));
    arguments.insert(QStringLiteral("model"), std::move(model));
    co_return co_await invoke(QStringLiteral("getChatApi"), Value(std::move(arguments)));
}
