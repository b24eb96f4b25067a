// Archives built from the record writers are checked with unzip, 7-Zip and
// Python's zipfile; archives of Info-ZIP zip and 7-Zip are listed and read
// back with the record readers.

#include "copyengine/ZipBase.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <map>
#include <zlib.h>

using namespace kelbrin;
using test::RunTool;
using test::TTempTree;

namespace {

// The inner call with a null pointer returns zlib's start value for the checksum, so empty data
// gives a valid result too.
quint32 Crc32(const QByteArray &data) {
  return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                       uInt(data.size())));
}

// Compresses in a single call. The window size -15 selects a raw stream without zlib header and
// trailer, which is the form a ZIP entry holds.
QByteArray RawDeflate(const QByteArray &data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for the settings of this stream, so it is called after
  // deflateInit2. With that much room one Z_FINISH call must reach the end; the buffer is cut to
  // total_out afterwards.
  QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// The counterpart of RawDeflate. The caller passes the uncompressed size from the central record,
// and the output buffer gets exactly that size.
QByteArray RawInflate(const QByteArray &data, qint64 size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  QByteArray out(qsizetype(size), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // With size 0 there is no room for output, and zlib may answer Z_BUF_ERROR although nothing is
  // missing.
  EXPECT_TRUE(rc == Z_STREAM_END || (size == 0 && rc == Z_BUF_ERROR)) << rc;
  inflateEnd(&z);
  return out;
}

// --- Writing with the record writers -------------------------------------------

struct TSourceEntry {
  QString Name;
  QByteArray Data;
  // A wish only: WriteArchive stores an entry without data whatever is set here.
  bool Deflate = false;
  bool Dir = false;
  bool Zip64Local = false; // the header form of files above 0xFF000000 bytes
};

// DOS time counts in steps of two seconds, so an even second is needed for the time to come back
// unchanged.
const QDateTime EntryTime(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::LocalTime);

// Writes the archive the way the archive writer does: header with zero sizes,
// data, header patched, then the central records from the entry headers.
void WriteArchive(const QString &path, const std::vector<TSourceEntry> &entries) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
  std::vector<TPkHeader> headers;
  for (const TSourceEntry &e : entries) {
    TZipLocalHeader h;
    // EncodeZipName writes the UTF-8 bit into h.Flags. The deflate bits are added later with |=,
    // so that they do not wipe it out.
    h.Name = EncodeZipName(e.Name, h.Flags);
    h.TimeStamp = DateTimeToDosDateTime(EntryTime);
    h.Zip64 = e.Zip64Local;
    h.VersionNeeded = e.Zip64Local ? ZipVersionZip64 : ZipVersionDefault;
    // Deflating nothing would still produce a few bytes, so empty data stays stored with a
    // compressed size of 0.
    const bool deflate = e.Deflate && !e.Data.isEmpty();
    if (deflate) {
      h.Method = zmDeflate;
      h.Flags |= zfDeflateNormal;
    }
    // Needed twice: to patch the header once CRC and sizes are known, and as the local offset in
    // the central record.
    const qint64 headerPos = file.pos();
    ASSERT_EQ(file.write(EncodeZipLocalHeader(h)), ZipLocalHeaderLength(h));
    const QByteArray stored = deflate ? RawDeflate(e.Data) : e.Data;
    ASSERT_EQ(file.write(stored), stored.size());
    h.Crc = Crc32(e.Data);
    h.CSize = stored.size();
    h.USize = e.Data.size();
    // The next round takes file.pos() as the start of its header, so this call must leave the
    // position behind the data just written.
    PatchZipLocalHeader(file, headerPos, h);
    headers.emplace_back(h.Name, QByteArray(), 0, 0, h.TimeStamp, h.Crc,
                         e.Dir ? ZipAttrDirectory : ZipAttrArchive, h.VersionNeeded, h.Flags,
                         h.Method, 0, 0, 0, 0, headerPos, h.CSize, h.USize);
  }
  TZipDirectoryEnd end;
  // Taken before the directory is written, while the position is still its start.
  end.DirOffset = quint64(file.pos());
  QByteArray dir;
  for (size_t i = 0; i < headers.size(); ++i) {
    TZipCentralRecord rec = headers[i].CentralRecord(TPKExtraEncField{});
    // headers and entries were filled in the same order, so index i is the same entry in both.
    rec.ForceZip64Field = entries[i].Zip64Local;
    dir += EncodeZipCentralRecord(rec);
  }
  ASSERT_EQ(file.write(dir), dir.size());
  end.DirSize = quint64(dir.size());
  // The archive is one file, so the count on this disk and the total are equal.
  end.EntriesOnDisk = end.TotalEntries = headers.size();
  WriteZipDirectoryEnd(file, end);
}

// --- Reading with the record readers -------------------------------------------

struct TListedEntry {
  QString Name;
  TZipCentralRecord Central;
  TZipLocalHeader Local;
  QByteArray Data; // inflated; empty for encrypted entries
};

// Reads an archive in two passes and checks it on the way. Central records have no fixed length
// and follow one another, so all are read first; only then does the file position jump to the
// local headers. endOut, if given, receives the end record.
std::vector<TListedEntry> ListArchive(const QString &path, TZipDirectoryEnd *endOut = nullptr) {
  std::vector<TListedEntry> list;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const TZipDirectoryEnd end = ReadZipDirectoryEnd(file);
  if (endOut)
    *endOut = end;
  EXPECT_EQ(end.DiskNumber, 0u);
  EXPECT_EQ(end.EntriesOnDisk, end.TotalEntries);
  EXPECT_TRUE(file.seek(qint64(end.DirOffset)));
  for (quint64 i = 0; i < end.TotalEntries; ++i) {
    TListedEntry e;
    e.Central = ReadZipCentralRecord(file);
    e.Name = DecodeZipName(e.Central.Name, e.Central.Flags,
                           ZipHostUsesBackslashes(e.Central.VersionMadeBy));
    list.push_back(e);
  }
  // After the last record the position must be the end of the directory. A record read too short
  // or too long would show here.
  EXPECT_EQ(quint64(file.pos()), end.DirOffset + end.DirSize);
  for (TListedEntry &e : list) {
    SCOPED_TRACE(e.Name);
    EXPECT_TRUE(file.seek(e.Central.LocalOffset));
    e.Local = ReadZipLocalHeaderRecord(file);
    EXPECT_EQ(e.Local.Name, e.Central.Name);
    // The position now lies right behind the local header, which is where the data start; a wrong
    // header length would lead to wrong data.
    const QByteArray stored = file.read(e.Central.CSize);
    EXPECT_EQ(stored.size(), e.Central.CSize);
    if (e.Local.Flags & zfDataDescriptor) {
      // The descriptor follows the data directly, so it is read before anything moves the
      // position. Zip64 in the local header tells how wide its sizes are.
      const TZipDataDescriptor d = ReadZipDataDescriptor(file, e.Local.Zip64);
      EXPECT_EQ(d, (TZipDataDescriptor{e.Central.Crc, e.Central.CSize, e.Central.USize}));
    } else if (e.Central.Method != zmAes) {
      EXPECT_EQ(e.Local.Crc, e.Central.Crc);
      EXPECT_EQ(e.Local.CSize, e.Central.CSize);
      EXPECT_EQ(e.Local.USize, e.Central.USize);
    }
    // Encrypted data can be neither inflated nor checked by CRC here, so Data stays empty.
    if (e.Central.Flags & zfEncrypted)
      continue;
    e.Data = e.Central.Method == zmDeflate ? RawInflate(stored, e.Central.USize) : stored;
    EXPECT_EQ(e.Data.size(), e.Central.USize);
    EXPECT_EQ(Crc32(e.Data), e.Central.Crc);
  }
  return list;
}

// Python's view of an archive: testzip result and each entry's name, time,
// directory flag and content.
QJsonObject PythonView(const QString &path) {
  const char *script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = [{"name": i.filename, "dir": i.is_dir(), "time": list(i.date_time),
                "size": i.file_size, "data": z.read(i).hex()} for i in z.infolist()]
print(json.dumps({"bad": bad, "entries": entries}))
)";
  const test::TToolResult r = RunTool(test::SystemPython(), {"-c", script, path});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return QJsonDocument::fromJson(r.Out).object();
}

} // namespace

