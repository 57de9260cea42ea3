#pragma once

#include <QString>

namespace velmora::app {

// One diagnostic line on standard output. Never give it the API key.
void debugPrint(const QString& line);

}  // namespace velmora::app
