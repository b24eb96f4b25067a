/*
 * Starts local FTP servers on demand, one per kind, and gives tests a backup task pointed at one
 * of them. Requests for a server go through Site, which keeps each started one in the map behind
 * Sites, so later tests share its event list and the one served folder. That is why commands are
 * read as those since the last take, and why the fixture empties its own folder first.
 */
#include "RunFtpTestSupport.h"

#include "foundation/PathUtils.h"
#include "network/NetConnection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>

namespace kelbrin::test {

namespace {

struct TSite {
  TScriptServer Server;
  qsizetype Taken = 0; // events handed out by TakeFtpCommands
  int Probes = 0;
};

// The servers of the process; stopped by the environment at the end.
struct TSites {
  QTemporaryDir Root;
  QString RefuseFile;
  std::map<int, std::unique_ptr<TSite>> Running;
};

TSites &Sites() {
  // Never deleted, so no destructor runs at exit; the cleanup happens in the environment's
  // TearDown.
  static TSites *sites = new TSites;
  return *sites;
}

class TFtpServersEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    // The servers go first, while the folder they serve still exists.
    Sites().Running.clear();
    Sites().Root.remove();
  }
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// environment.
[[maybe_unused]] const auto *const Registered =
    ::testing::AddGlobalTestEnvironment(new TFtpServersEnvironment);

bool StartSite(TFtpKind kind, TScriptServer &server) {
  const TTestPki &pki = SharedTestPki();
  const QString root = Sites().Root.path();
  switch (kind) {
  case fkPlain:
    return StartFtpServer(server, root);
  case fkExplicit:
    return StartFtpServer(server, root, "required", pki.ServerCert, pki.ServerKey);
  case fkImplicit:
    return StartFtpServer(server, root, "implicit", pki.ServerCert, pki.ServerKey);
  case fkUntrusted:
    return StartFtpServer(server, root, "required", pki.SelfSignedCert, pki.SelfSignedKey);
  case fkRefusing:
    Sites().RefuseFile = Sites().Root.path() + "/refuse.rules";
    // The server starts with no rules file; SetFtpRefusals writes one later at this path.
    QFile(Sites().RefuseFile).remove();
    return StartFtpServer(server, root, "none", QString(), QString(),
                          {"--refuse-file", Sites().RefuseFile});
  }
  return false;
}

TSite *Site(TFtpKind kind) {
  auto &running = Sites().Running;
  auto it = running.find(kind);
  if (it != running.end())
    return it->second.get();
  auto site = std::make_unique<TSite>();
  // Only a started site enters the map, so after a failure the next call tries again and reports
  // again.
  if (!StartSite(kind, site->Server)) {
    ADD_FAILURE() << "FTP server " << int(kind) << ": " << site->Server.Error();
    return nullptr;
  }
  return running.emplace(kind, std::move(site)).first->second.get();
}

} // namespace

TScriptServer *FtpServer(TFtpKind kind) {
  TSite *site = Site(kind);
  return site ? &site->Server : nullptr;
}

QString FtpServerRoot() {
  return Sites().Root.path();
}

void SetFtpRefusals(const QStringList &rules) {
  // Starting the site is what sets RefuseFile, so this has to precede its use.
  ASSERT_NE(Site(fkRefusing), nullptr);
  QFile file(Sites().RefuseFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(rules.join('\n').toUtf8() + '\n');
}

QStringList TakeFtpCommands(TFtpKind kind) {
  TSite *site = Site(kind);
  if (!site)
    return {};
  // A connection of its own says "USER probe-<n>"; every command of the
  // run came before it.
  const QString probe = QStringLiteral("probe-%1").arg(++site->Probes);
  TNetConnection conn;
  conn.SetTimeout(10000);
  QByteArray line;
  EXPECT_TRUE(conn.Connect("127.0.0.1", site->Server.Port(), 10000));
  // Implicit TLS begins before the greeting; the other kinds are greeted in the clear. The reply
  // to USER is read but not checked, since only the server's event matters.
  if (kind == fkImplicit) {
    TTlsSettings tls;
    tls.CaFile = SharedTestPki().CaFile;
    EXPECT_TRUE(conn.StartTls(tls)) << conn.ErrorText();
  }
  EXPECT_TRUE(conn.ReadLine(line));
  EXPECT_TRUE(conn.WriteLine("USER " + probe.toUtf8()));
  EXPECT_TRUE(conn.ReadLine(line));
  conn.Close();
  EXPECT_FALSE(site->Server.WaitFor("CMD USER " + probe).isEmpty());
  const QStringList &events = site->Server.Events();
  QStringList commands;
  // With Taken at 5 and 9 events, entries 5 to 8 are scanned and Taken becomes 9; "CMD STOR a.txt"
  // is returned as "STOR a.txt".
  for (qsizetype i = site->Taken; i < events.size(); ++i)
    if (events[i].startsWith("CMD ") && !events[i].startsWith("CMD USER probe-"))
      commands << events[i].mid(4);
  site->Taken = events.size();
  return commands;
}

TFtpRunFixture::TFtpRunFixture(TFtpKind kind, const QString &folder,
                               const std::vector<std::pair<QString, QByteArray>> &files)
    : Folder(folder), Kind(kind) {
  // The run trusts the test CA as the root file of the program's certificate set.
  const QString programDir = Tree.MakeDir("program");
  EXPECT_TRUE(QFile::copy(SharedTestPki().CaFile, programDir + "/kelbackroot.pem"));
  ProgramContext().ProgramPath = programDir + '/';
  TScriptServer *server = FtpServer(kind);
  AddSource("src", files);
  TTaskSettings &s = Model.Settings;
  s.Medium = TDestMedium::Server;
  s.Compress = false;
  s.DestMode = dsmRoot; // the source folder's own name below the server folder
  TFtpParams &p = s.FtpPar;
  p.Host = "127.0.0.1";
  // Without a server the failure is already recorded; port 1 merely lets the constructor finish.
  p.Port = server ? server->Port() : 1;
  p.Username = "user";
  p.Password = "secret";
  p.Directory = '/' + folder;
  // Plain and refusing servers get 0, implicit TLS 3, explicit and untrusted 2.
  p.SecureMode = kind == fkPlain || kind == fkRefusing ? 0 : kind == fkImplicit ? 3 : 2;
  p.ConnTimeout = p.ResponseTimeOut = 15000;
  p.CaseMode = tcNone;
  p.UseTimeOffset = false;
  // Removes what an earlier test left on the shared server. The folder name must not be empty, or
  // this path would be the whole served root.
  QDir(ServerPath()).removeRecursively();
}

QString TFtpRunFixture::ServerPath(const QString &rel) const {
  return FtpServerRoot() + '/' + Folder + (rel.isEmpty() ? QString() : '/' + rel);
}

QByteArray TFtpRunFixture::ServerFile(const QString &rel) const {
  QFile file(ServerPath(rel));
  // The marker tells a file that cannot be opened from an empty one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList TFtpRunFixture::ServerFiles() const {
  QStringList list;
  const QString root = ServerPath();
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    list << MakeRelativePath(root, it.next());
  // QDirIterator promises no order, so sorting makes lists comparable.
  list.sort();
  return list;
}

void SetFileMTime(const QString &path, qint64 seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace kelbrin::test
