#pragma once
// The icons of the suite's windows. Every icon is an SVG drawing of the
// suite's own set; each form names the icons it shows by group ("default",
// "dialogs", "status") and name ("ok", "cancel", ...).
//
// Icon style: 0 "none" = the icons built into the program (the drawings the
// forms carry); 1 "plain" = the icons of the archive of each group,
// <images folder>/<group>-plain.zip, whose root holds "<name>.svg" and, for
// the dark style, "dark/<name>.svg". A name the archive lacks keeps the
// built-in drawing. The style comes from the option "design" (any prefix of
// "none" or "plain" after ":"), else from the key "IconStyle" of section
// "Config" of the language settings file (CfgFileName), else from a file of
// that name in the program folder, else 0. It does not change while the
// program runs.
//
// An icon follows the light or dark style when it is painted (StyleUtils), so
// icons already on screen change with the style.
//
// Window thread only: InitIconImages once at start, before forms load icons.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kelbrin {

inline constexpr char IconStyleNames[2][6] = {"none", "plain"};

// One archive of icons, read into memory once.
struct TZipImages {
  QString ImgGroup;
  // Entries by lower-case name ("ok.svg", "dark/ok.svg").
  QHash<QString, QByteArray> Entries;
  // The entry of that name, compared without regard to case; empty when none.
  QByteArray Entry(const QString &name) const;
};

class TZipImageCollection {
public:
  // Reads the archive zipName for group. Nothing is added (nullptr) when the
  // file does not exist. An archive that cannot be read as zip is added
  // without entries, so its forms keep their built-in icons.
  TZipImages *AddZipImages(const QString &imgGroup, const QString &zipName);
  // The archive of group (compared without regard to case); nullptr when none
  // was added or it holds no entry.
  const TZipImages *GetZipFile(const QString &imgGroup) const;
  void Clear();
  int Count() const { return int(FItems.size()); }

private:
  std::vector<std::unique_ptr<TZipImages>> FItems;
};

TZipImageCollection &ZipImages();

// A list of icons of one group, as a form holds them. Starts with the built-in
// drawings; LoadSvgIcons replaces them from the group's archive.
class TSvgImageList {
public:
  TSvgImageList(const QString &group, const QStringList &names, int size = 24);
  ~TSvgImageList();
  TSvgImageList(const TSvgImageList &) = delete;
  TSvgImageList &operator=(const TSvgImageList &) = delete;

  const QString &Group() const { return FGroup; }
  int Count() const { return int(FNames.size()); }
  QString Name(int index) const;
  int IndexOf(const QString &name) const;
  // Design size of the icons in device-independent pixels.
  int Size() const { return FSize; }

  // An icon that draws the current drawing in the active style at any size;
  // a null icon for an index out of range.
  QIcon Icon(int index) const;
  QIcon Icon(const QString &name) const;
  // The drawing of index for the light (dark false) or dark style.
  QByteArray Svg(int index, bool dark) const;
  void SetSvg(int index, const QByteArray &light, const QByteArray &dark);

  // The two drawings of one icon (shared with the icons handed out).
  struct TItem;

private:
  QString FGroup;
  QStringList FNames;
  int FSize;
  std::vector<std::shared_ptr<TItem>> FItems;
};

// The built-in drawing of group/name; empty when the program carries none.
QByteArray BuiltInSvg(const QString &group, const QString &name, bool dark);
// An icon from a shared list of its group (loaded from the archive when the
// icon style asks for it).
QIcon GroupIcon(const QString &group, const QString &name);
inline QIcon DialogIcon(const QString &name) {
  return GroupIcon(QStringLiteral("dialogs"), name);
}

// The icon group/name as the icon style would draw it (style 1 from the
// group's "plain" archive when that holds it, else the built-in drawing),
// whatever the style in use: the sample of a style not yet in force.
QIcon StyleSampleIcon(int style, const QString &group, const QString &name);
// Stores imgPath, reads the icon style (ReadIconStyle) and opens the archives
// of "default" and of every group of groups, made absolute against the
// program folder.
void InitIconImages(const QString &imgPath, const QStringList &groups);
void InitIconImages(const QString &imgPath, const QStringList &groups, const QStringList &args);
// Reads the icon style and its origin (0 the settings file has no key
// "IconStyle", 1 read from the file or no file found, 2 from the command line).
int ReadIconStyle(const QStringList &args);
int GetIconStyle();
int GetIconStyleOrigin();
// The archive of group in style: images folder (absolute against the program
// folder) + group + "-" + style name + ".zip".
QString IconArchiveName(const QString &imgPath, const QString &group, int style);

// Style 0: nothing. Otherwise every icon of the lists whose name the group's
// archive holds (the group "default" for an empty group) takes that drawing.
void LoadSvgIcons(const QString &group, std::initializer_list<TSvgImageList *> lists);
void LoadDefaultSvgIcons(std::initializer_list<TSvgImageList *> lists);

} // namespace kelbrin
