#include "diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

Q_LOGGING_CATEGORY(velmoraContent, "velmora.content", QtInfoMsg)

void debugPrint(const QString& line)
{
    DiagnosticLine() << line;
}

DiagnosticLine::DiagnosticLine()
{
    flockfile(stdout);
}

DiagnosticLine::~DiagnosticLine()
{
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

DiagnosticLine& DiagnosticLine::operator<<(QStringView text)
{
    // Encoded through a buffer on the stack: no copy of a long line is ever made.
    constexpr qsizetype chunk = 1024;
    char encoded[4 * chunk];
    while (!text.isEmpty()) {
        const QStringView part = text.first(std::min(chunk, text.size()));
        Q_ASSERT(encoder_.requiredSpace(part.size()) <= qsizetype(sizeof encoded));
        const char* end = encoder_.appendToBuffer(encoded, part);
        std::fwrite(encoded, 1, size_t(end - encoded), stdout);
        text = text.sliced(part.size());
    }
    return *this;
}

const QLoggingCategory& contentLog()
{
    return velmoraContent();
}

}  // namespace velmora
