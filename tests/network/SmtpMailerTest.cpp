/*
 * Sends mail with TmMailer to Python SMTP servers and judges the result from outside: by the
 * server's event lines, by Python's parse of the stored message and by the protocol log. The
 * fixture supplies a server with one account and a mailer that matches it, and a test then changes
 * the few settings it is about. The server has to be started before Mailer is called, because the
 * mailer takes its port from it. The test of body forms needs no server, since it saves its
 * messages to a file.
 */
#include "network/mMailer10.h"

#include "common/NetTestServers.h"
#include "common/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace kelbrin {
namespace {

using test::TScriptServer;

class SmtpMailerTest : public ::testing::Test {
protected:
  // Starts the server with the account "anna" / "pa55 word".
  void StartServer(TScriptServer &server, QStringList args) {
    // The server stores received messages in the test's own temporary folder. args is a copy, so
    // the caller's list stays without the account options.
    args << QStringLiteral("--out") << FTree.Path() << QStringLiteral("--user")
         << QStringLiteral("anna") << QStringLiteral("--password") << QStringLiteral("pa55 word");
    ASSERT_TRUE(server.Start(QStringLiteral("smtp_server.py"), args)) << server.Error();
  }
  // Certificate and key must come from the same pair. A server started without these arguments
  // offers no TLS, which some tests rely on.
  QStringList TlsArgs(bool trusted = true) const {
    return {QStringLiteral("--cert"), trusted ? FPki->ServerCert : FPki->SelfSignedCert,
            QStringLiteral("--key"), trusted ? FPki->ServerKey : FPki->SelfSignedKey};
  }
  // A mailer that trusts the test root, with a one-line message to bob.
  std::unique_ptr<TmMailer> Mailer(const TScriptServer &server, TSecTransfer mode) const {
    auto m = std::make_unique<TmMailer>(test::SharedTestPkiDir(), QStringLiteral("ca.pem"),
                                        QString(), QString(), QByteArray());
    // The name has to be one the test certificate is issued for, or the host check would fail even
    // with a trusted root.
    m->Host = QStringLiteral("localhost");
    m->Port = server.Port();
    m->SetSecureTransfer(mode);
    m->SetTimeout(20000);
    m->UserId = QStringLiteral("anna");
    // User and password must stay equal to those in StartServer, or every login would be refused.
    m->Password = QStringLiteral("pa55 word");
    m->From = {QStringLiteral("Kelbrin Backup"), QStringLiteral("backup@example.org")};
    m->Recipients.SetEMailAddresses(QStringLiteral("bob@example.org"));
    m->Subject = QStringLiteral("Report");
    m->AddToBody(QStringLiteral("All done."));
    // Mailers of one test share this log unless the test sets another name, so a check on its
    // content may see earlier sends.
    m->SetLogname(FTree.Path(QStringLiteral("KlSmtp.log")));
    m->SetWriteLogFile(true);
    return m;
  }
  static QString Errors(const TmMailer &m) {
    QStringList texts;
    // One entry reads "type:message/reply", with the type as a number; entries are joined by "; ".
    for (const TSendError &e : m.ErrorList())
      texts << QString::number(e.ErrType) + u':' + e.ErrMsg + u'/' + e.Reply;
    return texts.join(QStringLiteral("; "));
  }

