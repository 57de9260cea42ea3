#pragma once

#include "engine.h"
#include "method_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder, so that settings and paths never
// touch a real user's files. Runs before main (call it from a namespace-scope initializer).
inline bool useTemporaryHome()
{
    static QTemporaryDir home;
    const QString path = home.path();
    qputenv("HOME", path.toUtf8());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = path + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(folder);
        qputenv(variable, folder.toUtf8());
    }
    return home.isValid();
}

// A real engine on an offscreen window; plug-ins register with it as the host program does.
struct PluginHarness {
    QQuickWindow window;
    velmora::engine::Engine engine{&window};

    template<typename Plugin>
    void registerPlugin()
    {
        Plugin::registerWith(engine.registrarForPlugin(QString::fromLatin1(Plugin::kChannelName)));
    }

    velmora::engine::MethodResponse call(const QString& channel, const QString& method, const velmora::Value& arguments = {})
    {
        const velmora::engine::MethodChannel methodChannel(channel, engine.messenger());
        return QCoro::waitFor(methodChannel.invokeMethod(method, arguments));
    }
};
