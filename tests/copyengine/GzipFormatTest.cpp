// Byte layout of the gzip and ".enc" headers, reading headers of other
// writers, and the pooled raw deflate streams.

#include "copyengine/GzipFormat.h"
#include "copyengine/AesLib.h"
#include "copyengine/EncFormat.h"
#include "copyengine/ZStreams.h"

#include "common/TestSupport.h"
#include "foundation/ExtFileUtils.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <vector>

using namespace kelbrin;

namespace {

QString U(const char16_t *s) {
  return QString::fromUtf16(s);
}

// Gives the reader's result: 0 for a header that was read, otherwise an error code. The rows below
// expect 0x108 for a header that is refused and 0x104 for one that is cut off.
int ReadHeaderFrom(const QByteArray &bytes, TGzHeader &h) {
  QByteArray copy = bytes;
  QBuffer b(&copy);
  b.open(QIODevice::ReadOnly);
  return ReadGzHeader(b, h);
}

// A header built by hand, as other programs write them.
QByteArray ForeignHeader(quint8 flags, const QByteArray &extra, const QByteArray &name,
                         const QByteArray &comment, quint8 os = 3) {
  QByteArray h("\x1f\x8b\x08", 3);
  h.append(char(flags));
  h.append("\x10\x32\x54\x76", 4); // MTIME 0x76543210
  h.append('\0');
  h.append(char(os));
  // The optional fields must follow in the order of the gzip format: extra, name, comment,
  // checksum. The caller's flags alone decide which are written, so a field passed without its
  // flag is dropped. The extra field starts with its length, low byte first.
  if (flags & GzFlagExtra) {
    h.append(char(extra.size() & 0xFF));
    h.append(char(extra.size() >> 8));
    h.append(extra);
  }
  if (flags & GzFlagName)
    h.append(name).append('\0');
  if (flags & GzFlagComment)
    h.append(comment).append('\0');
  if (flags & GzFlagHeaderCrc) {
    // The low 16 bits of the CRC-32 of everything before it, flags included, so this step has to
    // come last.
    const quint32 crc = UpdateGzCrc(0, h.constData(), h.size());
    h.append(char(crc & 0xFF));
    h.append(char((crc >> 8) & 0xFF));
  }
  return h;
}

QByteArray Deflate(const QByteArray &data, int level) {
  TDeflaterPtr d = AcquireDeflater(level);
  EXPECT_TRUE(d);
  QByteArray out;
  char buf[3000];
  // The whole input goes in as one final piece. The output buffer is smaller than most results
  // here, so the callback may run several times and has to append.
  const TZResult r =
      d->Deflate(data.constData(), data.size(), true, buf, sizeof buf, [&](char *p, qint64 n) {
        out.append(p, n);
        return true;
      });
  EXPECT_EQ(r, zrOk);
  return out;
}

// Feeds the compressed bytes in pieces of 777; input that ends before the
// deflate stream does is cut-off data (zrDataError). unused: the bytes after
// the end of the stream.
TZResult Inflate(const QByteArray &compressed, QByteArray &out, qint64 &unused) {
  // Appends to out without clearing it. When it returns an error, unused stays 0.
  TInflaterPtr i = AcquireInflater();
  EXPECT_TRUE(i);
  char buf[5000];
  qint64 pos = 0;
  unused = 0;
  while (!i->Finished() && pos < compressed.size()) {
    const qint64 n = std::min<qint64>(compressed.size() - pos, 777);
    const TZResult r =
        i->Inflate(compressed.constData() + pos, n, buf, sizeof buf, [&](char *p, qint64 len) {
          out.append(p, len);
          return true;
        });
    if (r != zrOk)
      return r;
    // Counts the whole piece as fed, even if the stream ended inside it; the sum below depends on
    // that.
    pos += n;
  }
  // Empty input lands here as well, since the loop never runs.
  if (!i->Finished())
    return zrDataError;
  // Leftover bytes of the last piece plus those never fed. For 779 bytes whose stream ends at 775,
  // the first piece of 777 leaves 2 and 2 more were not fed, which makes 4.
  unused = i->Unused() + (compressed.size() - pos);
  return zrOk;
}

} // namespace

