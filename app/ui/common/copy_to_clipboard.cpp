/*
 * Puts the text on the system clipboard, then shows the localized copy-success toast.
 */
#include "copy_to_clipboard.h"

#include "screen_texts.h"

#include <toast_controller.h>

#include <QClipboard>
#include <QGuiApplication>

namespace velmora::app {

void copyToClipboardWithToast(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    toast::ToastController::instance()->show(ScreenTexts::instance().copySuccess());
}

}  // namespace velmora::app
