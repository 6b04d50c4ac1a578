// Which names a server certificate is good for: a TLS server in the test process
// shows certificates signed at test time by the harness's CA, each with other
// subject alternative names and common name, and the connection must take or
// refuse each.
#include "NetTestUtil.h"

#include "net/MailConnection.h"

#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace nettest;

// Runs one in-process handshake per data row: openssl makes a key and certificate, a new
// QSslServer presents them, and a MailConnection that is given the test CA file connects to it.
// initTestCase must have created the CA first, since every certificate is signed with its key. The
// server has no thread of its own, so it accepts, shakes hands and greets only while events are
// processed during the client's calls. Keys and certificates stay in m_dir, which is removed with
// the test object.
class TestTlsNames : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestPki m_pki;
    QString m_pkiError;
    int m_certs = 0;

    // A server certificate of the test CA with this subject and, when given,
    // this subjectAltName extension value.
    bool makeCertificate(const QString& commonName, const QString& altNames, QString* cert, QString* key,
                         QString* error)
    {
        // The counter gives each call its own file set, cert1.pem, cert1.key and so on, so no row
        // can pick up the certificate of an earlier one.
        const QString base = m_dir.path() + QStringLiteral("/cert%1").arg(++m_certs);
        *cert = base + QStringLiteral(".pem");
        *key = base + QStringLiteral(".key");
        QFile ext(base + QStringLiteral(".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        // An empty value leaves the line out altogether, so the certificate has no such extension;
        // only then can the common name count.
        if (!altNames.isEmpty())
            ext.write("subjectAltName=" + altNames.toUtf8() + "\n");
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // Closed before openssl starts, because another process reads the file and must not find
        // part of it still buffered.
        ext.close();
        const QString openssl = findProgram(QStringLiteral("openssl"));
        // First a P-256 key and a signing request, then the signature by the CA; && skips the
        // second step when the first fails. The key has no passphrase, so QSslKey can load it
        // unaided. The extensions go in at signing, through -extfile.
        return run(openssl,
                   {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    *key, QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=") + commonName},
                   error)
            && run(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                    QStringLiteral("-CA"), m_pki.caFile, QStringLiteral("-CAkey"), m_pki.caFile + QStringLiteral(".key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), *cert, QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), ext.fileName()},
                   error);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A skip here skips every test of the class.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS on this system");
        if (!m_pki.create(m_dir.path(), &m_pkiError))
            QFAIL(qPrintable(m_pkiError));
    }

    void certificateNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QString>("altNames"); // empty: no subjectAltName extension
        QTest::addColumn<bool>("accepted");
        QTest::newRow("alternative name is the host") << "localhost" << "mail.example.org" << "DNS:localhost" << true;
        // The match is in the second entry and differs in case, so the whole list must be searched
        // and case ignored.
        QTest::newRow("one of several alternative names")
            << "localhost" << "mail.example.org" << "DNS:mail.example.org,DNS:LocalHost" << true;
        // The only accepted row that rests on the common name.
        QTest::newRow("no alternative names, common name is the host") << "localhost" << "localhost" << "" << true;
        QTest::newRow("common name is the host, alternative name another")
            << "localhost" << "localhost" << "DNS:mail.example.org" << false;
        // An address entry is enough to rule out the common name, even with no DNS entry in the
        // list.
        QTest::newRow("common name is the host, only an address listed")
            << "localhost" << "localhost" << "IP:127.0.0.1" << false;
        QTest::newRow("address listed, host given as that address") << "127.0.0.1" << "localhost" << "IP:127.0.0.1"
                                                                     << true;
        QTest::newRow("common name is the address, alternative name a host name")
            << "127.0.0.1" << "127.0.0.1" << "DNS:localhost" << false;
        QTest::newRow("common name is the address, another address listed")
            << "127.0.0.1" << "127.0.0.1" << "IP:127.0.0.2" << false;
        QTest::newRow("neither names the host") << "localhost" << "mail.example.org" << "DNS:mail.example.org" << false;
    }
    void certificateNames()
    {
        QFETCH(QString, host);
        QFETCH(QString, commonName);
        QFETCH(QString, altNames);
        QFETCH(bool, accepted);
        QString certFile, keyFile, error;
        QVERIFY2(makeCertificate(commonName, altNames, &certFile, &keyFile, &error), qPrintable(error));

        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certFile);
        QCOMPARE(certs.size(), 1);
        conf.setLocalCertificate(certs.first());
        QFile keyIn(keyFile);
        QVERIFY(keyIn.open(QIODevice::ReadOnly));
        // The algorithm must agree with the "ec" key requested in makeCertificate, or the key
        // loads as null.
        conf.setPrivateKey(QSslKey(&keyIn, QSsl::Ec));
        // Concerns the server's side only: it asks the client for no certificate. The client's own
        // check is what the rows test.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSslServer server;
        server.setSslConfiguration(conf);
        // Port 0 lets the system choose a free one, which serverPort() reports below.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&server] {
            while (QTcpSocket* s = server.nextPendingConnection())
                s->write("220 ready\r\n");
        });

        MailConnection conn;
        QString why;
        const bool ok = conn.open(host, server.serverPort(), true, m_pki.caFile, &why);
        if (accepted) {
            // Reading the greeting shows that the accepted connection also carries data.
            QVERIFY2(ok, qPrintable(why));
            QByteArray line;
            QVERIFY2(conn.readLine(&line, &why), qPrintable(why));
            QCOMPARE(line, QByteArray("220 ready"));
        } else {
            QVERIFY(!ok);
            QVERIFY(!conn.isOpen());
            // The reason must name the host, so a refusal for another cause, such as an untrusted
            // CA or a failed connect, does not pass for a name mismatch.
            QVERIFY2(why.contains(QStringLiteral("not valid for the host name \"%1\"").arg(host)), qPrintable(why));
        }
        conn.close();
    }
};

QTEST_GUILESS_MAIN(TestTlsNames)
#include "test_tlsnames.moc"