TEST(GzipFormat, HeaderLayoutOfBackupCopies) {
  struct Row {
    QString name;
    int keyMode;
    // The flags byte before MTIME is checked apart. The two bytes here are XFL and OS, then comes
    // the length of the extra field: 0x14 is 20, a subfield header of 4 and 16 zero bytes kept for
    // the sizes. With a key mode it is 0x1A, 26, for the 6 bytes of the "KV" subfield. OS is 0x0B
    // when the name is stored as UTF-8, else 0.
    QByteArray expect; // everything after MTIME
  } rows[] = {
      {"", -1, QByteArray("\x00\x00\x14\x00\x01\x00\x10\x00", 8) + QByteArray(16, 0)},
      {"a.txt", -1,
       QByteArray("\x00\x00\x14\x00\x01\x00\x10\x00", 8) + QByteArray(16, 0) + "a.txt" + '\0'},
      {U(u"R\u00e9sum\u00e9\u20ac"), 3,
       QByteArray("\x00\x0b\x1a\x00\x01\x00\x10\x00", 8) + QByteArray(16, 0) +
           QByteArray("KV\x02\x00\x03\x00", 6) + "R\xc3\xa9sum\xc3\xa9\xe2\x82\xac" + '\0'},
      {U(u"R\u00e9sum\u00e9"), 1,
       QByteArray("\x00\x00\x1a\x00\x01\x00\x10\x00", 8) + QByteArray(16, 0) +
           QByteArray("KV\x02\x00\x01\x00", 6) + "R\xe9sum\xe9" + '\0'},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const QByteArray h = MakeGzHeader(row.name, 0x01020304, row.keyMode);
    // 0x04 is set in every row because the sizes subfield is always written. "a.txt" without a key
    // mode gives 0x0C; a name with a key mode gives 0x2C.
    quint8 flags = 0x04 | (row.name.isEmpty() ? 0 : 0x08) | (row.keyMode >= 0 ? 0x20 : 0);
    EXPECT_EQ(h.left(8),
              QByteArray("\x1f\x8b\x08", 3) + char(flags) + QByteArray("\x04\x03\x02\x01", 4));
    // Compared as hex so that a mismatch can be read in the test output.
    EXPECT_EQ(h.mid(8).toHex(), row.expect.toHex());
  }
}

TEST(GzipFormat, HeaderFieldsReadBack) {
  struct Row {
    QString name;
    int keyMode;
    // Tells how the name is stored: 0 for Windows-1252, 11 for UTF-8.
    quint8 os;
  } rows[] = {
      {"", -1, 0},
      {U(u"R\u00e9sum\u00e9.txt"), -1, 0}, // single-byte: Windows-1252
      {U(u"\u20ac uro.txt"), 2, 11},       // above U+00FF: UTF-8, though Windows-1252 has it
      {U(u"\u65e5\u672c.txt"), 3, 11},
      {U(u"ctl\u0085.txt"), 1, 11}, // below U+0100 but not in Windows-1252
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QByteArray file = MakeGzHeader(row.name, 1700000000u, row.keyMode);
    const qint64 dataAt = file.size();
    // MakeGzHeader leaves the sizes zero; they are patched in place with the same 16 bytes, so
    // dataAt stays right.
    file.replace(GzSizesOffset, 16, MakeGzSizes(123, 5LL << 32));
    // The trailer keeps only the low 32 bits of the size, which are 0 for 5 << 32. The full value
    // expected below can therefore come only from the extra field.
    file.append(QByteArray(123, 'x')).append(MakeGzTrailer(0, 5LL << 32));
    TGzHeader h;
    ASSERT_EQ(ReadHeaderFrom(file, h), 0);
    EXPECT_EQ(h.Filename, row.name);
    EXPECT_EQ(h.UnixTime, 1700000000u);
    EXPECT_EQ(h.EncMode, row.keyMode);
    EXPECT_EQ(h.CSize, 123);
    EXPECT_EQ(h.USize, 5LL << 32);
    EXPECT_TRUE(h.HasSizes);
    EXPECT_EQ(h.DataOffset, dataAt);
    if (!row.name.isEmpty()) {
      EXPECT_EQ(h.Os, row.os);
    }
  }
}

