/*
 * Writes a complete nginx configuration into the test's folder, runs nginx on it as a child
 * process and reads back its access log. For TLS the order is MakeCertificate, SetTls, then Start
 * with CertificateLines among the server lines. Start picks a port, writes the file, launches
 * nginx and returns once a connection succeeds; BaseUrl is meaningful from then on. Lines and
 * Count read the log file anew at each call. Stop ends the process and also runs from the
 * destructor.
 */
#include "testkit/nginx_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace testkit {
namespace nginx_server_detail {

// A port that was free a moment ago.
int FreePort()
{
    // Listening on port 0 lets the system choose a free port. The probe closes on return, which
    // frees the port for nginx.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// As root nginx hands its work to another user: keep it the current one, so
// that it reads the test's private folder.
QString UserLine()
{
    // Without root nginx cannot change user and warns about such a line, so none is written.
    if (geteuid() != 0)
        return QString();
    const passwd* user = getpwuid(geteuid());
    const group* team = getgrgid(getegid());
    if (!user || !team)
        return QString();
    return QStringLiteral("user %1 %2;\n")
        .arg(QString::fromLocal8Bit(user->pw_name), QString::fromLocal8Bit(team->gr_name));
}

// A file that cannot be opened reads as empty, so a log not yet made simply has no lines.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace nginx_server_detail

NginxServer::~NginxServer()
{
    Stop();
}

QString NginxServer::Program()
{
    // Looked at first because this folder is often not in an ordinary user's PATH.
    if (QFileInfo(QStringLiteral("/usr/sbin/nginx")).isExecutable())
        return QStringLiteral("/usr/sbin/nginx");
    return QStandardPaths::findExecutable(QStringLiteral("nginx"));
}

QString NginxServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(tls_ ? "https" : "http")).arg(port_);
}

int NginxServer::Count(const QString& text) const
{
    return Lines(text).size();
}

// Start removes error.log but not the access log, and nginx appends to it, so lines of an earlier
// run in the same folder are found too.
QStringList NginxServer::Lines(const QString& text) const
{
    const QByteArray log = nginx_server_detail::ReadFile(QDir(folder_).filePath(QStringLiteral("access.log")));
    QStringList lines;
    for (const QByteArray& line : log.split('\n'))
        if (!line.isEmpty() && line.contains(text.toUtf8()))
            lines.append(QString::fromUtf8(line));
    return lines;
}

// error must point to a string. An nginx still running from an earlier Start has to be stopped
// first, as both would use the same process object.
bool NginxServer::Start(const QString& folder, const QString& serverLines, QString* error)
{
    using namespace nginx_server_detail;
    const QString program = Program();
    if (program.isEmpty()) {
        *error = QStringLiteral("nginx is not installed");
        return false;
    }
    folder_ = QDir(folder).absolutePath();
    if (!QDir().mkpath(folder_)) {
        *error = QStringLiteral("cannot make %1").arg(folder_);
        return false;
    }
    const QDir dir(folder_);
    const QString log = dir.filePath(QStringLiteral("error.log"));
    // A port taken by someone else between the probe and nginx's start:
    // another one is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        if (port_ == 0)
            break;
        QString conf;
        // In the foreground nginx stays the very process that was started, so process_ can watch
        // and stop it.
        conf += QStringLiteral("daemon off;\nworker_processes 1;\n") + UserLine();
        conf += QStringLiteral("pid %1;\n").arg(dir.filePath(QStringLiteral("nginx.pid")));
        conf += QStringLiteral("error_log %1 warn;\n").arg(log);
        conf += QStringLiteral("events { worker_connections 64; }\nhttp {\n");
        conf += QStringLiteral("  log_format testkit '$remote_addr - $remote_user [$time_local] \"$request\" $status "
                               "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" range=\"$http_range\"';\n");
        conf += QStringLiteral("  access_log %1 testkit;\n").arg(dir.filePath(QStringLiteral("access.log")));
        // The built-in defaults of these folders may lie in system places that the current user
        // cannot write to.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += QStringLiteral("  %1_temp_path %2;\n").arg(QLatin1String(temp), dir.filePath(QLatin1String(temp)));
        conf += QStringLiteral("  default_type application/octet-stream;\n");
        conf +=
            QStringLiteral("  server {\n    listen 127.0.0.1:%1%2;\n").arg(port_).arg(QLatin1String(tls_ ? " ssl" : ""))
            + serverLines + QStringLiteral("  }\n}\n");
        QFile file(dir.filePath(QStringLiteral("nginx.conf")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        // Closing flushes the text to disk before nginx reads it.
        file.close();
        // A log left from an earlier attempt could still say that the address is in use and cause
        // a needless retry.
        QFile::remove(log);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setWorkingDirectory(folder_);
        // The log is named here as well as in the configuration, so that messages from before the
        // configuration is read go there too.
        process_.start(program, {QStringLiteral("-p"), folder_ + QLatin1Char('/'), QStringLiteral("-c"),
                                 file.fileName(), QStringLiteral("-e"), log});
        if (!process_.waitForStarted(5000)) {
            *error = QStringLiteral("nginx did not start: ") + process_.errorString();
            return false;
        }
        // A started process does not yet listen, so connections are tried until one succeeds, for
        // about 5 seconds at most.
        QElapsedTimer waited;
        waited.start();
        while (process_.state() == QProcess::Running && waited.elapsed() < 5000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(20);
        }
        // nginx may complain on its output or in the log, so both are searched. Only a taken
        // address is worth another port; another failure would come back the same.
        const QByteArray said = process_.readAll() + ReadFile(log);
        Stop();
        *error = QString::fromLocal8Bit(said);
        if (!said.contains("Address already in use"))
            return false;
    }
    // After five taken ports *error already holds nginx's own words, which are kept.
    if (error->isEmpty())
        *error = QStringLiteral("no free port");
    return false;
}

bool NginxServer::MakeCertificate(const QString& folder, QString* error)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("openssl is not installed");
        return false;
    }
    const QDir dir(folder);
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    // "-nodes" leaves the key without a passphrase, which nobody could type in for nginx. The
    // address is also given as subjectAltName, because clients check an IP address against that
    // rather than the common name.
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // A program that never started also fails the wait, so that case ends here too.
    if (!make.waitForFinished(30000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        *error = QStringLiteral("openssl made no certificate: ") + QString::fromLocal8Bit(make.readAll());
        return false;
    }
    return true;
}

QString NginxServer::CertificateLines(const QString& folder)
{
    const QDir dir(folder);
    return QStringLiteral("    ssl_certificate %1;\n    ssl_certificate_key %2;\n")
        .arg(dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem")));
}

void NginxServer::Stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // SIGTERM: nginx stops at once, its worker with it.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        // Forced only after SIGTERM had 5 seconds. The second wait lets the process end before a
        // new start or the destructor goes on.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

} // namespace testkit
