#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace velmora::testing {

// Collects what is written to standard output while it lives; text() stops and returns it.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    QByteArray text();

private:
    QTemporaryFile file_;
    int savedStdout_ = -1;
};

}  // namespace velmora::testing
