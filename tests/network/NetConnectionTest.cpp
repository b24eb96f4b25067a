/*
 * Drives TNetConnection against Python servers run as child processes and compares two views of a
 * dialogue: what the connection returned and the event lines the server printed. The certificates
 * come from one shared set, and the openssl tool supplies the expected fingerprints independently
 * of the code under test. Where a test claims that nothing was sent, it first waits for the
 * server's CLOSED event, since an earlier look could miss lines still on their way.
 */
#include "network/NetConnection.h"

#include "common/NetTestServers.h"
#include "common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace kelbrin {
namespace {

using test::TScriptServer;
using test::TTestPki;

class NetConnectionTest : public ::testing::Test {
protected:
  // The openssl tool's fingerprint of a certificate file, "AB:CD:...".
  static QString ToolFingerprint(const QString &certFile, const QString &digest) {
    const test::TToolResult r = test::RunTool(
        QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
         QStringLiteral("-") + digest, QStringLiteral("-in"), certFile});
    // The tool prints a label, "=" and the fingerprint; section keeps what follows the first "="
    // and trimmed drops the newline. Output without "=" yields an empty string.
    return QString::fromLatin1(r.Out).section(u'=', 1).trimmed();
  }
  // A failed ASSERT leaves only this helper, not the calling test, which carries on with its next
  // statement.
  void StartServer(TScriptServer &server, const QStringList &args) {
    ASSERT_TRUE(server.Start(QStringLiteral("line_server.py"), args)) << server.Error();
  }
  TTlsSettings TrustTestRoot() const {
    TTlsSettings tls;
    // With the system store off, the result depends on the test root alone and not on the machine
    // that runs the test.
    tls.UseSystemCa = false;
    tls.CaFile = FPki->CaFile;
    return tls;
  }

  const test::TTestPki *FPki = &test::SharedTestPki();
};

TEST_F(NetConnectionTest, StartTlsAfterPlainDialogueAndSecretsOnlyAfterIt) {
  TScriptServer server;
  StartServer(server, {QStringLiteral("--cert"), FPki->ServerCert, QStringLiteral("--key"),
                       FPki->ServerKey});
  test::TTempTree tree;
  TProtocolLog log;
  log.SetFileName(tree.Path(QStringLiteral("proto.log")));
  log.SetActive(true);

  TNetConnection conn;
  conn.SetLog(&log);
  conn.SetTimeout(20000);
  ASSERT_TRUE(conn.Connect(QStringLiteral("localhost"), server.Port(), 20000));
  QByteArray line;
  ASSERT_TRUE(conn.ReadLine(line));
  // The server greets first; after that it answers a line with "250 " and the line itself, which
  // shows what really arrived.
  EXPECT_EQ(line, "220 ready");
  ASSERT_TRUE(conn.WriteLine("EHLO me"));
  ASSERT_TRUE(conn.ReadLine(line));
  EXPECT_EQ(line, "250 EHLO me");

  // Before TLS: no secret, and no line that would smuggle a second command.
  EXPECT_FALSE(conn.WriteSecretLine("PASS early", "PASS ****"));
  // The refusal must leave the connection usable, because the dialogue goes on with STARTTLS
  // below.
  EXPECT_EQ(conn.LastError(), neProtocol);
  // The explicit length 3 matters: without it the QByteArray would end at the NUL and hold just
  // "A", which is a valid line.
  for (const QByteArray &bad : {QByteArray("A\r\nQUIT"), QByteArray("A\nB"), QByteArray("A\0B", 3)})
    EXPECT_FALSE(conn.WriteLine(bad));

  ASSERT_TRUE(conn.WriteLine("STARTTLS"));
  // This reply still travels as plain text, so it has to be read before the handshake begins.
  ASSERT_TRUE(conn.ReadLine(line));
  ASSERT_TRUE(conn.StartTls(TrustTestRoot())) << conn.ErrorText();
  EXPECT_TRUE(conn.PeerCertificate().ChainTrusted);
  EXPECT_EQ(conn.PeerCertificate().Sha256Fingerprint,
            ToolFingerprint(FPki->ServerCert, QStringLiteral("sha256")));
  EXPECT_EQ(conn.PeerCertificate().Md5Fingerprint,
            ToolFingerprint(FPki->ServerCert, QStringLiteral("md5")));
  // The first argument goes to the server, the second stands in for it in the log.
  ASSERT_TRUE(conn.WriteSecretLine("PASS s3cret", "PASS ****"));
  ASSERT_TRUE(conn.ReadLine(line));
  EXPECT_EQ(line, "250 PASS s3cret");
  ASSERT_TRUE(conn.WriteLine("QUIT"));
  ASSERT_TRUE(conn.ReadLine(line));
  conn.Close();

  ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());
  // The exact list proves a negative too: neither "PASS early" nor one of the three malformed
  // lines reached the server.
  const QStringList seen = server.Events().filter(QStringLiteral("LINE"));
  EXPECT_EQ(seen, (QStringList{"LINE EHLO me", "LINE STARTTLS", "LINE PASS s3cret", "LINE QUIT"}));
  const QByteArray logText = tree.ReadFile(QStringLiteral("proto.log"));
  EXPECT_TRUE(logText.contains("> PASS ****"));
  EXPECT_FALSE(logText.contains("> PASS s3cret")); // the echo server repeats it: "< 250 ..."
}

