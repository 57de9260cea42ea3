#pragma once

// App's side of the platform plug-ins' channels: their names and thin awaitable wrappers. Every
// call goes through the engine's messenger; an error answer becomes a MethodCallError.

#include "engine.h"
#include "method_channel.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmora::app::channels {

inline constexpr const char* windowManager = "window_manager";
inline constexpr const char* urlLauncher = "url_launcher";
inline constexpr const char* sharedPreferences = "shared_preferences";
inline constexpr const char* secureStorage = "secure_storage";
inline constexpr const char* contextMenu = "context_menu";

// A call's argument map from key, value, key, value, ... (GCC 12 rejects braced lists inside
// coroutines, so coroutines build their maps through this).
inline void addArguments(ValueMap&) {}

template<typename V, typename... Rest>
void addArguments(ValueMap& map, const char* key, V&& value, Rest&&... rest)
{
    map.insert(QString::fromLatin1(key), Value(std::forward<V>(value)));
    addArguments(map, std::forward<Rest>(rest)...);
}

template<typename... KeysAndValues>
ValueMap argumentsOf(KeysAndValues&&... keysAndValues)
{
    ValueMap map;
    addArguments(map, std::forward<KeysAndValues>(keysAndValues)...);
    return map;
}

// The answer's value; throws velmora::engine::MethodCallError for an error, a method nobody
// handles, or when no engine runs.
inline QCoro::Task<Value> invoke(QString channel, QString method, Value arguments = {})
{
    using velmora::engine::MethodCallError;
    using velmora::engine::MethodResponse;
    auto* engine = velmora::engine::Engine::instance();
    if (!engine || !engine->messenger()) {
        throw MethodCallError(MethodResponse::error(QString::fromLatin1("no-engine"),
                                                    QString::fromLatin1("no engine is running")));
    }
    const velmora::engine::MethodChannel channelOnEngine(std::move(channel), engine->messenger());
    MethodResponse response = co_await channelOnEngine.invokeMethod(std::move(method), std::move(arguments));
    if (!response.isSuccess()) {
        throw MethodCallError(std::move(response));
    }
    co_return std::move(response.result);
}

namespace window_manager {

inline QCoro::Task<> ensureInitialized()
{
    co_await invoke(windowManager, QString::fromLatin1("ensureInitialized"));
}

inline QCoro::Task<> waitUntilReadyToShow()
{
    co_await invoke(windowManager, QString::fromLatin1("waitUntilReadyToShow"));
}

inline QCoro::Task<> setResizable(bool resizable)
{
    co_await invoke(windowManager, QString::fromLatin1("setResizable"), argumentsOf("isResizable", resizable));
}

// Logical pixels.
inline QCoro::Task<> setSize(double width, double height, bool animate = false)
{
    co_await invoke(windowManager, QString::fromLatin1("setSize"),
                    argumentsOf("width", width, "height", height, "animate", animate));
}

inline QCoro::Task<> show()
{
    co_await invoke(windowManager, QString::fromLatin1("show"));
}

}  // namespace window_manager

namespace url_launcher {

inline QCoro::Task<bool> canLaunch(QString url)
{
    const Value answer = co_await invoke(urlLauncher, QString::fromLatin1("canLaunch"), argumentsOf("url", std::move(url)));
    co_return answer.toBool();
}

inline QCoro::Task<bool> launch(QString url)
{
    const Value answer = co_await invoke(urlLauncher, QString::fromLatin1("launch"), argumentsOf("url", std::move(url)));
    co_return answer.toBool();
}

}  // namespace url_launcher

namespace context_menu {

// Shows `items` ({"id", "label"} maps) at (x, y) in the window; the chosen id, or none when the
// menu was dismissed.
inline QCoro::Task<std::optional<qint64>> show(ValueList items, double x, double y)
{
    const Value answer = co_await invoke(contextMenu, QString::fromLatin1("showContextMenu"),
                                         argumentsOf("items", std::move(items), "x", x, "y", y));
    co_return answer.integer();
}

}  // namespace context_menu

}  // namespace velmora::app::channels
