#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace kelbrin::test {

TTempTree::TTempTree() {
  FDir.setAutoRemove(true);
}

QString TTempTree::Path(const QString &rel) const {
  return rel.isEmpty() ? FDir.path() : FDir.path() + QLatin1Char('/') + rel;
}

QString TTempTree::WriteFile(const QString &rel, const QByteArray &data) const {
  const QString p = Path(rel);
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    ADD_FAILURE() << "cannot write " << qPrintable(p);
  return p;
}

QString TTempTree::MakeDir(const QString &rel) const {
  const QString p = Path(rel);
  QDir().mkpath(p);
  return p;
}

void TTempTree::Build(const std::vector<std::pair<QString, QByteArray>> &entries) const {
  for (const auto &[name, data] : entries) {
    if (name.endsWith(QLatin1Char('/')))
      MakeDir(name.chopped(1));
    else
      WriteFile(name, data);
  }
}

QByteArray TTempTree::ReadFile(const QString &rel) const {
  QFile f(Path(rel));
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

bool TTempTree::Exists(const QString &rel) const {
  return QFileInfo::exists(Path(rel));
}

TToolResult RunTool(const QString &program, const QStringList &args, const QByteArray &input,
                    int timeoutMs, const QString &workDir) {
  TToolResult r;
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(program, args);
  if (!p.waitForStarted(10000))
    return r;
  r.Started = true;
  if (!input.isEmpty())
    p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
  }
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  r.ExitCode = (p.exitStatus() == QProcess::NormalExit) ? p.exitCode() : -1;
  return r;
}

bool HaveTool(const QString &program) {
  if (program.startsWith(QLatin1Char('/')))
    return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QString SystemPython() {
  return QStringLiteral("/usr/bin/python3");
}

QByteArray TestData(qsizetype size, quint32 seed) {
  QByteArray out;
  out.reserve(size);
  quint32 x = seed * 2654435761u + 1;
  static const char kWords[] = "backup restore archive folder kelbrin ";
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int run = 64 + int(x % 512);
    if ((x >> 8) & 1) {
      for (int i = 0; i < run && out.size() < size; ++i)
        out.append(kWords[(x + i) % (sizeof(kWords) - 1)]);
    } else {
      for (int i = 0; i < run && out.size() < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.append(char(x & 0xff));
      }
    }
  }
  return out;
}

} // namespace kelbrin::test