TEST(ZipRecordsInterop, ArchiveOfTheRecordWritersPassesUnzipPythonAnd7z) {
  KELBRIN_REQUIRE_TOOL("unzip");
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  // Each row covers one form: stored, deflated, a UTF-8 name, a cp437 name, a folder, an empty
  // file and the Zip64 local header. The checks below use the positions of some rows, so new ones
  // belong at the end.
  const std::vector<TSourceEntry> entries = {
      {"stored.txt", "plain stored text\n", false, false, false},
      {"deflated.bin", test::TestData(200000, 5), true, false, false},
      {QString::fromUtf8("\u65e5\u672c/\u00dcn\u00efc\u00f8d\u00e9 \u20ac.txt"), "utf-8 name", true,
       false, false},
      {QString::fromUtf8("Gr\u00fc\u00dfe \u00c4 \u00bd.txt"), "cp437 name", false, false, false},
      {"dir/", {}, false, true, false},
      {"dir/empty.txt", {}, true, false, false},
      {"zip64local.bin", test::TestData(5000, 9), true, false, true},
  };
  const QString path = tree.Path("ours.zip");
  WriteArchive(path, entries);

  const test::TToolResult unzip = RunTool("unzip", {"-t", path});
  EXPECT_EQ(unzip.ExitCode, 0) << unzip.Out;
  EXPECT_TRUE(unzip.Out.contains("No errors detected")) << unzip.Out;
  // With -p the content goes to standard output and can be compared byte by byte.
  EXPECT_EQ(RunTool("unzip", {"-p", path, "deflated.bin"}).Out, entries[1].Data);
  const test::TToolResult sevenZip = RunTool("7z", {"t", path});
  EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Out;

  const QJsonObject py = PythonView(path);
  EXPECT_TRUE(py["bad"].isNull());
  const QJsonArray listed = py["entries"].toArray();
  ASSERT_EQ(listed.size(), qsizetype(entries.size()));
  for (qsizetype i = 0; i < listed.size(); ++i) {
    const QJsonObject o = listed[i].toObject();
    SCOPED_TRACE(o["name"].toString());
    // Python picks the character set by the UTF-8 flag, so rows 2 and 3 show that the flag and the
    // stored bytes agree.
    EXPECT_EQ(o["name"].toString(), entries[i].Name);
    EXPECT_EQ(o["dir"].toBool(), entries[i].Dir);
    EXPECT_EQ(QByteArray::fromHex(o["data"].toString().toLatin1()), entries[i].Data);
    EXPECT_EQ(o["time"].toArray(), QJsonArray({2021, 3, 4, 5, 6, 8}));
  }

  // And the record readers see what was written.
  const std::vector<TListedEntry> ours = ListArchive(path);
  ASSERT_EQ(ours.size(), entries.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].Name, entries[i].Name);
    EXPECT_EQ(ours[i].Data, entries[i].Data);
    EXPECT_EQ(TPkHeader::FromCentralRecord(ours[i].Central).IsDir, entries[i].Dir);
  }
  // Row 6 is the Zip64 entry, row 3 the name that fits cp437 and row 2 the one that needs UTF-8.
  EXPECT_TRUE(ours[6].Local.Zip64);
  EXPECT_EQ(ours[3].Central.Flags & zfUtf8, 0);
  EXPECT_EQ(ours[2].Central.Flags & zfUtf8, zfUtf8);
}