  test::TTempTree FTree;
  const test::TTestPki *FPki = &test::SharedTestPki();
};

// One message carries many awkward inputs at once, and the checks then follow it through the
// envelope, the headers, the body, the attachments, a saved copy and the log.
TEST_F(SmtpMailerTest, MessageReachesTheServerIntactAsPythonsParserReadsIt) {
  TScriptServer server;
  StartServer(server, TlsArgs());
  auto m = Mailer(server, stExplicitRequire);
  m->ContentType = ctUtf8;
  // A subject from expanded placeholders: a line break must not become a header.
  m->Subject = QStringLiteral("Backup \"Täglich\" – 3 errors\r\nBcc: evil@example.org");
  // Drops the "All done." line that Mailer put in, since the body is compared as a whole later.
  m->ClearBody();
  m->AddToBody(QStringLiteral("Line one"));
  // SMTP ends a message at a line holding a single dot. This line and the next arrive whole only
  // if the sender doubles a leading dot and the server takes it off again.
  m->AddToBody(QStringLiteral(".a line that begins with a dot"));
  m->AddToBody(QStringLiteral("."));
  m->AddToBody(QStringLiteral("Grüße, Ελληνικά, 日本"));
  m->AddToBody(QString(1200, u'x')); // longer than SMTP allows on one line
  // The comma inside the quotes belongs to the name, so this text holds two recipients and not
  // three.
  m->Recipients.SetEMailAddresses(
      QStringLiteral("\"Bob, B.\" <bob@example.org>, Carol Ä <carol@example.org>"));
  m->CCList.SetEMailAddresses(QStringLiteral("dave@example.org"));
  m->BCCList.SetEMailAddresses(QStringLiteral("erin@example.org"));
  m->From = {QStringLiteral("Kelbrin Backup"), QStringLiteral("backup@example.org")};
  m->Priority = mpHigh;
  m->AddExtraHeader(QStringLiteral("User-Agent"),
                    QStringLiteral("Kelbrin Backup - 64-bit (6.0.0)"));
  m->AddExtraHeader(QStringLiteral("Reply-To"), QStringLiteral("admin@example.org"));
  m->AddExtraHeader(QStringLiteral("reply-to"), QStringLiteral("help@example.org"));

  // 307,207 bytes leave a remainder of 1 when divided by 3, so the Base64 text ends in padding,
  // and the data is long enough to need many lines.
  const QByteArray binary = test::TestData(300 * 1024 + 7, 5);
  // A lone CR, an empty line and a line that starts with a dot must come back byte for byte,
  // although the attachment is declared as text.
  const QByteArray text("log line 1\nlog line 2 with a lone CR\r.\n\n. dot line\n");
  const QString binPath = FTree.WriteFile(QStringLiteral("files/backup.bin"), binary);
  const QString txtPath = FTree.WriteFile(QStringLiteral("files/Bericht ä.log"), text);
  const QString zipPath = FTree.WriteFile(QStringLiteral("files/log.zip"), binary.left(1000));
  // The three entry forms are a bare path, a path with a full type after "|", and a path with the
  // short form "zip". The table below expects application/octet-stream, text/plain with its
  // charset, and application/zip.
  m->Attachments.AttachedFiles = {binPath, txtPath + QStringLiteral("|text/plain; charset=utf-8"),
                                  zipPath + QStringLiteral("|zip")};
  // The -1 tells a callback that never ran from one that announced size 0.
  qint64 announced = -1, lastProgress = 0;
  bool ended = false;
  m->OnBeginSend = [&](TWorkMode, qint64 size) { announced = size; };
  m->OnSending = [&](TWorkMode, qint64 count) { lastProgress = count; };
  m->OnEndSend = [&](TWorkMode) { ended = true; };

  ASSERT_TRUE(m->Send()) << Errors(*m);
  // The wait also collects the AUTH event that came before MAIL, so the check of Events() below
  // can find it.
  const QString event = server.WaitFor(QStringLiteral("MAIL "));
  ASSERT_FALSE(event.isEmpty());
  // The envelope names the To, Cc and Bcc recipients in that order; erin must be here although no
  // header may mention her.
  EXPECT_TRUE(event.endsWith(
      QStringLiteral("rcpt=bob@example.org,carol@example.org,dave@example.org,erin@example.org")))
      << event;
  EXPECT_TRUE(server.Events().contains(QStringLiteral("AUTH LOGIN tls=1")));
  // The second field of the event, between the first and second space, is the path of the stored
  // message.
  const QString file = event.section(u' ', 1, 1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(announced, QFileInfo(file).size());
  EXPECT_GE(lastProgress, announced); // dot stuffing only adds

  const QJsonObject mail = test::ParseMail(file);
  ASSERT_FALSE(mail.isEmpty());
  EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty());
  const QJsonObject h = mail[QStringLiteral("headers")].toObject();
  // The whole subject must come back, the "Bcc:" text included, as one header value.
  EXPECT_EQ(h[QStringLiteral("Subject")].toArray().at(0).toString(), m->Subject);
  // This covers two ways to leak: the line break in the subject and the real BCCList.
  EXPECT_FALSE(h.contains(QStringLiteral("Bcc")));
  EXPECT_EQ(h[QStringLiteral("To")].toArray().at(0).toString(),
            QStringLiteral("\"Bob, B.\" <bob@example.org>, Carol Ä <carol@example.org>"));
  EXPECT_EQ(h[QStringLiteral("Cc")].toArray().at(0).toString(), QStringLiteral("dave@example.org"));
  EXPECT_EQ(h[QStringLiteral("From")].toArray().at(0).toString(),
            QStringLiteral("Kelbrin Backup <backup@example.org>"));
  EXPECT_EQ(h[QStringLiteral("Reply-To")].toArray(),
            QJsonArray{QStringLiteral("help@example.org")});
  EXPECT_EQ(h[QStringLiteral("X-Priority")].toArray().at(0).toString(), QStringLiteral("2 (High)"));
  EXPECT_EQ(mail[QStringLiteral("bodyType")].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(mail[QStringLiteral("bodyCharset")].toString(), QStringLiteral("utf-8"));
  // The exact match covers the dot lines, the non-Latin text and the 1200-character line together.
  // The parser's text ends with one more newline than the joined lines.
  EXPECT_EQ(mail[QStringLiteral("body")].toString(), m->Body.join(u'\n') + u'\n');

  const QJsonArray att = mail[QStringLiteral("attachments")].toArray();
  ASSERT_EQ(att.size(), 3);
  const struct {
    QString Name, Type;
    QByteArray Data;
  } expected[] = {
      {QStringLiteral("backup.bin"), QStringLiteral("application/octet-stream"), binary},
      {QStringLiteral("Bericht ä.log"), QStringLiteral("text/plain"), text},
      {QStringLiteral("log.zip"), QStringLiteral("application/zip"), binary.left(1000)}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject a = att.at(i).toObject();
    EXPECT_EQ(a[QStringLiteral("filename")].toString(), expected[i].Name);
    EXPECT_EQ(a[QStringLiteral("type")].toString(), expected[i].Type);
    // EXPECT_TRUE on a comparison prints no operands, so a mismatch does not pour 300 KB into the
    // test output.
    EXPECT_TRUE(QByteArray::fromBase64(a[QStringLiteral("data")].toString().toLatin1()) ==
                expected[i].Data);
  }
  // The charset given after the type arrives as a parameter of its own, which is why the type
  // above is compared as plain text/plain.
  EXPECT_EQ(att.at(1).toObject()[QStringLiteral("params")].toObject()[QStringLiteral("charset")],
            QStringLiteral("utf-8"));

  // The same message saved to a file reads the same.
  ASSERT_TRUE(m->SaveToFile(FTree.Path(QStringLiteral("saved.eml"))));
  const QJsonObject saved = test::ParseMail(FTree.Path(QStringLiteral("saved.eml")));
  EXPECT_EQ(saved[QStringLiteral("attachments")], mail[QStringLiteral("attachments")]);
  EXPECT_EQ(saved[QStringLiteral("body")], mail[QStringLiteral("body")]);

  const QByteArray log = FTree.ReadFile(QStringLiteral("KlSmtp.log"));
  EXPECT_TRUE(log.contains("> AUTH LOGIN")) << log;
  EXPECT_TRUE(log.contains("> ****"));
  EXPECT_FALSE(log.contains("pa55"));
  // AUTH LOGIN sends the user name and the password as Base64 on separate lines, so a search for
  // the plain text alone would miss a leak.
  EXPECT_FALSE(log.contains(QByteArray("pa55 word").toBase64()));
  EXPECT_FALSE(log.contains(QByteArray("anna").toBase64()));
}

// Shows how the content type and the characters decide the charset together: "Grüße" fits
// iso-8859-1 and is sent so under ctAscii, while Greek text under the same type moves to utf-8
// instead of losing characters.
TEST_F(SmtpMailerTest, BodyFormsByContentType) {
  const QString latin = QStringLiteral("Grüße");
  const QString greek = QStringLiteral("Ελληνικά");
  const QString html = QStringLiteral("<p>Grüße</p>");
  const struct {
    const char *Name;
    TContentType Type;
    QString Body, Html;
    const char *Charset; // of the plain-text part
  } cases[] = {
      {"plain Latin-1", ctAscii, latin, "", "iso-8859-1"},
      {"plain beyond Latin-1 keeps every character", ctAscii, greek, "", "utf-8"},
      {"UTF-8", ctUtf8, latin, "", "utf-8"},
      {"HTML alone", ctHtml, "", html, ""},
      {"HTML with a plain alternative", ctHtml, latin, html, "iso-8859-1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TmMailer m;
    m.ContentType = c.Type;
    if (!c.Body.isEmpty())
      m.AddToBody(c.Body);
    if (!c.Html.isEmpty())
      m.HTMLBody << c.Html;
    const QString file = FTree.Path(QStringLiteral("form.eml"));
    ASSERT_TRUE(m.SaveToFile(file));
    const QJsonObject mail = test::ParseMail(file);
    // A part that was set comes back with a final newline, and one that was left out as an empty
    // string, not as a lone newline.
    EXPECT_EQ(mail[QStringLiteral("body")].toString(),
              c.Body.isEmpty() ? QString() : c.Body + u'\n');
    EXPECT_EQ(mail[QStringLiteral("html")].toString(),
              c.Html.isEmpty() ? QString() : c.Html + u'\n');
    EXPECT_EQ(mail[QStringLiteral("bodyCharset")].toString(), QLatin1String(c.Charset));
  }
}

TEST_F(SmtpMailerTest, TlsModesAndSaslMechanisms) {
  struct TCase {
    const char *Name;
    TSecTransfer Mode;
    // ServerTls gives the server a certificate; Implicit makes it speak TLS from the first byte
    // instead of offering STARTTLS.
    bool ServerTls, Implicit;
    QString Mechs;
    QString Password;
    int Auth;        // -1 no AUTH seen, else the tls flag of the AUTH seen
    int Error;       // -1 none, else the TSendErrorType of the single entry
    bool LogWarning; // "continuing without it" in the protocol log
  };
  const QString right = QStringLiteral("pa55 word");
  // The two rows without an offered STARTTLS mark the difference between the modes: stExplicit
  // goes on in plain text, logs in and leaves a warning, while stExplicitRequire stops with
  // seNoSecure before any AUTH.
  const TCase cases[] = {
      {"implicit TLS, PLAIN", stImplicit, true, true, "PLAIN", right, 1, -1, false},
      {"STARTTLS if offered, CRAM-MD5", stExplicit, true, false, "CRAM-MD5", right, 1, -1, false},
      {"STARTTLS required, CRAM-SHA1", stExplicitRequire, true, false, "CRAM-SHA1", right, 1, -1,
       false},
      {"STARTTLS required, LOGIN preferred", stExplicitRequire, true, false,
       "CRAM-SHA1,CRAM-MD5,PLAIN,LOGIN", right, 1, -1, false},
      {"no TLS chosen, LOGIN", stNone, false, false, "LOGIN", right, 0, -1, false},
      {"STARTTLS if offered, not offered", stExplicit, false, false, "PLAIN", right, 0, -1, true},
      {"STARTTLS required, not offered", stExplicitRequire, false, false, "PLAIN", right, -1,
       seNoSecure, false},
      {"wrong password, PLAIN", stImplicit, true, true, "PLAIN", "wrong", 1, seSmtp, false},
      {"wrong password, CRAM-MD5", stImplicit, true, true, "CRAM-MD5", "wrong", 1, seSmtp, false},
      {"user without password: no AUTH", stImplicit, true, true, "PLAIN", "", -1, -1, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptServer server;
    QStringList args{QStringLiteral("--mechs"), c.Mechs};
    if (c.ServerTls)
      args << TlsArgs();
    if (c.Implicit)
      args << QStringLiteral("--implicit");
    StartServer(server, args);
    auto m = Mailer(server, c.Mode);
    // A log per row keeps the warning of one row from being found in the check of another.
    m->SetLogname(FTree.Path(QStringLiteral("%1.log").arg(c.Name)));
    m->Password = c.Password; // empty: no authentication at all
    const bool sent = m->Send();
    EXPECT_EQ(sent, c.Error < 0) << Errors(*m);
    if (c.Error >= 0) {
      // The count is asserted first because front() on an empty list is undefined.
      ASSERT_EQ(m->ErrorList().size(), 1u);
      EXPECT_EQ(m->ErrorList().front().ErrType, c.Error);
      if (c.Error == seSmtp) {
        EXPECT_EQ(m->ErrorList().front().ErrMsg, QStringLiteral("Authentication Failed"));
      }
    }
    ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());
    // The anchor keeps only events that begin with AUTH, not those that merely contain the word.
    const QStringList auth = server.Events().filter(QRegularExpression(QStringLiteral("^AUTH ")));
    if (c.Auth < 0) {
      EXPECT_TRUE(auth.isEmpty()) << auth.join(u'|');
    } else {
      // Section -1 is the last name in the list: "CRAM-SHA1,CRAM-MD5,PLAIN,LOGIN" with Auth 1
      // gives "AUTH LOGIN tls=1". A new row must therefore put the mechanism it expects last.
      EXPECT_EQ(auth, QStringList{QStringLiteral("AUTH %1 tls=%2")
                                      .arg(c.Mechs.section(u',', -1), QString::number(c.Auth))});
    }
    // A row without AUTH can still deliver: the user without a password is expected to send one
    // mail.
    EXPECT_EQ(server.Events().filter(QStringLiteral("MAIL ")).size(), sent ? 1 : 0);
    const QByteArray log = FTree.ReadFile(QStringLiteral("%1.log").arg(c.Name));
    EXPECT_EQ(log.contains("continuing without it"), c.LogWarning);
  }
}

TEST_F(SmtpMailerTest, CertificateThatFailsTheCheckGetsNoCredential) {
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit);
    TScriptServer server;
    // The self-signed certificate is issued for localhost, so the missing trust is the only reason
    // for the check to fail.
    QStringList args = TlsArgs(false);
    if (implicit)
      args << QStringLiteral("--implicit");
    StartServer(server, args);
    // stExplicit accepts a server without TLS, yet a failed certificate check must not make it
    // fall back to plain text.
    auto m = Mailer(server, implicit ? stImplicit : stExplicit);
    EXPECT_FALSE(m->Send());
    ASSERT_EQ(m->ErrorList().size(), 1u);
    EXPECT_EQ(m->ErrorList().front().ErrType, seSmtp);
    EXPECT_TRUE(m->ErrorList().front().ErrMsg.startsWith(
        QStringLiteral("Error verifying server certificate")))
        << Errors(*m);
    // The connection has to be over before the absence of AUTH and MAIL means anything.
    ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());
    EXPECT_TRUE(server.Events().filter(QStringLiteral("AUTH")).isEmpty());
    EXPECT_TRUE(server.Events().filter(QStringLiteral("MAIL")).isEmpty());
  }
}

