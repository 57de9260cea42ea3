#pragma once

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace velmora::testing {

// Apache httpd with mod_dav on 127.0.0.1 over HTTPS, started from a configuration of its own in a
// temporary folder (no system service): basic auth for one generated user, a CA and a server
// certificate made for this instance. Its folder goes with it.
class WebDavServer {
public:
    WebDavServer();
    ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    // False, with the reason (and the server's error log) in errorString(), when it did not start.
    bool isRunning() const;
    QString errorString() const { return error_; }

    // Stops the server and starts it again on the same port with the same files, for a server
    // that is away for a while. start() answers isRunning().
    void stop();
    bool start();

    quint16 port() const { return port_; }
    // "https://127.0.0.1:PORT/", the root of the served folder.
    QString baseUrl() const;
    QString user() const { return QStringLiteral("velmora"); }
    QString password() const { return password_; }
    // PEM file of the CA that signed the server's certificate.
    QString caFile() const;
    // The folder the server serves, to look at what it stores.
    QString documentRoot() const;

private:
    bool prepare();
    bool launch();
    QString path(const QString& name) const;

    std::unique_ptr<QTemporaryDir> directory_;
    std::unique_ptr<QProcess> process_;
    QString password_;
    QString error_;
    quint16 port_ = 0;
};

}  // namespace velmora::testing
