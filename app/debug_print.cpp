/*
 * Writes one UTF-8 line to standard output and flushes at once, so it appears promptly.
 */
#include "debug_print.h"

#include <cstdio>

namespace velmora::app {

void debugPrint(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace velmora::app
