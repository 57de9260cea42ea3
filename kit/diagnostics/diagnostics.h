#pragma once

#include <QLoggingCategory>
#include <QString>

#include <concepts>

namespace velmora {

// One diagnostic line, whole, on standard output. Never give it a secret.
void debugPrint(const QString& line);

// One diagnostic line written in parts as they come, for lines too long to build first (every
// stored key, say). Standard output stays locked from the first part to the line's end, so the
// lines of other threads never break into it; the line ends when this goes.
class DiagnosticLine {
public:
    DiagnosticLine();
    ~DiagnosticLine();
    DiagnosticLine(const DiagnosticLine&) = delete;
    DiagnosticLine& operator=(const DiagnosticLine&) = delete;

    DiagnosticLine& operator<<(QStringView text);
};

// Lines that carry conversation text (stored conversations, requests, answers). Off unless
// turned on the way Qt programs do: QT_LOGGING_RULES="velmora.content.debug=true".
const QLoggingCategory& contentLog();

// The line is made only when the category is on, so a long conversation costs nothing when off.
template <std::invocable MakeLine>
void debugPrint(const QLoggingCategory& category, MakeLine&& makeLine)
{
    if (category.isDebugEnabled())
        debugPrint(QString(makeLine()));
}

}  // namespace velmora
