#pragma once
// The storage forms of a backup copy, one codec each: the plain copy, the
// gzip copy ".gz", the encrypted gzip copy ".gze", the encrypted single file
// ".enc" and the single-file zip ".zip" (whose entry the task's zip archives
// share). A codec owns what makes its form: its suffix, its choice by the
// task's options, the operation its errors carry, how the backup's copy
// worker writes and checks it (TWinCopyThread), how the size before packing
// and the name stored inside a copy are read, the worker that restores a
// copy, and its family: what a restore and a verify make of it, and so which
// of their options unpacks it. What differs between the forms asks the codec;
// the switches on a form left in other files (mostly a form's words in task
// keys, windows and logs) stand on a list that may only shrink
// (tests/checks/check_forms.py).
//
// The codecs are made once and live as long as the program (FormCodecs):
// look one up by its form (CodecOf), by the options of a copy (CodecFor) or
// by a stored name's suffix (CodecOfName). A new form is a new codec
// (FormCodec.cpp, its registration there and its value of TStoredForm; when
// the task chooses it by an option of its own, that option in TFormChoice
// and its copy option in FormCopyOptions), the task's key that chooses it
// (a row of task/TaskFileKeys.h FormKeys) and the editor's control of that
// key. A copy on a server is written and decoded by its codec too
// (WriteStream, DecodeStream; StreamThreads.h).
//
// Threads: the codecs hold no state; any thread may ask them.

#include "copyengine/ExtFileTools.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;

namespace kelbrin {

class TCompareThread;
class TCopyStreamIn;
class TCopyThread;
class TEncryption;
class TStreamReadThread;
class TStreamWriteThread;
class TWinCopyThread;
struct TGzFileInfo;

enum TStoredForm : int {
  sfPlain, // the file as it was
  sfGz,    // gzip copy ".gz"
  sfGze,   // encrypted gzip copy ".gze"
  sfEnc,   // encrypted copy ".enc"
  sfZip,   // single-file zip copy ".zip" (when the archive is one)
  sfLink   // the record of a link ".kllink" (no codec: the copy of a link)
};

// What a restore and a verify make of a copy by its form: the file as it
// is; a packed copy whose own header (read from its start) holds its size
// and time, unpacked where the job unpacks compressed copies; a single-file
// archive, which may also be an archive the user backed up (its directory
// tells); a sealed copy (encrypted, not packed), opened where the job
// decrypts.
enum TFormFamily : int { ffPlain, ffPacked, ffArchive, ffSealed };

// The task's options that choose the form of a copy.
struct TFormChoice {
  bool Compress = false;    // "Compress"
  bool ZipCompress = false; // "CompressAsZip"
  bool Encrypt = false;     // an encryption is given
  // Whether the copy's data are packed: a gzip copy, or a zip copy's entry
  // deflated (a file of a type the task never packs is stored).
  bool Packs() const { return Compress; }
};
// The copy option of each option of the choice that the task sets (the
// encryption is the worker's own): FormChoiceOf and IncludeFormOptions go
// through them in turn.
struct TFormCopyOption {
  TCopyOption Option;
  bool TFormChoice::*Choice;
};
inline constexpr TFormCopyOption FormCopyOptions[] = {
    {coCompress, &TFormChoice::Compress},
    {coZipCompress, &TFormChoice::ZipCompress},
};
// The choice that a copy worker's options (and its encryption) make, and
// the options that hand a choice to a worker.
TFormChoice FormChoiceOf(TCopyOptions options, bool encrypt);
void IncludeFormOptions(TCopyOptions &options, const TFormChoice &choice);

class TFormCodec {
public:
  virtual ~TFormCodec() = default;

  virtual TStoredForm Form() const = 0;
  virtual TFormFamily Family() const = 0;
  // The suffix of a copy in this form, with its dot; empty for the plain copy.
  virtual QString Suffix() const = 0;
  // The mask of that suffix that finds the synchronisation's kept copies of
  // this form: the suffix itself, or one that also takes a related form's.
  virtual QString SuffixMask() const { return Suffix(); }
  // Whether the options choose this form (one codec for each choice): the
  // single-file zip whatever else is chosen, the gzip copy encrypted or
  // not, the encrypted file, the plain copy.
  virtual bool Chosen(const TFormChoice &choice) const = 0;
  // The options that choose this form (Chosen of them is true).
  virtual TFormChoice Choice() const = 0;
  // Whether a name with this suffix is a copy of this form by its name
  // alone; false for the single-file zip, which is one only when its
  // archive says so (IsCopyAt).
  virtual bool ByNameAlone() const { return true; }
  // Whether the file name in the open folder folderFd is a copy of this
  // form, as far as it can be told: a file that cannot be read is taken
  // for one.
  virtual bool IsCopyAt(int folderFd, const QString &name) const;
  // Whether a new copy in this form, made with choice, takes the place of a
  // copy of the same file in the form other that an earlier run left (the
  // run deletes it once the new copy is in place): every other form.
  virtual bool Supersedes(const TFormCodec &other, const TFormChoice &choice) const;
  // The operation (feo..., foundation/FileConsts.h) that the errors of the
  // copy worker writing this form carry.
  virtual int WriteOperation() const = 0;
  // Whether the copy's data are deflated, and whether every copy of this
  // form is encrypted (a zip copy is only when its entry says so).
  virtual bool Packs() const { return false; }
  virtual bool Encrypts() const { return false; }
  // The operation that the errors of a worker reading a copy of this form
  // carry (the verify's comparison; 0 for the plain copy).
  virtual int ReadOperation() const = 0;
  // Whether the copy is the file itself, byte for byte; else its own
  // header holds the size before packing and the source's name (ReadInfo).
  virtual bool Plain() const { return false; }
  // Whether the copy holds its source's mode inside (a zip entry's mode, the
  // read-only attribute of an ".enc" header), which a restore follows: a
  // change of the source's mode alone makes such a copy again.
  virtual bool KeepsModeInside() const { return false; }
  // Whether the time the copy holds inside is to the second (a zip entry's
  // is its DOS time, to two seconds).
  virtual bool TimeToTheSecond() const { return true; }

