/*
 * Runs a private Apache httpd with mod_dav over HTTPS for tests. prepare() builds everything once
 * in a temporary folder: certificates, the served and lock folders, an htpasswd file for one user
 * with a random password, and, under root, ownership for the worker account. start() picks a
 * loopback port and calls launch(), which writes httpd.conf, starts httpd in the foreground and
 * polls until it accepts connections. stop() ends the process but keeps the folder, so start() can
 * bring the same server back; the folder is removed with the object.
 */
#include "webdav_server.h"

#include "test_certificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

const QString apacheBinary = QStringLiteral("/usr/sbin/apache2");
const QString moduleFolder = QStringLiteral("/usr/lib/apache2/modules");
// Run as root, httpd hands its workers to this account, which must be able to write the files.
const char* const workerAccount = "www-data";

// Binding port 0 lets the system choose a free port; the probe closes on return, so the port is
// only likely to stay free. 0 means none could be had.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

QString randomPassword()
{
    // The 57 characters leave out l, I, O, 0 and 1. sizeof also counts the terminating null, hence
    // the minus one, so bounded(57) draws indices 0 to 56.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

}  // namespace

WebDavServer::WebDavServer()
    : directory_(std::make_unique<QTemporaryDir>())
{
    // start() runs only after prepare() succeeded; the reason for a failure in either lands in
    // error_ for errorString().
    if (prepare())
        start();
}

WebDavServer::~WebDavServer()
{
    stop();
}

QString WebDavServer::path(const QString& name) const
{
    return directory_->filePath(name);
}

QString WebDavServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(port_);
}

QString WebDavServer::caFile() const
{
    return path(QStringLiteral("ca.pem"));
}

QString WebDavServer::documentRoot() const
{
    return path(QStringLiteral("dav"));
}

