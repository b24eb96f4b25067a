// The codecs of the storage forms and their registration (FormCodec.h).

#include "copyengine/FormCodec.h"

#include "copyengine/CompareThread.h"
#include "copyengine/EncFormat.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/StreamThreads.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/KlExceptions.h"
#include "foundation/PathUtils.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"

#include <array>

#include <fcntl.h>

namespace kelbrin {

namespace {

// The path that names name in the open folder fd.
QString HandleName(int fd, const QString &name) {
  // The kernel resolves this through the descriptor, so it still reaches the same folder after a
  // rename. For fd 7 and "a.zip" the path is "/proc/self/fd/7/a.zip". The descriptor must stay
  // open as long as the path is in use.
  return QStringLiteral("/proc/self/fd/%1/").arg(fd) + name;
}

// A header read that throws nothing: a damaged copy has no header.
template <class TRead> bool Quietly(TRead &&read) {
  // Only EKlError is turned into false; an exception of another type still reaches the caller.
  try {
    return read();
  } catch (const EKlError &) {
    return false;
  }
}

// The file as it was: copied by the stream (or the kernel), checked
// byte for byte.
class TPlainCodec final : public TFormCodec {
public:
  TStoredForm Form() const override { return sfPlain; }
  TFormFamily Family() const override { return ffPlain; }
  // The lookups by name and by extension skip an empty suffix, so they reach this codec only as
  // their fallback.
  QString Suffix() const override { return QString(); }
  // The Chosen tests of the five codecs exclude one another: the zip takes the four choices with
  // ZipCompress set, and each other codec takes one of the remaining four. A new codec has to keep
  // this so, or the order of registration starts to decide.
  bool Chosen(const TFormChoice &choice) const override {
    return !choice.ZipCompress && !choice.Compress && !choice.Encrypt;
  }
  int WriteOperation() const override { return feoCopy; }
  int ReadOperation() const override { return 0; }
  TFormChoice Choice() const override { return {}; }
  bool Plain() const override { return true; }
  int Write(TWinCopyThread &worker) const override { return CopyPlain(worker); }
  int Verify(TWinCopyThread &worker) const override { return VerifyPlain(worker); }
  int Compare(TCompareThread &worker, QIODevice &reference, QIODevice &copy, qint64 refSize,
              qint64 copySize) const override {
    return ComparePlain(worker, reference, copy, refSize, copySize);
  }
  // The encryption passed in is dropped: TDecryptThread gets a null pointer here, while TEncCodec
  // gives the same class a real one.
  std::unique_ptr<TCopyThread> Decoder(const QString &source, const QString &target, TEncryption *,
                                       int bufSize) const override {
    return std::make_unique<TDecryptThread>(source, target, nullptr, bufSize);
  }
  int WriteStream(TStreamWriteThread &worker, QIODevice &dest) const override {
    return worker.WritePlainStream(dest);
  }
  int DecodeStream(TStreamReadThread &worker, TCopyStreamIn &in, QIODevice &out) const override {
    return worker.CopyPlainStream(in, out);
  }
};

// The gzip copy ".gz" with the backup's own header (the source's name and
// sizes), and the same encrypted ".gze": one writer, the encryption given.
class TGzCodec : public TFormCodec {
public:
  TStoredForm Form() const override { return sfGz; }
  TFormFamily Family() const override { return ffPacked; }
  QString Suffix() const override { return QStringLiteral(".gz"); }
  // Plain and encrypted gzip copies alike.
  QString SuffixMask() const override { return QStringLiteral(".gz*"); }
  bool Chosen(const TFormChoice &choice) const override {
    return !choice.ZipCompress && choice.Compress && !choice.Encrypt;
  }
  int WriteOperation() const override { return feoGzip; }
  int ReadOperation() const override { return feoGunzip; }
  // The values stand in the order Compress, ZipCompress, Encrypt, the same order as the bits of
  // ChoiceIndex.
  TFormChoice Choice() const override { return {true, false, false}; }
  bool Packs() const override { return true; }
  int Write(TWinCopyThread &worker) const override { return WriteGz(worker); }
  int Verify(TWinCopyThread &worker) const override { return VerifyGz(worker); }
  int Compare(TCompareThread &worker, QIODevice &reference, QIODevice &copy, qint64,
              qint64) const override {
    return CompareGz(worker, reference, copy);
  }
  bool ReadInfo(const QString &path, TGzFileInfo &info) const override {
    return Quietly([&] { return GetGzFileInfo(path, info); });
  }
  // Goes together with the ReadInfo overload for a QIODevice below, which the inherited ReadInfoAt
  // calls on the file it has opened.
  bool ReadsStream() const override { return true; }
  bool ReadInfo(QIODevice &copy, TGzFileInfo &info) const override {
    return Quietly([&] { return ReadGzFileInfo(copy, info); });
  }
  std::unique_ptr<TCopyThread> Decoder(const QString &source, const QString &target,
                                       TEncryption *enc, int bufSize) const override {
    return std::make_unique<TGUnZipThread>(source, target, enc, bufSize);
  }
  // Its sizes are written last, into its header.
  bool StreamBuiltWhole() const override { return true; }
  int WriteStream(TStreamWriteThread &worker, QIODevice &dest) const override {
    return worker.WriteGzStream(dest);
  }
  int DecodeStream(TStreamReadThread &worker, TCopyStreamIn &in, QIODevice &out) const override {
    return worker.DecodeGzStream(in, out);
  }
};

// Differs from the gzip codec only in its form, suffix, choice and the Encrypts answer. Writing,
// verifying, comparing and decoding are inherited, so a change to those in TGzCodec changes the
// encrypted copies too.
class TGzeCodec final : public TGzCodec {
public:
  TStoredForm Form() const override { return sfGze; }
  QString Suffix() const override { return QStringLiteral(".gze"); }
  bool Chosen(const TFormChoice &choice) const override {
    return !choice.ZipCompress && choice.Compress && choice.Encrypt;
  }
  TFormChoice Choice() const override { return {true, false, true}; }
  bool Encrypts() const override { return true; }
};

// The encrypted single file ".enc".
class TEncCodec final : public TFormCodec {
public:
  TStoredForm Form() const override { return sfEnc; }
  TFormFamily Family() const override { return ffSealed; }
  QString Suffix() const override { return QStringLiteral(".enc"); }
  bool Chosen(const TFormChoice &choice) const override {
    return !choice.ZipCompress && !choice.Compress && choice.Encrypt;
  }
  int WriteOperation() const override { return feoEncrypt; }
  int ReadOperation() const override { return feoDecrypt; }
  TFormChoice Choice() const override { return {false, false, true}; }
  bool Encrypts() const override { return true; }
  bool KeepsModeInside() const override { return true; }
  int Write(TWinCopyThread &worker) const override { return WriteEnc(worker); }
  int Verify(TWinCopyThread &worker) const override { return VerifyEnc(worker); }
  int Compare(TCompareThread &worker, QIODevice &reference, QIODevice &copy, qint64,
              qint64) const override {
    return CompareEnc(worker, reference, copy);
  }
  bool ReadInfo(const QString &path, TGzFileInfo &info) const override {
    return Quietly([&] { return GetEncFileInfo(path, info); });
  }
  bool ReadsStream() const override { return true; }
  bool ReadInfo(QIODevice &copy, TGzFileInfo &info) const override {
    return Quietly([&] { return ReadEncFileInfo(copy, info); });
  }
  std::unique_ptr<TCopyThread> Decoder(const QString &source, const QString &target,
                                       TEncryption *enc, int bufSize) const override {
    return std::make_unique<TDecryptThread>(source, target, enc, bufSize);
  }
  int WriteStream(TStreamWriteThread &worker, QIODevice &dest) const override {
    return worker.WriteEncStream(dest);
  }
  // The encrypted data end where the copy ends: its size is needed first.
  bool StreamNeedsSize() const override { return true; }
  int DecodeStream(TStreamReadThread &worker, TCopyStreamIn &in, QIODevice &out) const override {
    return worker.DecodeEncStream(in, out);
  }
};

// The single-file zip ".zip" (deflated, or stored; AES when encrypted): its
// header is the archive's directory, read from a file only.
class TZipCodec final : public TFormCodec {
public:
  TStoredForm Form() const override { return sfZip; }
  TFormFamily Family() const override { return ffArchive; }
  QString Suffix() const override { return QStringLiteral(".zip"); }
  // ZipCompress outweighs the other two switches, which leave the form a zip whatever their values
  // are.
  bool Chosen(const TFormChoice &choice) const override { return choice.ZipCompress; }
  int WriteOperation() const override { return feoZip; }
  int ReadOperation() const override { return feoZip; }
  // Names just one of the four choices that Chosen accepts, so the compress and encrypt switches
  // of a given copy cannot be recovered from it.
  TFormChoice Choice() const override { return {false, true, false}; }
  // Any ordinary archive may end in ".zip" as well, so IsCopyAt and StartsAsCopy look into the
  // content for the mark of a copy.
  bool ByNameAlone() const override { return false; }
  // A result other than 0 from GetZipFileInfo means the archive is not a copy. An exception counts
  // the other way, unlike in ReadInfo, where it means that there is no information.
  bool IsCopyAt(int folderFd, const QString &name) const override {
    TGzFileInfo info;
    try {
      return GetZipFileInfo(HandleName(folderFd, name), info) == 0;
    } catch (const EKlError &) {
      return true; // unreadable: taken for a copy
    }
  }
  // The local header's signature and its flags with the copy's mark.
  bool StartsAsCopy(QIODevice &head) const override {
    QByteArray start;
    // A device may deliver fewer bytes than asked for, so reading goes on until all 8 are there or
    // nothing more comes. The bytes are consumed from head, and a shorter file is no copy.
    while (start.size() < 8) {
      const QByteArray more = head.read(8 - start.size());
      if (more.isEmpty())
        break;
      start += more;
    }
    // The flags follow the 4-byte signature and the 2-byte version, low byte first, so start[6]
    // holds their low eight bits. The mark is looked for in that byte alone.
    return start.size() == 8 && start.startsWith("PK\x03\x04") &&
           (quint8(start[6]) & zfSingleFile) != 0;
  }
  // An encrypted copy of a type that is not compressed leaves the ".enc"
  // copy beside it.
  bool Supersedes(const TFormCodec &other, const TFormChoice &choice) const override {
    // With ZipCompress and Encrypt set but Compress clear, the plain, ".gz" and ".gze" forms are
    // superseded and ".enc" is not. Once Compress is set too, ".enc" is superseded as well.
    return TFormCodec::Supersedes(other, choice) &&
           !(other.Form() == sfEnc && !choice.Compress && choice.Encrypt);
  }
  bool Packs() const override { return true; }
  bool KeepsModeInside() const override { return true; }
  bool TimeToTheSecond() const override { return false; }
  int Write(TWinCopyThread &worker) const override { return WriteZip(worker); }
  int Verify(TWinCopyThread &worker) const override { return VerifyZip(worker); }
  int Compare(TCompareThread &worker, QIODevice &reference, QIODevice &copy, qint64,
              qint64) const override {
    return CompareZip(worker, reference, copy);
  }
  // Here 0 stands for success, unlike the bool results of the gzip and ".enc" readers. The
  // overload for a QIODevice is not overridden, so asking this codec through a stream gives false.
  bool ReadInfo(const QString &path, TGzFileInfo &info) const override {
    return Quietly([&] { return GetZipFileInfo(path, info) == 0; });
  }
  // The archive's reader opens it by its name in the open folder itself.
  bool ReadInfoAt(int folderFd, const QString &name, TGzFileInfo &info) const override {
    return ReadInfo(HandleName(folderFd, name), info);
  }
  std::unique_ptr<TCopyThread> Decoder(const QString &source, const QString &target,
                                       TEncryption *enc, int bufSize) const override {
    return std::make_unique<TUnZipThread>(source, target, enc, bufSize);
  }
  // Its local header carries the sizes and checksum, filled in after the data.
  bool StreamBuiltWhole() const override { return true; }
  int WriteStream(TStreamWriteThread &worker, QIODevice &dest) const override {
    return worker.WriteZipStream(dest);
  }
  int DecodeStream(TStreamReadThread &worker, TCopyStreamIn &in, QIODevice &out) const override {
    return worker.DecodeZipStream(in, out);
  }
};

} // namespace

TFormChoice FormChoiceOf(TCopyOptions options, bool encrypt) {
  TFormChoice choice;
  // Each table entry pairs a copy option with a pointer to the TFormChoice member it switches, so
  // a new pair in the table is served here and in IncludeFormOptions without further code. Encrypt
  // comes from the caller and is set last.
  for (const TFormCopyOption &option : FormCopyOptions)
    choice.*option.Choice = options.Contains(option.Option);
  choice.Encrypt = encrypt;
  return choice;
}

// Only adds options: one that is already in the set stays there even if the choice has its switch
// off.
void IncludeFormOptions(TCopyOptions &options, const TFormChoice &choice) {
  for (const TFormCopyOption &option : FormCopyOptions)
    if (choice.*option.Choice)
      options.Include(option.Option);
}

const std::vector<const TFormCodec *> &FormCodecs() {
  // The registration: one of each. Their order is that of the other forms
  // a run deletes beside a new copy (OtherFormSuffixes).
  static const TPlainCodec plain;
  // The codecs are function-local statics, built on the first call and kept until the program
  // ends. Pointers and references to them can therefore be stored in tables, and two codecs can be
  // compared by address.
  static const TZipCodec zip;
  static const TGzCodec gz;
  static const TGzeCodec gze;
  static const TEncCodec enc;
  // The plain codec must stay first, because the lookups below return front() when nothing
  // matches. A codec missing from this list is found by none of them.
  static const std::vector<const TFormCodec *> codecs{&plain, &zip, &gz, &gze, &enc};
  return codecs;
}

// A form that no codec claims gets the plain codec, so the caller always receives a usable
// reference.
const TFormCodec &CodecOf(TStoredForm form) {
  for (const TFormCodec *codec : FormCodecs())
    if (codec->Form() == form)
      return *codec;
  return *FormCodecs().front();
}

namespace {

// The eight choices as a number: one bit for each switch.
constexpr unsigned ChoiceIndex(const TFormChoice &choice) {
  // Compress with Encrypt gives 1 + 4 = 5. The bit positions must match the unpacking in
  // ChoiceCodec and OtherFormSuffixes, or the tables would be read at the wrong entries.
  return unsigned(choice.Compress) | unsigned(choice.ZipCompress) << 1 |
         unsigned(choice.Encrypt) << 2;
}

// The codec that chooses itself for each of the eight choices (the codecs'
// own Chosen decides; every copy of a file asks, so it is asked once here).
const TFormCodec *ChoiceCodec(unsigned index) {
  // Undoes ChoiceIndex: 5 becomes {true, false, true}, which TGzeCodec accepts, and 6 becomes
  // {false, true, true}, which goes to the zip.
  const TFormChoice choice{(index & 1) != 0, (index & 2) != 0, (index & 4) != 0};
  for (const TFormCodec *codec : FormCodecs())
    if (codec->Chosen(choice))
      return codec;
  return FormCodecs().front();
}

} // namespace

// The table is filled once, on the first call, and its eight entries cover every value ChoiceIndex
// can give. ChoiceCodec never returns null, so the entry can be dereferenced without a test.
const TFormCodec &CodecFor(const TFormChoice &choice) {
  static const std::array<const TFormCodec *, 8> chosen = [] {
    std::array<const TFormCodec *, 8> table{};
    for (unsigned i = 0; i < table.size(); ++i)
      table[i] = ChoiceCodec(i);
    return table;
  }();
  return *chosen[ChoiceIndex(choice)];
}

const TFormCodec &CodecOfName(const QString &storedName) {
  for (const TFormCodec *codec : FormCodecs()) {
    const QString suffix = codec->Suffix();
    // The name must be longer than the suffix, so a file called just ".gz" counts as plain, while
    // "A.GZ" is a gzip copy. "a.gze" does not end in ".gz", so the order of those two codecs does
    // not matter here.
    if (!suffix.isEmpty() && storedName.size() > suffix.size() &&
        storedName.endsWith(suffix, Qt::CaseInsensitive))
      return *codec;
  }
  return *FormCodecs().front();
}

bool HasFormExt(const QString &fileName, TStoredForm form) {
  // The suffix is compared without its dot. The view points into a temporary QString that lives
  // until the end of this expression, so it must not be moved into a variable of its own. For the
  // plain form the comparison is with an empty extension.
  return ExtractExt(fileName).compare(QStringView(CodecOf(form).Suffix()).mid(1),
                                      Qt::CaseInsensitive) == 0;
}

// Expects the extension without its dot, such as "gz". An empty or unknown one gives the plain
// codec.
const TFormCodec &CodecOfExt(QStringView ext) {
  for (const TFormCodec *codec : FormCodecs()) {
    const QString suffix = codec->Suffix();
    if (!suffix.isEmpty() && ext.compare(QStringView(suffix).mid(1), Qt::CaseInsensitive) == 0)
      return *codec;
  }
  return *FormCodecs().front();
}

// Keeps the order of FormCodecs. For the gzip codec the result is an empty suffix for the plain
// form, then ".zip", ".gze" and ".enc".
QStringList OtherFormSuffixes(const TFormCodec &own, const TFormChoice &choice) {
  QStringList suffixes;
  for (const TFormCodec *codec : FormCodecs())
    if (own.Supersedes(*codec, choice))
      suffixes.append(codec->Suffix());
  return suffixes;
}

// Keeps the lists for all eight choices, built on the first call; the returned reference stays
// valid until the program ends. Entry 6, an encrypted zip without Compress, holds the empty
// suffix, ".gz" and ".gze".
const QStringList &OtherFormSuffixes(const TFormChoice &choice) {
  static const std::array<QStringList, 8> suffixes = [] {
    std::array<QStringList, 8> table;
    for (unsigned i = 0; i < table.size(); ++i) {
      const TFormChoice c{(i & 1) != 0, (i & 2) != 0, (i & 4) != 0};
      table[i] = OtherFormSuffixes(CodecFor(c), c);
    }
    return table;
  }();
  return suffixes[ChoiceIndex(choice)];
}

bool TFormCodec::IsCopyAt(int, const QString &) const {
  return true;
}

// Comparing addresses is enough because FormCodecs holds a single object of each codec. Every form
// but the codec's own is superseded unless an override makes an exception.
bool TFormCodec::Supersedes(const TFormCodec &other, const TFormChoice &) const {
  return &other != this;
}

// The default for a form without a readable header; info is left as it was.
bool TFormCodec::ReadInfo(const QString &, TGzFileInfo &) const {
  return false;
}

bool TFormCodec::ReadInfo(QIODevice &, TGzFileInfo &) const {
  return false;
}

// Accepts without reading, so the position of the device does not move. The zip's override does
// consume bytes.
bool TFormCodec::StartsAsCopy(QIODevice &) const {
  return true;
}

// Opens the name relative to the folder's descriptor and leaves the parsing to the codec's
// ReadInfo for a QIODevice. A codec that reads its header only by path must override this, as the
// zip does.
bool TFormCodec::ReadInfoAt(int folderFd, const QString &name, TGzFileInfo &info) const {
  if (Plain())
    return false;
  // O_NOFOLLOW makes the open fail if the name itself is a symbolic link. O_NONBLOCK keeps it from
  // waiting for a writer when the name is a FIFO, and O_NOCTTY stops a terminal from becoming the
  // controlling one.
  const int fd = ::openat(folderFd, NativePath(name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return false;
  TFileDevice file;
  file.Attach(TFileHandle(fd), QIODevice::ReadOnly);
  return ReadInfo(file, info);
}

// This and the following functions tie each form to one method of the worker and hand its result
// back unchanged, so the meaning of the int is set by the worker alone.
int TFormCodec::CopyPlain(TWinCopyThread &worker) {
  return worker.CopyByStream();
}
int TFormCodec::VerifyPlain(TWinCopyThread &worker) {
  return worker.VerifyCopy();
}
int TFormCodec::WriteGz(TWinCopyThread &worker) {
  return worker.CompressFile();
}
int TFormCodec::VerifyGz(TWinCopyThread &worker) {
  return worker.VerifyGzFile();
}
int TFormCodec::WriteEnc(TWinCopyThread &worker) {
  return worker.EncryptFile();
}
int TFormCodec::VerifyEnc(TWinCopyThread &worker) {
  return worker.VerifyEncFile();
}
int TFormCodec::WriteZip(TWinCopyThread &worker) {
  return worker.WriteSingleZip();
}
int TFormCodec::VerifyZip(TWinCopyThread &worker) {
  return worker.VerifySingleZip();
}
// The only comparison that passes the two sizes on; the codecs of the other forms drop them before
// they get here.
int TFormCodec::ComparePlain(TCompareThread &worker, QIODevice &reference, QIODevice &copy,
                             qint64 refSize, qint64 copySize) {
  return worker.CompareStreams(&reference, &copy, true, refSize, copySize);
}
int TFormCodec::CompareGz(TCompareThread &worker, QIODevice &reference, QIODevice &copy) {
  return worker.CompareGzip(&reference, &copy);
}
int TFormCodec::CompareEnc(TCompareThread &worker, QIODevice &reference, QIODevice &copy) {
  return worker.CompareEncrypted(&reference, &copy);
}
int TFormCodec::CompareZip(TCompareThread &worker, QIODevice &reference, QIODevice &copy) {
  return worker.CompareZip(&reference, &copy);
}

} // namespace kelbrin
