/*
 * QML code-box helpers: trim one trailing newline for display and copy text with a toast.
 */
#include "custom_block.h"

#include "copy_to_clipboard.h"

namespace velmora::app {

QString CodeBlockActions::displayText(const QString& code)
{
    return code.endsWith(QLatin1Char('\n')) ? code.chopped(1) : code;
}

void CodeBlockActions::copy(const QString& code)
{
    copyToClipboardWithToast(code);
}

}  // namespace velmora::app
