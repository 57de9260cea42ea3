/*
 * Lets the app drive the main window over the window_manager channel: handleMethodCall checks each
 * call's arguments and answers bad-args itself, then hands valid values to setResizable and
 * setSize. Fixing the window pins its minimum and maximum to the current size and saves the
 * earlier limits, which making it resizable again restores. setSize must loosen and re-pin those
 * limits while the window is fixed. resizable_ starts true and tracks this state, so it changes
 * only through setResizable.
 */
#include "window_manager_plugin.h"

#include "plugin_arguments.h"

#include <QQuickWindow>

namespace velmora::plugins {

using engine::MethodCall;
using engine::MethodResult;

namespace {

constexpr int kLargestExtent = (1 << 24) - 1;  // Qt's own limit on a window's width and height

}  // namespace

void WindowManagerPlugin::registerWith(engine::PluginRegistrar* registrar)
{
    auto* plugin = new WindowManagerPlugin(registrar->window(), registrar->messenger());
    engine::MethodChannel(kChannelName, registrar->messenger())
        .setMethodCallHandler([plugin](const MethodCall& call, MethodResult result) {
            plugin->handleMethodCall(call, std::move(result));
        });
}

WindowManagerPlugin::WindowManagerPlugin(QQuickWindow* window, QObject* parent)
    : QObject(parent)
    , window_(window)
{
}

void WindowManagerPlugin::handleMethodCall(const MethodCall& call, MethodResult result)
{
    const QString& method = call.method;
    // Answered before the window check, so it succeeds even after the window is gone.
    if (method == QLatin1String("ensureInitialized")) {
        result.success();
        return;
    }
    // window_ is a QPointer, so it reads null once the window is destroyed; every branch below
    // dereferences it.
    if (!window_) {
        result.error(QStringLiteral("no-window"), QStringLiteral("the main window is gone"));
        return;
    }
    if (method == QLatin1String("waitUntilReadyToShow")) {
        // The window exists and holds its content from registration on, so it is ready now.
        if (!call.arguments.isNull() && !call.arguments.isMap()) {
            answerBadArguments(result, QStringLiteral("options must be a map or null"));
            return;
        }
        result.success();
    } else if (method == QLatin1String("setResizable")) {
        const auto resizable = boolArgument(call, u"isResizable");
        if (!resizable) {
            answerBadArguments(result, QStringLiteral("isResizable must be a bool"));
            return;
        }
        setResizable(*resizable);
        result.success();
    } else if (method == QLatin1String("setSize")) {
        const auto width = numberArgument(call, u"width");
        const auto height = numberArgument(call, u"height");
        // The range is checked on the raw numbers before rounding, so 0.4 is refused while 1.4
        // becomes 1; the upper bound keeps qRound's int result in range.
        if (!width || !height || *width < 1 || *height < 1 || *width > kLargestExtent || *height > kLargestExtent) {
            answerBadArguments(result, QStringLiteral("width and height must be numbers of at least 1"));
            return;
        }
        setSize(QSize(qRound(*width), qRound(*height)));
        result.success();
    } else if (method == QLatin1String("show")) {
        // raise and requestActivate follow show so a window that was already visible behind others
        // is also brought forward and asked for focus.
        window_->show();
        window_->raise();
        window_->requestActivate();
        result.success();
    } else {
        result.notImplemented();
    }
}

void WindowManagerPlugin::setResizable(bool resizable)
{
    // Repeating the current state returns early; otherwise a second false would overwrite the
    // saved limits with the pinned size.
    if (resizable == resizable_) {
        return;
    }
    if (resizable) {
        window_->setMinimumSize(freeMinimumSize_);
        window_->setMaximumSize(freeMaximumSize_);
    } else {
        freeMinimumSize_ = window_->minimumSize();
        freeMaximumSize_ = window_->maximumSize();
        window_->setMinimumSize(window_->size());
        window_->setMaximumSize(window_->size());
    }
    resizable_ = resizable;
}

void WindowManagerPlugin::setSize(QSize size)
{
    if (!resizable_) {
        // A fixed window keeps min = max; widen the limits first so the new size is allowed.
        window_->setMinimumSize(QSize(0, 0));
        window_->setMaximumSize(QSize(kLargestExtent, kLargestExtent));
    }
    window_->resize(size);
    if (!resizable_) {
        // Pinned again at the new size, so after setSize(800, 600) a fixed window stays at exactly
        // 800x600.
        window_->setMinimumSize(size);
        window_->setMaximumSize(size);
    }
}

}  // namespace velmora::plugins