TEST(ZipRecordsInterop, Zip64EndRecordsOf65535EntriesAreAccepted) {
  KELBRIN_REQUIRE_TOOL("unzip");
  TTempTree tree;
  std::vector<TSourceEntry> entries;
  entries.reserve(65535);
  // 65535 is 0xFFFF, the value that in the 16-bit count refers to the Zip64 record. This is the
  // smallest count that needs it, and one byte of content each keeps the test quick.
  for (int i = 0; i < 65535; ++i)
    entries.push_back(
        {QString("f%1").arg(i, 5, 10, QLatin1Char('0')), QByteArray(1, char('a' + i % 26))});
  const QString path = tree.Path("many.zip");
  WriteArchive(path, entries);

  TZipDirectoryEnd end;
  const std::vector<TListedEntry> ours = ListArchive(path, &end);
  EXPECT_TRUE(end.Zip64);
  EXPECT_EQ(ours.size(), 65535u);
  // Without an archive comment the end record is the last 22 bytes, and its two entry counts lie
  // at offsets 8 and 10.
  const QByteArray tail = tree.ReadFile("many.zip").right(22);
  EXPECT_EQ(tail.mid(8, 4), QByteArray("\xff\xff\xff\xff", 4)); // both counts 0xFFFF

  const test::TToolResult unzip = RunTool("unzip", {"-tq", path});
  EXPECT_EQ(unzip.ExitCode, 0) << unzip.Out;
  const char *script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print(len(names), names[-1], z.read(names[-1]).decode())
)";
  const test::TToolResult py = RunTool(test::SystemPython(), {"-c", script, path});
  // The last index is 65534, and 65534 % 26 is 14, which makes the content 'o'.
  EXPECT_EQ(py.Out.trimmed(), "65535 f65534 o") << py.Err;
}

