/*
 * Points standard output at a temporary file until text() or destruction, which put the saved
 * descriptor back and return what the file holds.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <unistd.h>

namespace velmora::testing {

StdoutCapture::StdoutCapture()
{
    file_.open();
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stdout);
    savedStdout_ = ::dup(STDOUT_FILENO);
    ::dup2(file_.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    text();
}

QByteArray StdoutCapture::text()
{
    std::fflush(stdout);
    if (savedStdout_ >= 0) {
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
        savedStdout_ = -1;
    }
    file_.seek(0);
    return file_.readAll();
}

}  // namespace velmora::testing
