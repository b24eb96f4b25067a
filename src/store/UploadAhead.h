#pragma once
// TUploadAhead: uploads of a server folder's next small files on further
// connections, ahead of the walk that places them, as the walk sees them
// whatever the server's protocol (TFtpUploadAhead, FtpUploadAhead.h, says
// how and when). Nothing stands under a final name, no log line is written
// and nothing is counted here: the walk takes each upload in its turn
// (Take) or makes it itself, and deletes what End gives back.
// Threads: Begin, Take, End and the destructor on the walk's thread.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace kelbrin {

class TUploadAhead {
public:
  virtual ~TUploadAhead() = default;

  // One file of the folder, at its index in the walk's list of the folder's
  // files; an empty Source is not uploaded ahead.
  struct TItem {
    QString Source; // the local file
    QString Temp;   // its temporary name in the server folder (local form)
  };
  // Files above this size are left to the walk.
  static constexpr qint64 SmallFileLimit = qint64(1) << 20;

  // Some further connection is, or may still become, usable.
  virtual bool Usable() const = 0;
  // A new folder (Folder: its absolute server path, which exists) and its
  // files in walk order. The previous folder must have ended (End).
  virtual void Begin(const QString &Folder, std::vector<TItem> Items) = 0;
  // The walk is at the file Index (the local file Source), to be uploaded
  // under Temp: true when it was uploaded ahead under that name from the
  // source as it is now (Written: the bytes sent). An upload in progress is
  // waited for, at most WaitMs; Stopped ends the wait early. False: the walk
  // uploads the file itself. Touched (with false): an upload ahead may have
  // left something under Temp, which the walk now treats as its own.
  virtual bool Take(size_t Index, const QString &Source, const QString &Temp, qint64 &Written,
                    bool &Touched, int WaitMs, const std::function<bool()> &Stopped) = 0;
  // The walk leaves the folder (Stop: at once, transfers in progress
  // ended): the temporary names that uploads ahead may have written and the
  // walk did not take.
  virtual QStringList End(bool Stop) = 0;

  // True while the run is paused: no further upload begins (called on the
  // workers' threads; set before Begin).
  std::function<bool()> Paused;
};

} // namespace kelbrin