TEST(GzipFormat, ForeignHeadersAreRead) {
  // A subfield with an unknown id and 3 bytes of data, which the reader must step over by its
  // length to reach the sizes.
  const QByteArray otherSubfield("AB\x03\x00xyz", 7);
  // These sizes, 3 and 9, differ from the trailer's 0x0A0B0C0D, so the row that uses them shows
  // that the subfield wins over the trailer.
  const QByteArray sizes = QByteArray("\x01\x00\x10\x00", 4) + MakeGzSizes(3, 9);
  struct Row {
    const char *what;
    QByteArray header;
    int result;
    QString name;
    qint64 csize, usize;
  } rows[] = {
      {"plain, no fields", ForeignHeader(0, {}, {}, {}), 0, "", 3, 0x0A0B0C0D},
      {"name, comment, header crc", ForeignHeader(0x1A, {}, "doc.txt", "a comment"), 0, "doc.txt",
       3, 0x0A0B0C0D},
      {"unknown subfield before sizes", ForeignHeader(0x04, otherSubfield + sizes, {}, {}), 0, "",
       3, 9},
      {"Latin-1 name of another writer", ForeignHeader(0x08, {}, "caf\xe9", {}, 255), 0,
       U(u"caf\u00e9"), 3, 0x0A0B0C0D},
      {"path in the name", ForeignHeader(0x08, {}, "../../etc/passwd", {}), 0, "passwd", 3,
       0x0A0B0C0D},
      {"name that is only ..", ForeignHeader(0x08, {}, "a/..", {}), 0, "", 3, 0x0A0B0C0D},
      {"not gzip", QByteArray("PK\x03\x04 not gzip"), 0x108, "", 0, 0},
      {"other method", QByteArray("\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\x03", 10), 0x108, "", 0, 0},
      {"cut in the fixed part", QByteArray("\x1f\x8b\x08\x00", 4), 0x104, "", 0, 0},
      {"cut in the name", QByteArray("\x1f\x8b\x08\x08\0\0\0\0\0\x03no-end", 16), 0x104, "", 0, 0},
      {"cut in the extra field",
       QByteArray("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x20\x00"
                  "ab",
                  14),
       0x104, "", 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    QByteArray file = row.header;
    // Readable rows get 3 bytes of data and an 8-byte trailer: CRC 0, then the size 0x0A0B0C0D,
    // low byte first. Without a sizes subfield the packed size is what lies between header and
    // trailer, 3, and the unpacked size is the trailer's.
    if (row.result == 0)
      file += QByteArray("\x03\x00\x00", 3) + QByteArray("\0\0\0\0\x0d\x0c\x0b\x0a", 8);
    TGzHeader h;
    EXPECT_EQ(ReadHeaderFrom(file, h), row.result);
    if (row.result != 0)
      continue;
    EXPECT_EQ(h.Filename, row.name);
    EXPECT_EQ(h.UnixTime, 0x76543210u);
    // None of these headers has a "KV" subfield, so no key mode is found.
    EXPECT_EQ(h.EncMode, -1);
    EXPECT_EQ(h.CSize, row.csize);
    EXPECT_EQ(h.USize, row.usize);
    EXPECT_EQ(h.DataOffset, row.header.size());
  }

  // A header whose checksum does not match is refused.
  QByteArray bad = ForeignHeader(0x0A, {}, "doc.txt", {});
  // The header checksum is the last field, so this flips one bit of its high byte and nothing
  // else.
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
  TGzHeader h;
  // The 11 zero bytes stand in for data and trailer, so the file is not too short and only the
  // checksum can be the cause.
  EXPECT_EQ(ReadHeaderFrom(bad + QByteArray(11, 0), h), 0x108);
}

// Only the part after the last slash is kept. What is left as "." or "..", or holds a NUL, becomes
// empty, while a backslash and a name that merely begins with dots stay.
TEST(GzipFormat, SafeNames) {
  const struct {
    QString in, out;
  } rows[] = {{"a.txt", "a.txt"},
              {"dir/a.txt", "a.txt"},
              {"/etc/passwd", "passwd"},
              {"..", ""},
              {".", ""},
              {"x/", ""},
              {QString("a") + QChar(0) + "b", ""},
              {"a\\b", "a\\b"},
              {"..a", "..a"}};
  for (const auto &row : rows)
    EXPECT_EQ(SafeGzName(row.in), row.out) << row.in;
}

TEST(GzipFormat, TrailerAndTime) {
  // The trailer's size is taken modulo 2^32, so 7 * 2^32 + 5 reads back as 5.
  const TGzTrailer t = ParseGzTrailer(MakeGzTrailer(0xCAFEBABE, (7LL << 32) + 5).constData());
  EXPECT_EQ(t.Crc, 0xCAFEBABEu);
  EXPECT_EQ(t.ISize, 5u);
  // Times outside the unsigned 32-bit range are clamped to its nearest end instead of wrapping.
  EXPECT_EQ(GzUnixTime(-5), 0u);
  EXPECT_EQ(GzUnixTime(1LL << 40), 0xFFFFFFFFu);
  EXPECT_EQ(GzUnixTime(1234), 1234u);
}

TEST(ZStreams, RoundTripsAndReuse) {
  for (int level : {ZLevelNone, ZLevelFastest, ZLevelDefault, ZLevelMax}) {
    // A stored deflate block holds at most 65535 bytes, so 65536 needs a second one at level 0.
    // The largest size exceeds the buffers of both helpers many times over.
    for (qsizetype size : {0, 1, 65535, 65536, 300001}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " size " << size);
      const QByteArray data = test::TestData(size, quint32(size + level));
      QByteArray compressed = Deflate(data, level);
      if (size == 0) {
        // Even empty input makes a complete stream: an empty stored block at level 0, otherwise a
        // block with only its end code.
        EXPECT_EQ(compressed.toHex(), level == 0 ? QByteArray("010000ffff") : QByteArray("0300"));
      }
      compressed += "tail"; // bytes after the deflate stream are left unused
      QByteArray out;
      qint64 unused = 0;
      EXPECT_EQ(Inflate(compressed, out, unused), zrOk);
      EXPECT_TRUE(out == data);
      EXPECT_EQ(unused, 4);
    }
  }
}

