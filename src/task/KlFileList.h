#pragma once
// The list of candidate entries (root, folders, zip archives, files, markers,
// error entries) that a restore or clean-up collects before it acts, which the
// user confirms entry by entry. Lines keep the order in which the caller added
// them: a folder entry is followed by its own files, zip members follow the
// entry of their archive. The list owns its entries.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kelbrin {

enum TFileType : quint8 {
  ftRoot,
  ftZipName,
  ftDir,
  ftFile,
  ftZipFile, // given to constructors: stored as ftFile with FromZip set
  ftDirUp,
  ftEmpty,
  ftTarget,
  ftLink,
  ftSubRoot,
  ftError,
  ftNone
};

bool IsFileItem(TFileType type);
bool IsDirItem(TFileType type, bool withEmpty);

using TIndexArray = std::vector<int>;

class TFileTransferInfo {
public:
  TFileTransferInfo(TFileType type, const QString &source, const QString &dest, double timeStamp,
                    int attr, int index, qint64 uSize, qint64 fSize, bool comp, bool zip, bool enc,
                    bool selected);
  TFileTransferInfo(TFileType type, const QString &source, const QString &dest, double timeStamp,
                    qint64 fSize, int attr);
  static TFileTransferInfo CreateAndSelect(TFileType type, const QString &source,
                                           const QString &dest, double timeStamp, int attr,
                                           bool comp = false);

  TFileType FType = ftNone;
  bool IsSelected = false;
  bool Compressed = false;
  bool ZipCompressed = false;
  bool Encrypted = false;
  bool FromZip = false;
  QString FName;         // the file-name part of FDest
  QString FSource;       // backup copy or folder; for a zip member its name in the archive
  QString FDest;         // where it is restored; empty in clean-up lists
  double FTimeStamp = 0; // days since 1899-12-30
  int DirIndex = 0;
  int FAttr = 0;
  qint64 USize = 0;
  qint64 FSize = 0;
};

class TFileTransferList {
public:
  TFileTransferList();

  int Count() const { return static_cast<int>(FItems.size()); }
  QString Text(int index) const;
  void Clear() { FItems.clear(); }

  int AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
              double timeStamp, int attr, int index, qint64 uSize, qint64 fSize, bool comp,
              bool zip, bool enc, bool selected);
  int AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
              double timeStamp, int attr);
  // Without destination: FDest empty, FSize = fSize.
  int AddItem(const QString &name, TFileType type, const QString &source, double timeStamp,
              qint64 fSize, int attr);
  int AddError(const QString &message);
  int AddAndSelectItem(const QString &name, TFileType type, const QString &source,
                       const QString &dest, double timeStamp, int attr, bool comp = false);
  // Only when timeStamp is later than the stored one.
  void UpdateItem(int index, const QString &source, double timeStamp, int attr, int dirIndex,
                  qint64 uSize, qint64 fSize, bool comp, bool zip, bool enc);
  void SetError(int index, const QString &message);
  void UpdateIndex(int index, int dirIndex);
  // The first entry with this path; -1 when none. Paths compare with case,
  // as the file system tells files apart.
  int IndexOfDestFile(const QString &fileName) const;
  // The same among the first maxCount entries (all when negative).
  int IndexOfSourceFile(const QString &fileName, int maxCount) const;
  void SortByDate(); // oldest first
  void SortBySize(); // largest stored size first
  void RemoveEntry(int index);

  // NoItem outside the list.
  const TFileTransferInfo &GetFileTransferInfo(int index) const;
  TFileTransferInfo &GetFileTransferInfo(int index);
  TFileType GetFileType(int index) const;
  void SetFileType(int index, TFileType type);
  bool GetSelected(int index) const;
  void SetSelected(int index, bool selected);
  const TFileTransferInfo &NoItem() const { return FNoItem; }

private:
  struct TLine {
    QString Text;
    TFileTransferInfo Info;
  };
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  int Append(const QString &name, const TFileTransferInfo &info);

  std::vector<TLine> FItems;
  TFileTransferInfo FNoItem;
  TFileTransferInfo FScratch; // handed out instead of NoItem for writing
};

} // namespace kelbrin
