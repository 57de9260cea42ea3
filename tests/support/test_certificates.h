#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::testing {

// A fresh CA and a server certificate it signed for 127.0.0.1 and localhost, all PEM.
struct TestCertificates {
    QByteArray caCertificate;
    QByteArray serverCertificate;
    QByteArray serverKey;
};

std::optional<TestCertificates> makeTestCertificates(QString* error = nullptr);

}  // namespace velmora::testing