TEST_F(SmtpMailerTest, RefusedRecipientsAreListedOneByOne) {
  TScriptServer server;
  StartServer(server, {QStringLiteral("--reject"), QStringLiteral("nobody@example.org"),
                       QStringLiteral("--reject"), QStringLiteral("gone@example.org")});
  // Both rounds use one server, so its events add up. The accepting round comes first and accounts
  // for the single MAIL counted after the loop.
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn);
    auto m = Mailer(server, stNone);
    m->ContinueOnFailedRecipient = goOn;
    // The good address stands between two refused ones, which shows whether the mailer went on
    // after the first refusal.
    m->Recipients.SetEMailAddresses(
        QStringLiteral("nobody@example.org, bob@example.org, gone@example.org"));
    // Send reports false even when bob got the message: one refused recipient is enough.
    EXPECT_FALSE(m->Send());
    // Going on collects both refusals; otherwise the first one ends the send and stands alone.
    ASSERT_EQ(m->ErrorList().size(), goOn ? 2u : 1u) << Errors(*m);
    EXPECT_EQ(m->ErrorList()[0].ErrType, seFailedRecipient);
    EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("nobody@example.org"));
    EXPECT_TRUE(m->ErrorList()[0].Reply.startsWith(QStringLiteral("550 5.1.1")));
    if (goOn) {
      EXPECT_EQ(m->ErrorList()[1].ErrMsg, QStringLiteral("gone@example.org"));
      EXPECT_TRUE(
          server.WaitFor(QStringLiteral("MAIL ")).endsWith(QStringLiteral("rcpt=bob@example.org")));
    }
    ASSERT_FALSE(server.WaitFor(QStringLiteral("CLOSED")).isEmpty());
  }
  EXPECT_EQ(server.Events().filter(QStringLiteral("MAIL ")).size(), 1);

  // An address that would smuggle a command never reaches the server.
  auto m = Mailer(server, stNone);
  m->Recipients.Clear();
  // Add puts the address in directly, without the parsing of SetEMailAddresses. Set between the
  // brackets of a RCPT command, this text would make two commands out of one.
  m->Recipients.Add({QString(), QStringLiteral("bob@example.org>\r\nRCPT TO:<evil@example.org")});
  EXPECT_FALSE(m->Send());
  ASSERT_EQ(m->ErrorList().size(), 1u);
  EXPECT_EQ(m->ErrorList()[0].ErrType, seFailedRecipient);
}

