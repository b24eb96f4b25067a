#pragma once
// The user's utility programs: a list of captions and program files kept in
// a section of the program settings file ("Utilities"), and the start of one
// of them. The menu that shows them belongs to the window code.
//
// Stored form: "Count" and, for index 0 to Count - 1, "App" + the index with
// at least two digits ("App00", "App01", ... "App100") = caption + "|" +
// program path. Loading drops entries without "|", with an empty caption or
// whose program file no longer exists; saving does not clear the section, so
// keys of a longer former list stay behind "Count" and are ignored.

#include <QList>
#include <QString>

namespace kelbrin {

class TMemIniFile;

struct TAppDesc {
  QString Caption;
  QString AppPath;
  bool operator==(const TAppDesc &) const = default;
};

class TAppList {
public:
  QList<TAppDesc> Items;

  int Count() const { return int(Items.size()); }
  // Appends an entry; returns its index.
  int AddApp(const QString &caption, const QString &appPath);
  // Appends the entries stored in section.
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  void SaveToIni(TMemIniFile &ini, const QString &section) const;
  // The file forms: loading returns false (and loads nothing) when the file
  // does not exist; saving writes the file (UTF-8 without byte-order mark
  // for a new one) and returns false with errorText when that failed.
  bool LoadFromFile(const QString &fileName, const QString &section);
  [[nodiscard]] bool SaveToFile(const QString &fileName, const QString &section,
                                QString *errorText = nullptr) const;
};

// "App" + index with at least two digits.
QString AppKey(int index);

// Starts a utility program without arguments and without waiting: an
// executable file runs itself, any other file opens with the desktop's
// handler. False with the message "Program "%s" not found!" (or the reason
// the start failed) in errorText.
[[nodiscard]] bool StartUtility(const QString &appPath, QString &errorText);

} // namespace kelbrin