  // The backup's copy worker writes a copy in this form and checks it.
  virtual int Write(TWinCopyThread &worker) const = 0;
  virtual int Verify(TWinCopyThread &worker) const = 0;
  // The verify's comparison of a copy in this form with its source file
  // (reference), both open for reading (TCompareThread): 0 or a code
  // without operation bits.
  virtual int Compare(TCompareThread &worker, QIODevice &reference, QIODevice &copy, qint64 refSize,
                      qint64 copySize) const = 0;

  // The size before packing and the stored name of a copy (a file, or a
  // device at its start); false where they cannot be read or the form keeps
  // none. Throws nothing.
  virtual bool ReadInfo(const QString &path, TGzFileInfo &info) const;
  virtual bool ReadInfo(QIODevice &copy, TGzFileInfo &info) const;
  // Whether ReadInfo reads the header from a stream from its start (a
  // server's copy); false where it needs the file (a zip's directory).
  virtual bool ReadsStream() const { return false; }
  // Whether the start of a file read from a store that cannot look into its
  // copies (a server's, read only as far as this needs) is the start of a
  // copy in this form: a zip copy's first header carries its mark, which a
  // file the user backed up whose name only ends in ".zip" lacks. True for
  // forms whose copies are told otherwise (their header, ReadInfo).
  virtual bool StartsAsCopy(QIODevice &head) const;
  // The same of the copy name in the open folder folderFd: opened there
  // without following a link and without waiting on a pipe.
  virtual bool ReadInfoAt(int folderFd, const QString &name, TGzFileInfo &info) const;

  // The worker that restores a copy of this form (source) into target;
  // enc (not owned, may be null) decrypts it.
  virtual std::unique_ptr<TCopyThread> Decoder(const QString &source, const QString &target,
                                               TEncryption *enc, int bufSize) const = 0;

  // The copy as one stream, for a server (StreamThreads.h). Whether it is
  // built whole before it is sent (its header is filled in after its
  // data); its writer, from the worker's open source into dest from start
  // to end; whether its decoder needs the copy's whole size first; its
  // decoder, of the copy arriving on in into out up to its end.
  virtual bool StreamBuiltWhole() const { return false; }
  virtual int WriteStream(TStreamWriteThread &worker, QIODevice &dest) const = 0;
  virtual bool StreamNeedsSize() const { return false; }
  virtual int DecodeStream(TStreamReadThread &worker, TCopyStreamIn &in, QIODevice &out) const = 0;

protected:
  // The steps of the copy worker that the codecs run.
  static int CopyPlain(TWinCopyThread &worker);
  static int VerifyPlain(TWinCopyThread &worker);
  static int WriteGz(TWinCopyThread &worker);
  static int VerifyGz(TWinCopyThread &worker);
  static int WriteEnc(TWinCopyThread &worker);
  static int VerifyEnc(TWinCopyThread &worker);
  static int WriteZip(TWinCopyThread &worker);
  static int VerifyZip(TWinCopyThread &worker);
  static int ComparePlain(TCompareThread &worker, QIODevice &reference, QIODevice &copy,
                          qint64 refSize, qint64 copySize);
  static int CompareGz(TCompareThread &worker, QIODevice &reference, QIODevice &copy);
  static int CompareEnc(TCompareThread &worker, QIODevice &reference, QIODevice &copy);
  static int CompareZip(TCompareThread &worker, QIODevice &reference, QIODevice &copy);
};

// Every codec, the plain copy first.
const std::vector<const TFormCodec *> &FormCodecs();
// The codec of a form (sfLink: the plain copy's).
const TFormCodec &CodecOf(TStoredForm form);
// The codec the options choose.
const TFormCodec &CodecFor(const TFormChoice &choice);
// The codec of a stored name by its suffix, ignoring case (a name that is
// the suffix alone has none): the plain copy's when no suffix matches.
const TFormCodec &CodecOfName(const QString &storedName);
// True when the extension of the name (after its last dot, ExtractExt),
// ignoring case, is that of the form's codec.
[[nodiscard]] bool HasFormExt(const QString &fileName, TStoredForm form);
[[nodiscard]] inline bool IsGzFile(const QString &fileName) {
  return HasFormExt(fileName, sfGz);
}
[[nodiscard]] inline bool IsGzeFile(const QString &fileName) {
  return HasFormExt(fileName, sfGze);
}
[[nodiscard]] inline bool IsEncFile(const QString &fileName) {
  return HasFormExt(fileName, sfEnc);
}
[[nodiscard]] inline bool IsZipFile(const QString &fileName) {
  return HasFormExt(fileName, sfZip);
}
// The codec whose suffix is "." and ext (ignoring case; ext as ExtractExt
// gives it): the plain copy's when none is.
const TFormCodec &CodecOfExt(QStringView ext);
// The suffixes of the forms own supersedes (Supersedes), in the order of
// the codecs.
QStringList OtherFormSuffixes(const TFormCodec &own, const TFormChoice &choice);
// The same for the codec the options choose (CodecFor(choice)): made once
// for each choice, for every copy that replaces an old one.
const QStringList &OtherFormSuffixes(const TFormChoice &choice);

} // namespace kelbrin