TEST_F(SmtpMailerTest, ACancelBeforeTheSendIsKeptUntilReset) {
  TScriptServer server;
  StartServer(server, {});
  auto m = Mailer(server, stNone);
  m->Cancel();
  // Send does not clear an earlier cancel, so a request that comes just before the send is not
  // lost.
  EXPECT_FALSE(m->Send());
  ASSERT_EQ(m->ErrorList().size(), 1u) << Errors(*m);
  EXPECT_EQ(m->ErrorList()[0].ErrMsg, QStringLiteral("Canceled by user"));
  m->ResetCancel();
  // The same mailer works again after the reset, and the count below shows that the cancelled
  // attempt delivered nothing.
  EXPECT_TRUE(m->Send()) << Errors(*m);
  EXPECT_FALSE(server.WaitFor(QStringLiteral("MAIL ")).isEmpty());
  EXPECT_EQ(server.Events().filter(QStringLiteral("MAIL ")).size(), 1);
}

// A server that never stops talking, that drips its reply, or that never
// ends a line: the send ends with an error, and the protocol log holds a
// bounded share of what it sent.
TEST_F(SmtpMailerTest, AServerThatNeverStopsTalkingEndsTheSendWithABoundedLog) {
  // TimeoutMs limits the wait for a reply and ConversationMs the whole exchange. The large values
  // keep a limit out of play: 600 with 600000 lets the reply limit strike, 20000 with 600 the
  // conversation limit.
  struct {
    const char *Mode;
    int TimeoutMs;
    int ConversationMs;
    const char *Error;
  } const cases[] = {
      {"endless-greeting", 20000, 600000, "longer than 1000 lines"},
      {"endless-ehlo", 20000, 600000, "longer than 1000 lines"},
      {"endless-data", 20000, 600000, "longer than 1000 lines"},
      {"long-line", 20000, 600000, "line longer than 4096 bytes"},
      // Each byte comes within the time-out of a read: the reply's time-out
      // ends it, or else the conversation's.
      {"drip", 600, 600000, "did not complete its answer in time"},
      {"drip", 20000, 600, "did not complete its answer in time"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    // The size check below must measure this round's log alone.
    QFile::remove(FTree.Path(QStringLiteral("KlSmtp.log")));
    TScriptServer server;
    // Started directly, because StartServer would run another script and add account options.
    ASSERT_TRUE(server.Start(QStringLiteral("scripted_smtp.py"),
                             {QStringLiteral("--mode"), QString::fromLatin1(c.Mode)}))
        << server.Error();
    auto m = Mailer(server, stNone);
    // Without a user there is no login step, so the exchange depends only on the scripted replies.
    m->UserId.clear();
    m->SetTimeout(c.TimeoutMs);
    m->SetConversationLimit(c.ConversationMs);
    EXPECT_FALSE(m->Send());
    EXPECT_TRUE(Errors(*m).contains(QLatin1String(c.Error))) << Errors(*m).toStdString();
    // 64 * 1024 is 65,536 bytes, a fixed ceiling however much the server sent.
    EXPECT_LT(QFileInfo(FTree.Path(QStringLiteral("KlSmtp.log"))).size(), 64 * 1024);
  }
}

} // namespace
} // namespace kelbrin