TEST(ZipRecordsInterop, ReadsArchivesOfInfoZip) {
  KELBRIN_REQUIRE_TOOL("zip");
  TTempTree tree;
  const std::map<QString, QByteArray> files = {
      {"a.txt", QByteArray("compressible ").repeated(1000)},
      {"bin.dat", test::TestData(100000, 2)},
      {"sub/empty.txt", {}},
      {"sub/deeper/x.json", "{\"k\": 1}"},
  };
  for (const auto &[name, data] : files)
    tree.WriteFile("src/" + name, data);
  const QString src = tree.Path("src");

  struct TVariant {
    const char *What;
    QStringList Args;
    bool Zip64;
  };
  const TVariant variants[] = {
      {"plain", {"-q", "-r", tree.Path("plain.zip"), "."}, false},
      {"forced Zip64", {"-q", "-r", "-fz", tree.Path("zip64.zip"), "."}, true},
  };
  std::vector<std::pair<QString, bool>> archives;
  for (const TVariant &v : variants) {
    ASSERT_EQ(RunTool("zip", v.Args, {}, 60000, src).ExitCode, 0) << v.What;
    // The archive path is the last but one argument, before ".", so new options have to go in
    // front of it.
    archives.push_back({v.Args[v.Args.size() - 2], v.Zip64});
  }
  // Written to a pipe, zip cannot seek back: CRC and sizes follow the data.
  const test::TToolResult piped =
      RunTool("zip", {"-q", "-", "a.txt", "bin.dat", "sub/empty.txt"}, {}, 60000, src);
  ASSERT_EQ(piped.ExitCode, 0);
  // Standard output is the archive itself; it is saved so that the same readers can work on it.
  tree.WriteFile("piped.zip", piped.Out);
  archives.push_back({tree.Path("piped.zip"), false});

  for (const auto &[path, zip64] : archives) {
    SCOPED_TRACE(path);
    TZipDirectoryEnd end;
    const std::vector<TListedEntry> listed = ListArchive(path, &end);
    EXPECT_EQ(end.Zip64, zip64);
    int seen = 0;
    bool descriptors = false;
    for (const TListedEntry &e : listed) {
      EXPECT_TRUE(IsSafeZipName(e.Name));
      // Gathers the flag over the whole archive; the check at the end wants it in the piped
      // archive and in no other.
      descriptors |= (e.Local.Flags & zfDataDescriptor) != 0;
      // Folders are not in the map, so they are only checked for IsDir and do not count in seen.
      if (e.Name.endsWith('/')) {
        EXPECT_TRUE(TPkHeader::FromCentralRecord(e.Central).IsDir);
        continue;
      }
      const auto it = files.find(e.Name);
      ASSERT_NE(it, files.end()) << e.Name;
      ++seen;
      EXPECT_EQ(e.Data, it->second);
      EXPECT_EQ(e.Central.Crc, Crc32(it->second));
      EXPECT_EQ(e.Central.USize, it->second.size());
      EXPECT_FALSE(TPkHeader::FromCentralRecord(e.Central).IsDir);
    }
    // The pipe was given three files by name, while the other archives hold the whole tree with
    // four.
    EXPECT_EQ(seen, path.endsWith("piped.zip") ? 3 : 4);
    EXPECT_EQ(descriptors, path.endsWith("piped.zip"));
  }
}

