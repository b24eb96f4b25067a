/*
 * Checks zip archives from outside the code that wrote them and reads back their directory for
 * tests to inspect. The tool checks run a program through RunTool and turn its exit code, in some
 * also its output, into a string that is empty on success. CompareTrees follows the same
 * convention, so it can judge a folder that SevenZipExtract has just filled. ReadArchiveRecords
 * instead uses the program's own zip parsers, on one file or across segments.
 */
#include "ZipWriteTestSupport.h"

#include "copyengine/ZipNames.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kelbrin::test {

// The same seed gives the same bytes on every run, so a failing test can be repeated.
QByteArray RandomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator rnd(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i)
    out[i] = char(rnd.bounded(256));
  return out;
}

namespace {

// Names are gathered in a set, so order and repeats do not count. An empty list on standard input
// skips the name comparison but not the content check. Folder entries keep their trailing slash,
// so expected names need it too.
const char *const PythonCheckScript = R"PY(
import os, sys, zipfile
zp, base = sys.argv[1], sys.argv[2]
expected = set(l for l in sys.stdin.read().split('\n') if l)
names = set()
with zipfile.ZipFile(zp) as z:
    for info in z.infolist():
        names.add(info.filename)
        path = os.path.join(base, info.filename)
        if info.is_dir():
            if not os.path.isdir(path):
                print('no folder for', info.filename); sys.exit(1)
            continue
        with z.open(info) as f:
            data = f.read()
        with open(path, 'rb') as f:
            if f.read() != data:
                print('content differs:', info.filename); sys.exit(1)
if expected and names != expected:
    print('names', sorted(names), 'expected', sorted(expected)); sys.exit(1)
print('ok')
)PY";

// The exit code suffix keeps the text non-empty even for a tool that printed nothing; otherwise a
// silent failure would read as success.
QString Output(const TToolResult &r) {
  return QString::fromUtf8(r.Out + r.Err) + QStringLiteral(" (exit %1)").arg(r.ExitCode);
}

} // namespace

QString PythonZipCheck(const QString &zip, const QString &base, const QStringList &expected) {
  const TToolResult r = RunTool(SystemPython(), {"-c", PythonCheckScript, zip, base},
                                expected.join(QLatin1Char('\n')).toUtf8(), 600000);
  return r.ExitCode == 0 && r.Out.startsWith("ok") ? QString() : Output(r);
}

QString UnzipTest(const QString &zip) {
  const TToolResult r = RunTool("unzip", {"-t", zip}, {}, 600000);
  return r.ExitCode == 0 ? QString() : Output(r);
}

QString SevenZipTest(const QString &zip, const QByteArray &password) {
  QStringList args{"t", "-bd"};
  args << (QStringLiteral("-p") + QString::fromUtf8(password)) << zip;
  const TToolResult r = RunTool("7z", args, {}, 1200000);
  return r.ExitCode == 0 && r.Out.contains("Everything is Ok") ? QString() : Output(r);
}

QString SevenZipExtract(const QString &zip, const QByteArray &password, const QString &dir) {
  QStringList args{"x", "-y", "-bd"};
  args << (QStringLiteral("-p") + QString::fromUtf8(password)) << (QStringLiteral("-o") + dir)
       << zip;
  const TToolResult r = RunTool("7z", args, {}, 1200000);
  return r.ExitCode == 0 ? QString() : Output(r);
}

QString CompareTrees(const QString &a, const QString &b) {
  auto list = [](const QString &root) {
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      // The slash marks folders, so a file "x" and a folder "x/" count as different names, and the
      // content loop can skip folders.
      names << QDir(root).relativeFilePath(it.filePath()) +
                   (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order, and the lists are compared position by position.
    names.sort();
    return names;
  };
  const QStringList na = list(a), nb = list(b);
  if (na != nb)
    return QStringLiteral("names differ: [%1] vs [%2]").arg(na.join(", "), nb.join(", "));
  for (const QString &n : na) {
    if (n.endsWith(QLatin1Char('/')))
      continue;
    QFile fa(a + "/" + n), fb(b + "/" + n);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
      return QStringLiteral("cannot open ") + n;
    if (fa.readAll() != fb.readAll())
      return QStringLiteral("content differs: ") + n;
  }
  return QString();
}

QStringList FilesIn(const QString &dir) {
  QStringList names =
      QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // This sort is case-sensitive ("B" before "a"), unlike the default order of QDir.
  names.sort();
  return names;
}

TArchiveRecords ReadArchiveRecords(const QString &zip) {
  TArchiveRecords out;
  QFile last(zip);
  if (!last.open(QIODevice::ReadOnly))
    return out;
  out.End = ReadZipDirectoryEnd(last);
  // The directory's bytes from its start segment on, across segment files.
  QByteArray dir;
  // With start disk 1, last disk 2, offset 500 and size 800, segment 1 is read from byte 500 and
  // the last file from byte 0; the joined bytes are then cut to 800, which drops the end records.
  for (quint32 s = out.End.DirStartDisk; s <= out.End.DiskNumber; ++s) {
    // The last segment bears the archive's own name; only earlier ones have segment names.
    QFile f(s == out.End.DiskNumber ? zip : GetZipSegmentName(zip, int(s)));
    if (!f.open(QIODevice::ReadOnly))
      return out;
    if (s == out.End.DirStartDisk)
      f.seek(qint64(out.End.DirOffset));
    dir += f.readAll();
  }
  dir.truncate(qsizetype(out.End.DirSize));
  QBuffer buf(&dir);
  buf.open(QIODevice::ReadOnly);
  for (quint64 i = 0; i < out.End.TotalEntries; ++i)
    out.Records.push_back(ReadZipCentralRecord(buf));
  return out;
}

} // namespace kelbrin::test