// Each row runs a full connection against its own server. The pinned rows that succeed use the
// self-signed certificate without a Confirm callback, so only the pin can have let them through.
TEST_F(NetConnectionTest, CertificateCheckDecidesBeforeAnyByteIsSent) {
  struct TCase {
    const char *Name;
    QString Cert, Key;
    QString Host;
    QString Pin;
    int Confirm; // -1 none, 0 refuses, 1 accepts
    bool Accepted;
  };
  const QString selfSha = ToolFingerprint(FPki->SelfSignedCert, QStringLiteral("sha256"));
  const QString selfMd5 = ToolFingerprint(FPki->SelfSignedCert, QStringLiteral("md5"));
  const QString serverSha = ToolFingerprint(FPki->ServerCert, QStringLiteral("sha256"));
  // A SHA-256 fingerprint is 32 bytes: 64 hex digits and 31 colons make 95 characters. An empty
  // result would silently turn the pinned rows into rows without a pin.
  ASSERT_EQ(selfSha.size(), 95);
  const TCase cases[] = {
      {"trusted root, by name", FPki->ServerCert, FPki->ServerKey, "localhost", "", -1, true},
      {"trusted root, by address", FPki->ServerCert, FPki->ServerKey, "127.0.0.1", "", -1, true},
      {"untrusted", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost", "", -1, false},
      {"untrusted, user refuses", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost", "", 0,
       false},
      {"untrusted, user accepts", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost", "", 1,
       true},
      {"pinned SHA-256", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost", selfSha, -1, true},
      {"pinned SHA-256 bare lower case", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost",
       selfSha.toLower().remove(u':'), -1, true},
      {"pinned MD5 text form, lower case", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost",
       selfMd5.toLower(), -1, true},
      {"pin of another certificate", FPki->ServerCert, FPki->ServerKey, "localhost", selfSha, -1,
       false},
      {"pin overrides a user who would accept", FPki->SelfSignedCert, FPki->SelfSignedKey,
       "localhost", serverSha, 1, false},
      {"pin of unknown form", FPki->SelfSignedCert, FPki->SelfSignedKey, "localhost", "AB:CD", -1,
       false},
      {"trusted root, other host name", FPki->OtherHostCert, FPki->OtherHostKey, "localhost", "",
       -1, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptServer server;
    // With --implicit the server expects TLS from the first byte, so StartTls follows Connect with
    // no dialogue between.
    StartServer(server, {QStringLiteral("--implicit"), QStringLiteral("--cert"), c.Cert,
                         QStringLiteral("--key"), c.Key});
    TTlsSettings tls = TrustTestRoot();
    tls.PinnedFingerprint = c.Pin;
    bool asked = false;
    // Rows with -1 leave Confirm unset, which must count as a refusal when the chain is not
    // trusted.
    if (c.Confirm >= 0)
      tls.Confirm = [&](const TPeerCertificate &cert) {
        asked = true;
        EXPECT_FALSE(cert.ChainTrusted);
        EXPECT_FALSE(cert.ChainError.isEmpty());
        return c.Confirm == 1;
      };
    TNetConnection conn;
    conn.SetTimeout(20000);
    ASSERT_TRUE(conn.Connect(c.Host, server.Port(), 20000));
    EXPECT_EQ(conn.StartTls(tls), c.Accepted) << conn.ErrorText();
    // A pin settles the matter without the user: Confirm 1 with serverSha pinned must leave asked
    // false, while Confirm 0 with no pin must set it.
    EXPECT_EQ(asked, c.Confirm >= 0 && c.Pin.isEmpty());
    if (c.Accepted) {
      QByteArray line;
      EXPECT_TRUE(conn.ReadLine(line));
      EXPECT_TRUE(conn.WriteSecretLine("PASS x", "PASS ****"));
      EXPECT_FALSE(server.WaitFor(QStringLiteral("LINE PASS x")).isEmpty());
    } else {
      EXPECT_EQ(conn.LastError(), neCertificate);
      EXPECT_TRUE(conn.ErrorText().startsWith(QStringLiteral("Error verifying server certificate")))
          << conn.ErrorText();
      // A refused certificate also closes the connection, so the secret below has no channel left
      // to travel on.
      EXPECT_FALSE(conn.IsOpen());
      EXPECT_FALSE(conn.WriteSecretLine("PASS x", "PASS ****"));
      ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());
      EXPECT_TRUE(server.Events().filter(QStringLiteral("LINE")).isEmpty());
    }
  }
}

TEST_F(NetConnectionTest, RefusesServersOlderThanTls12) {
  TScriptServer server;
  StartServer(server, {QStringLiteral("--implicit"), QStringLiteral("--max-tls"),
                       QStringLiteral("1.1"), QStringLiteral("--cert"), FPki->ServerCert,
                       QStringLiteral("--key"), FPki->ServerKey});
  // The server does speak TLS 1.1 to a client that allows it.
  const QString probe =
      QStringLiteral("import socket,ssl,sys\n"
                     "c=ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT);c.check_hostname=False;c.verify_"
                     "mode=ssl.CERT_NONE\n"
                     "c.set_ciphers('DEFAULT:@SECLEVEL=0');c.minimum_version=ssl.TLSVersion.TLSv1\n"
                     "s=c.wrap_socket(socket.create_connection(('127.0.0.1',int(sys.argv[1]))))\n"
                     "print(s.version())\n");
  // The probe lowers OpenSSL's security level and its minimum version, because a client with
  // default settings may itself refuse TLS 1.1.
  const test::TToolResult r = test::RunTool(
      test::SystemPython(), {QStringLiteral("-c"), probe, QString::number(server.Port())});
  // Without this proof, a server that could not complete any handshake would make the refusal
  // below look right.
  ASSERT_EQ(r.Out.trimmed(), "TLSv1.1") << r.Err;
  ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());

  TNetConnection conn;
  conn.SetTimeout(20000);
  ASSERT_TRUE(conn.Connect(QStringLiteral("localhost"), server.Port(), 20000));
  EXPECT_FALSE(conn.StartTls(TrustTestRoot()));
  // neTls, not neCertificate: the handshake itself fails, before trust is the question.
  EXPECT_EQ(conn.LastError(), neTls);
  EXPECT_FALSE(conn.IsOpen());
}

TEST_F(NetConnectionTest, SilentServerTimesOutAndCancelEndsAWaitFromAnotherThread) {
  TScriptServer server;
  StartServer(server, {QStringLiteral("--mode"), QStringLiteral("silent")});
  QByteArray line;
  {
    TNetConnection conn;
    // The short limit applies to reads and the handshake; Connect gets its own 20 seconds.
    conn.SetTimeout(50);
    ASSERT_TRUE(conn.Connect(QStringLiteral("127.0.0.1"), server.Port(), 20000));
    EXPECT_FALSE(conn.ReadLine(line));
    EXPECT_EQ(conn.LastError(), neTimeout);
    EXPECT_FALSE(conn.StartTls(TrustTestRoot()));
    EXPECT_EQ(conn.LastError(), neTimeout);
  }
  // The inner scope destroyed the first connection, and the server has to report its end before
  // the second one starts.
  ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());

  // A time-out far beyond the test's own: only the cancel can end the read.
  TNetConnection conn;
  // One day is 86,400,000 ms, which still fits a 32-bit int.
  conn.SetTimeout(24 * 3600 * 1000);
  ASSERT_TRUE(conn.Connect(QStringLiteral("127.0.0.1"), server.Port(), 20000));
  // Starts as true so that the false checked below must come from ReadLine. The main thread looks
  // at it only after join, so no lock is needed.
  bool read = true;
  std::thread reader([&] { read = conn.ReadLine(line); });
  // The cancel may arrive before or after the reader enters ReadLine; both orders must end in
  // neCancelled, so no sleep is needed.
  conn.Cancel();
  reader.join();
  EXPECT_FALSE(read);
  EXPECT_EQ(conn.LastError(), neCancelled);
  // The cancel outlasts the read it ended: later calls fail with the same error.
  EXPECT_FALSE(conn.Write("x"));
  EXPECT_EQ(conn.LastError(), neCancelled);
}

} // namespace
} // namespace kelbrin