bool WebDavServer::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool WebDavServer::prepare()
{
    if (!directory_->isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QFile::exists(apacheBinary)) {
        error_ = apacheBinary + QStringLiteral(" is missing (scripts/install-deps installs apache2)");
        return false;
    }
    std::optional<TestCertificates> certificates = makeTestCertificates(&error_);
    if (!certificates)
        return false;
    // Only the private key is limited to its owner; the other files are also readable by group and
    // others, for workers running as another account.
    const auto privateFile = QFile::ReadOwner | QFile::WriteOwner;
    const auto readable = privateFile | QFile::ReadGroup | QFile::ReadOther;
    if (!writeFile(caFile(), certificates->caCertificate, readable)
        || !writeFile(path(QStringLiteral("server.pem")), certificates->serverCertificate, readable)
        || !writeFile(path(QStringLiteral("server.key")), certificates->serverKey, privateFile)) {
        error_ = QStringLiteral("could not write the certificates");
        return false;
    }
    QDir folder(directory_->path());
    if (!folder.mkdir(QStringLiteral("dav")) || !folder.mkdir(QStringLiteral("lock"))) {
        error_ = QStringLiteral("could not make the served folders");
        return false;
    }

    password_ = randomPassword();
    QProcess htpasswd;
    // -c creates the file, -i reads the password from standard input instead of prompting, and -B
    // stores a bcrypt hash, so the password never appears on a command line.
    htpasswd.start(QStringLiteral("htpasswd"),
                   {QStringLiteral("-ciB"), path(QStringLiteral("htpasswd")), user()});
    htpasswd.write(password_.toUtf8() + '\n');
    htpasswd.closeWriteChannel();
    // No exit within 30 seconds, or a nonzero exit code, fails prepare() with htpasswd's standard
    // error as the reason.
    if (!htpasswd.waitForFinished(30'000) || htpasswd.exitCode() != 0) {
        error_ = QStringLiteral("htpasswd failed: ") + QString::fromLocal8Bit(htpasswd.readAllStandardError());
        return false;
    }
    QFile(path(QStringLiteral("htpasswd"))).setPermissions(readable);

    // Ownership changes only under root, the same test launch() uses to add the User and Group
    // lines.
    if (geteuid() == 0) {
        const passwd* account = getpwnam(workerAccount);
        if (!account) {
            error_ = QStringLiteral("no account ") + QLatin1String(workerAccount) + QStringLiteral(" for the workers");
            return false;
        }
        // The workers must reach the folder, write the served files and the lock database.
        QFile(directory_->path()).setPermissions(readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        for (const QString& name : {QStringLiteral("dav"), QStringLiteral("lock")}) {
            if (chown(QFile::encodeName(path(name)).constData(), account->pw_uid, account->pw_gid) != 0) {
                error_ = QStringLiteral("could not hand ") + name + QStringLiteral(" to the workers");
                return false;
            }
        }
    }
    // Zero tells start() to choose a port; after a stop, the kept port_ is tried first.
    port_ = 0;
    return true;
}

bool WebDavServer::start()
{
    if (isRunning())
        return true;
    if (!directory_->isValid() || password_.isEmpty())
        return false;
    // The probe's port can be taken before httpd binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt reuses a port from an earlier run, so a restart keeps the same base
        // URL; each retry takes a fresh port.
        if (port_ == 0 || attempt > 0)
            port_ = freeLoopbackPort();
        if (launch())
            return true;
    }
    return false;
}

bool WebDavServer::launch()
{
    const QString accountLines = geteuid() == 0
        ? QStringLiteral("User %1\nGroup %1\n").arg(QLatin1String(workerAccount))
        : QString();
    QString modules;
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "dav", "dav_fs", "ssl"}) {
        // Each name n becomes "LoadModule n_module <moduleFolder>/mod_n.so"; for example dav_fs
        // gives dav_fs_module from mod_dav_fs.so.
        modules += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(module), moduleFolder);
    }
    const QString root = directory_->path();
    // %1 is the root folder, %2 the port, %3 the account lines and %4 the modules. The last two
    // are filled in one arg() call, so any % text inside them is not substituted again.
    const QString configuration = QStringLiteral(
        "ServerRoot %1\n"
        "ServerName 127.0.0.1\n"
        "Listen 127.0.0.1:%2\n"
        "PidFile %1/httpd.pid\n"
        "ErrorLog %1/error.log\n"
        "LogLevel warn\n"
        "%3%4"
        "ServerLimit 1\nStartServers 1\nThreadsPerChild 16\nMaxRequestWorkers 16\n"
        "DavLockDB %1/lock/davlock\n"
        "DocumentRoot %1/dav\n"
        "SSLEngine on\n"
        "SSLCertificateFile %1/server.pem\n"
        "SSLCertificateKeyFile %1/server.key\n"
        "<Directory %1/dav>\n"
        "  Dav On\n"
        "  AuthType Basic\n"
        "  AuthName velmora\n"
        "  AuthUserFile %1/htpasswd\n"
        "  Require valid-user\n"
        "</Directory>\n")
        .arg(root).arg(port_).arg(accountLines, modules);
    const QString configurationFile = path(QStringLiteral("httpd.conf"));
    if (!writeFile(configurationFile, configuration.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        error_ = QStringLiteral("could not write ") + configurationFile;
        return false;
    }

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -DFOREGROUND keeps httpd attached to this QProcess, so stop() can end the server through it.
    process_->start(apacheBinary, {QStringLiteral("-f"), configurationFile, QStringLiteral("-DFOREGROUND")});
    if (!process_->waitForStarted(10'000)) {
        error_ = QStringLiteral("apache2 did not start: ") + process_->errorString();
        return false;
    }
    const QDeadlineTimer deadline(20'000);
    // Polls for up to 20 seconds: each round tries a 200 ms connection, then sleeps 50 ms. A
    // process that has exited ends the loop early.
    while (!deadline.hasExpired()) {
        if (process_->state() != QProcess::Running)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    // The error log explains the failure; stop() clears process_, so isRunning() then answers
    // false.
    QFile log(path(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    error_ = QStringLiteral("apache2 did not listen on port %1: ").arg(port_) + QString::fromUtf8(log.readAll());
    stop();
    return false;
}

void WebDavServer::stop()
{
    if (!process_)
        return;
    if (process_->state() == QProcess::Running) {
        process_->terminate();  // httpd's SIGTERM: stop now, workers too
        // If the process has not exited after 15 seconds it is killed, with 5 more seconds to
        // finish.
        if (!process_->waitForFinished(15'000)) {
            process_->kill();
            process_->waitForFinished(5'000);
        }
    }
    // Only the process goes; the folder, the password and the port stay for the next start().
    process_.reset();
}

}  // namespace velmora::testing
