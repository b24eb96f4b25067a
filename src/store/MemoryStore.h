#pragma once
// TMemoryStore: a destination store held in memory, for tests of the code
// that works on stores. It behaves as the local store does (staging writes,
// links listed and deleted but never followed, names checked), and it can
// refuse any call: InjectFault makes the n-th call of an operation (counted
// from the injection) fail with a given code, so a test can show what its
// caller does when a store fails in the middle of its work.

#include "store/DestStore.h"

#include <QHash>
#include <map>

namespace kelbrin {

enum TStoreOp : int {
  soList,
  soStat,
  soMakeFolder,
  soOpenWrite,
  soWrite, // writing data into an open writer (the disk fills)
  soCommit,
  soOpenRead,
  soRename,
  soDeleteFile,
  soDeleteTree, // DeleteTree, and RemoveFolder (also each folder of a tree)
  soSetTime,
  soFreeSpace,
  soCount
};

class TMemoryStore : public TDestStore {
public:
  explicit TMemoryStore(const QString &location = QStringLiteral("mem:/"));
  ~TMemoryStore() override;

  QString Location() const override { return FLocation; }
  TStoreResult List(const QString &folder, TStoreListing &listing) override;
  TStoreResult Stat(const QString &path, TStoreEntry &entry) override;
  TStoreResult MakeFolder(const QString &path) override;
  TStoreResult OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) override;
  TStoreResult OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) override;
  TStoreResult Rename(const QString &from, const QString &to) override;
  TStoreResult RenameNew(const QString &from, const QString &to) override;
  TStoreResult DeleteFile(const QString &path) override;
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                          const TStoreTreeFn &onEntry) override;
  TStoreResult RemoveFolder(const QString &path) override;
  TStoreResult SetTime(const QString &path, qint64 utcTime) override;
  TStoreResult FreeSpace(const QString &folder, qint64 &bytes) override;

  // ---- For tests ----
  // The nth call (1 = the next) of op fails with code, and so do the
  // times - 1 calls after it; nth 0 clears.
  void InjectFault(TStoreOp op, int nth, int code, int times = 1);
  // Calls of op so far.
  int Calls(TStoreOp op) const { return FCalls[op]; }
  // A file with content (folders above are made); a link with a target.
  void PutFile(const QString &path, const QByteArray &data, qint64 utcTime = 0);
  void PutLink(const QString &path, const QString &target);
  // Adds a name to the next listings of folder as a hostile server would
  // list it (not usable as a name): it must come back as refused.
  void PutRawName(const QString &folder, const QString &rawName);
  // The content of a file; empty when none.
  QByteArray FileData(const QString &path) const;
  bool Exists(const QString &path) const { return FNodes.count(path) > 0; }
  // Paths of every node, sorted (staging files included).
  QStringList AllPaths() const;
  // Free bytes reported; writes beyond them fail with 112.
  void SetFreeBytes(qint64 bytes) { FFree = bytes; }

  struct TNode {
    TStoreKind Kind = skFile;
    bool IsLink = false;
    QByteArray Data;
    QString Target;
    qint64 Time = 0;
  };

private:
  friend class TMemoryWriter;
  TStoreResult Enter(TStoreOp op, const QString &path);
  TStoreResult CheckParent(const QString &path) const;
  bool TakeSpace(qint64 bytes);

  QString FLocation;
  std::map<QString, TNode> FNodes; // "" is the base folder
  QHash<QString, QStringList> FRawNames;
  int FCalls[soCount] = {};
  int FFaultAt[soCount] = {};
  int FFaultCode[soCount] = {};
  int FFaultTimes[soCount] = {};
  qint64 FFree = qint64(1) << 40;
  int FStagingSerial = 0;
};

} // namespace kelbrin