TEST(ZStreams, DamagedAndTruncatedData) {
  const QByteArray data = test::TestData(100000, 7);
  const QByteArray compressed = Deflate(data, ZLevelDefault);
  QByteArray out;
  qint64 unused = 0;
  // The first half may decode without an error; the failure then comes from the stream never
  // finishing.
  EXPECT_EQ(Inflate(compressed.left(compressed.size() / 2), out, unused), zrDataError);
  out.clear();
  // The low bits of 0xFF ask for block type 3, which deflate reserves, so this is refused as
  // damaged.
  EXPECT_EQ(Inflate(QByteArray("\xff\xff\xff\xff\xff\xff", 6), out, unused), zrDataError);
  out.clear();
  EXPECT_EQ(Inflate(QByteArray(), out, unused), zrDataError);
}

TEST(EncFormat, HeaderForms) {
  // The long header has 10 bytes: "KVE", a letter for the key mode, then the time in 4 bytes and
  // the attributes in 2, both low byte first.
  EXPECT_EQ(MakeEncHeader(1, 0x01020304, 0x21).toHex(), QByteArray("4b56454b040302012100"));
  EXPECT_EQ(MakeEncHeader(2, 0, 0).left(4), QByteArray("KVES"));
  EXPECT_EQ(MakeEncHeader(3, 0, 0).left(4), QByteArray("KVE["));

  // A short header is the 4 signature bytes alone, with its own letter for the key mode; time and
  // attributes then read as 0 and 0xFFFF. Data without a signature is accepted with key mode 0 and
  // position 0, so the caller can read it from the start.
  struct Row {
    const char *what;
    QByteArray file;
    bool ok;
    int keyMode;
    qint64 pos;
    quint32 time;
    quint16 attr;
  } rows[] = {
      {"long header", MakeEncHeader(3, 77, 0x01) + QByteArray(40, 'x'), true, 3, 10, 77, 0x01},
      {"short header", QByteArray("KVEZ") + QByteArray(40, 'x'), true, 3, 4, 0, 0xFFFF},
      {"no signature", QByteArray(40, 'x'), true, 0, 0, 0, 0xFFFF},
      {"cut long header", MakeEncHeader(1, 5, 5).left(7), false, 1, 0, 0, 0xFFFF},
      {"too short", QByteArray("KV"), false, 0, 0, 0, 0xFFFF},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    QByteArray copy = row.file;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    // A value no row expects, so the reader has to set the key mode itself, even to 0.
    quint8 keyMode = 99;
    TEncHeader h;
    ASSERT_EQ(ReadEncFileHeader(b, keyMode, h), row.ok);
    if (!row.ok)
      continue;
    EXPECT_EQ(keyMode, row.keyMode);
    EXPECT_EQ(b.pos(), row.pos);
    EXPECT_EQ(EncHeaderSize(h), row.pos);
    EXPECT_EQ(h.UnixTime, row.time);
    EXPECT_EQ(h.Attr, row.attr);
  }
}

