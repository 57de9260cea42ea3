#pragma once

#include <QString>

namespace velmora::app {

// Puts the text on the clipboard as plain text and tells the user with the "copySuccess" toast.
void copyToClipboardWithToast(const QString& text);

}  // namespace velmora::app
