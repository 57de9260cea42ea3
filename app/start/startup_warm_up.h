#pragma once

class QObject;

namespace velmora::app {

// Starts loading what the first page's texts and app icon need (the font configuration and
// list, the image-format plug-ins' index, the PNG decoder) on a thread of its own. Meant for
// the time the main thread waits on Qt's QML loader thread for the root's types. The thread
// belongs to `owner`, which waits for it when it goes.
void startStartupWarmUp(QObject* owner);

}  // namespace velmora::app