TEST(ZipRecordsInterop, ReadsArchivesOf7ZipWithUtf8NamesAndAesFields) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  const QString utf8Name = QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\u672c.txt");
  tree.WriteFile("src/" + utf8Name, "named");
  tree.WriteFile("src/big.bin", test::TestData(70000, 4));
  tree.WriteFile("src/tiny.txt", "tiny");
  const QString src = tree.Path("src");
  ASSERT_EQ(RunTool("7z", {"a", "-tzip", tree.Path("plain.zip"), "."}, {}, 60000, src).ExitCode, 0);
  ASSERT_EQ(RunTool("7z", {"a", "-tzip", "-pSecret", "-mem=AES256", tree.Path("aes.zip"), "."}, {},
                    60000, src)
                .ExitCode,
            0);

  std::map<QString, QByteArray> got;
  // The checks inside ListArchive already cover CRC and sizes; the map is there to look up content
  // by name, whatever order 7z wrote.
  for (const TListedEntry &e : ListArchive(tree.Path("plain.zip")))
    got[e.Name] = e.Data;
  EXPECT_EQ(got[utf8Name], "named");
  EXPECT_EQ(got["tiny.txt"], "tiny");
  EXPECT_EQ(got["big.bin"], test::TestData(70000, 4));

  int aesEntries = 0;
  for (const TListedEntry &e : ListArchive(tree.Path("aes.zip"))) {
    SCOPED_TRACE(e.Name);
    if (e.Name.endsWith('/'))
      continue;
    ++aesEntries;
    // The header names AES as the method, and the real compression method is kept in the AES
    // field.
    EXPECT_EQ(e.Central.Method, zmAes);
    EXPECT_EQ(e.Central.Flags & zfEncrypted, zfEncrypted);
    ASSERT_TRUE(e.Central.Aes);
    ASSERT_TRUE(e.Local.Aes);
    EXPECT_EQ(e.Central.Aes->Vendor, 0x4541);
    // Mode 3 matches the AES256 asked for on the command line.
    EXPECT_EQ(e.Central.Aes->Mode, 3);
    EXPECT_EQ(e.Local.Aes->Mode, 3);
    // Only big.bin is tied to deflate. For the others the value is compared with itself, so 7z may
    // choose how to pack them.
    EXPECT_EQ(e.Central.Aes->Method, e.Name == "big.bin" ? zmDeflate : e.Central.Aes->Method);
    // Salt 16, verifier 2, data, code 10.
    EXPECT_GE(e.Central.CSize, 28 + (e.Central.Aes->Method == zmStored ? e.Central.USize : 1));
    // Reads the same header again through ReadZipLocalHeader, which has to report the same key
    // mode and decoded name as the record readers.
    TZipFileInfo info;
    QFile file(tree.Path("aes.zip"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(e.Central.LocalOffset));
    ASSERT_TRUE(ReadZipLocalHeader(file, info));
    EXPECT_EQ(info.KeyMode, 3);
    EXPECT_EQ(info.Filename, e.Name);
  }
  // Makes sure that the loop has seen the three files, since an empty list would pass without a
  // check.
  EXPECT_EQ(aesEntries, 3);
}
