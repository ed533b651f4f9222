#pragma once
// The nginx of the system, run by a test on a loopback port with a
// configuration of its own: prefix, pid file, logs and temporary folders
// all in a folder the test gives, in the foreground, as the current user.
// It is stopped when the object goes.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testkit {

class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The nginx program; empty when it is not installed.
    static QString Program();

    // Starts nginx with the given lines inside its one "server" block (the
    // "listen" line is added) and waits until it accepts connections.
    // False, with *error holding what nginx said, when it does not.
    bool Start(const QString& folder, const QString& serverLines, QString* error);
    void Stop();
    // Before Start: the server speaks TLS (its "ssl_certificate" lines come
    // with the server lines).
    void SetTls(bool tls) { tls_ = tls; }
    // Makes, with openssl, a key ("key.pem") and a certificate that signs
    // itself ("cert.pem") for 127.0.0.1 in folder, trusted by nobody. False,
    // with *error telling why, when it cannot.
    static bool MakeCertificate(const QString& folder, QString* error);
    // The "ssl_certificate" lines for what MakeCertificate made in folder.
    static QString CertificateLines(const QString& folder);

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" ("https" with TLS)
    QString BaseUrl() const;
    // How many lines of the access log so far hold text.
    int Count(const QString& text) const;
    // The lines of the access log so far that hold text. A line is written
    // when its request ends (a client that goes away ends it too): the
    // request, status and bytes sent as nginx's "combined" format has them,
    // then the Range header asked for, as range="bytes=100-" (empty: none).
    QStringList Lines(const QString& text) const;

private:
    QProcess process_;
    QString folder_;
    int port_ = 0;
    bool tls_ = false;
};

} // namespace testkit
