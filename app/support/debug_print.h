#pragma once

#include <diagnostics.h>

namespace velmora::app {

using velmora::contentLog;
using velmora::DiagnosticLine;
using velmora::debugPrint;

}  // namespace velmora::app