TEST(EncFormat, PlainSizeFromTheFileSize) {
  // The plain size is the file size less the header and a fixed overhead, 20 bytes for key mode 1
  // and 28 for mode 3: 4 + 20 + 5 bytes with a short header give 5. Unlike ReadEncFileHeader, this
  // refuses a file without a signature.
  const struct {
    QByteArray file;
    bool ok;
    qint64 usize;
  } rows[] = {
      {MakeEncHeader(1, 1, 1) + QByteArray(20, 0), true, 0},
      {MakeEncHeader(3, 1, 1) + QByteArray(28 + 1000, 0), true, 1000},
      {QByteArray("KVEJ") + QByteArray(20 + 5, 0), true, 5},  // short header, key mode 1
      {MakeEncHeader(2, 1, 1) + QByteArray(10, 0), false, 0}, // cut
      {QByteArray(100, 'x'), false, 0},                       // no signature
  };
  for (const auto &row : rows) {
    QByteArray copy = row.file;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    TGzFileInfo info;
    // On success the reader must leave a name already set in info alone.
    info.Filename = "kept";
    ASSERT_EQ(ReadEncFileInfo(b, info), row.ok) << row.file.left(4).toHex();
    if (row.ok) {
      EXPECT_EQ(info.USize, row.usize);
      EXPECT_EQ(info.Filename, "kept");
    }
  }
}

TEST(ZStreams, StreamsAreKeptForTheNextFile) {
  {
    // The pool full of another level's streams, as an earlier task leaves it:
    // the streams of the level in use are still kept.
    std::vector<TDeflaterPtr> other;
    // All 32 are held at the same time, so none can be reused for another; they are released
    // together when the vector goes.
    for (int i = 0; i < 32; ++i)
      other.push_back(AcquireDeflater(ZLevelFastest));
  }
  const TDeflater *first = nullptr;
  {
    TDeflaterPtr d = AcquireDeflater(ZLevelMax);
    first = d.get();
    // Left in the middle of a stream: the next user still gets a fresh one.
    char out[100];
    // The false means that more input would follow, so the stream is released unfinished.
    ASSERT_EQ(d->Deflate("abc", 3, false, out, sizeof out, [](char *, qint64) { return true; }),
              zrOk);
  }
  TDeflaterPtr again = AcquireDeflater(ZLevelMax);
  // Comparing with the released pointer works because the pool keeps the object; TotalIn shows
  // that it was reset.
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(again->TotalIn(), 0);
  TDeflaterPtr second = AcquireDeflater(ZLevelMax); // the first is taken: a new one
  EXPECT_NE(second.get(), first);
}

TEST(GzipFormat, FileInfoFromFiles) {
  test::TTempTree tree;
  QByteArray gz = MakeGzHeader("n.txt", 99, 2);
  gz.replace(GzSizesOffset, 16, MakeGzSizes(20, 5));
  const QString gzPath = tree.WriteFile("a.gze", gz + QByteArray(20, 'x') + MakeGzTrailer(0, 5));
  TGzFileInfo info;
  ASSERT_TRUE(GetGzFileInfo(gzPath, info));
  EXPECT_EQ(info.Filename, "n.txt");
  EXPECT_EQ(info.EncMode, 2);
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.Count, 1);
  EXPECT_NE(info.Attr, 0xFFFF); // the backup file's own attributes
  // A gzip file lacks the "KVE" signature, so the other reader returns false, as does the gzip
  // reader for the 5-byte file below; neither throws for content it does not accept.
  EXPECT_FALSE(GetEncFileInfo(gzPath, info));
  EXPECT_FALSE(GetGzFileInfo(tree.WriteFile("b.gz", "short"), info));
  // A file that cannot be opened is the caller's to handle.
  EXPECT_THROW((void)GetGzFileInfo(tree.Path("missing.gz"), info), EExtFileStreamError);
  EXPECT_THROW((void)GetEncFileInfo(tree.Path("missing.enc"), info), EExtFileStreamError);
}
