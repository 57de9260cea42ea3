/*
 * Decides the layout for the process lazily: appLayout caches detectAppLayout's answer in a
 * function-local optional, and setAppLayout replaces it whenever called.
 */
#include "app_platform.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace velmora::app {

namespace {

std::optional<AppLayout>& chosenLayout()
{
    static std::optional<AppLayout> layout;
    return layout;
}

}  // namespace

AppLayout detectAppLayout()
{
#if defined(Q_OS_IOS) || defined(Q_OS_ANDROID)
    return AppLayout::Phone;
#else
    // Trimmed and lowercased, so " TRUE " counts as phone; any other value means desktop.
    const QByteArray mobile = qgetenv("QT_QUICK_CONTROLS_MOBILE").trimmed().toLower();
    return mobile == "1" || mobile == "true" ? AppLayout::Phone : AppLayout::Desktop;
#endif
}

AppLayout appLayout()
{
    auto& layout = chosenLayout();
    if (!layout)
        layout = detectAppLayout();
    return *layout;
}

void setAppLayout(AppLayout layout)
{
    chosenLayout() = layout;
}

}  // namespace velmora::app
