#include "diagnostics.h"

#include <cstdio>

namespace velmora {

Q_LOGGING_CATEGORY(velmoraContent, "velmora.content", QtInfoMsg)

void debugPrint(const QString& line)
{
    // One write per line: lines from the network thread never interleave with others.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

const QLoggingCategory& contentLog()
{
    return velmoraContent();
}

}  // namespace velmora
