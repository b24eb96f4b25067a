/*
 * Supplies the program's icons as SVG drawings, taken from the built-in resources or from zip
 * archives unpacked into memory. InitIconImages stores the folder and style in one shared state
 * and fills the archive collection from them. LoadSvgIcons then puts archive drawings in place of
 * the built-in ones in a list. An icon shares its drawing with the list it came from and picks the
 * light or dark variant at each paint. Icons taken from a list before a drawing is replaced keep
 * the old one, so initialisation has to come before icons are handed out.
 */
#include "controls/ImageLoader.h"

#include "controls/StyleUtils.h"
#include "copyengine/ZipRead.h"
#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kelbrin {

namespace {

// Until InitIconImages or ReadIconStyle runs, the style is 0, so LoadSvgIcons returns at once and
// lists keep their built-in drawings.
struct TLoaderState {
  QString ImgPath;
  int Style = 0;
  int Origin = 1;
};

TLoaderState &Loader() {
  static TLoaderState state;
  return state;
}

// Which of the two entries an icon draws now.
bool DarkNow() {
  // Asked anew at each paint and not stored with the icon, which lets an existing icon change with
  // the style.
  return IsVclStyleActive();
}

} // namespace

// ---- Archives ---------------------------------------------------------------------

QByteArray TZipImages::Entry(const QString &name) const {
  // AddZipImages stores the keys in lower case, so the name is lowered here too. An unknown name
  // gives an empty array, which the callers take as "no drawing".
  return Entries.value(name.toLower());
}

// Unpacks the whole archive at once, so later lookups never touch the file. The collection owns
// the returned object; the pointer survives further additions, because the vector holds
// unique_ptrs, but not Clear.
TZipImages *TZipImageCollection::AddZipImages(const QString &imgGroup, const QString &zipName) {
  if (!QFileInfo(zipName).isFile())
    return nullptr;
  auto item = std::make_unique<TZipImages>();
  item->ImgGroup = imgGroup;
  try {
    TZipRead zip(zipName);
    zip.ReadDirectory();
    for (int i = 0; i < zip.Count(); ++i) {
      const QString name = zip.Filename(i);
      if (name.endsWith(u'/'))
        continue;
      QBuffer buffer;
      buffer.open(QIODevice::ReadWrite);
      // An entry that does not extract is left out, so its icon keeps the built-in drawing. Of two
      // names that differ only in case, the later one wins.
      if (zip.ExtractToStream(i, buffer))
        item->Entries.insert(name.toLower(), buffer.data());
    }
  } catch (const EZipError &) {
    // A damaged archive: the forms keep their built-in icons.
  }
  // Reached after an error as well: the item is added with whatever entries were read before it.
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

const TZipImages *TZipImageCollection::GetZipFile(const QString &imgGroup) const {
  // The first item of the group decides. If it is empty the result is nullptr, even when a later
  // item has the same group.
  for (const auto &item : FItems)
    if (item->ImgGroup.compare(imgGroup, Qt::CaseInsensitive) == 0)
      return item->Entries.isEmpty() ? nullptr : item.get();
  return nullptr;
}

void TZipImageCollection::Clear() {
  FItems.clear();
}

TZipImageCollection &ZipImages() {
  static TZipImageCollection collection;
  return collection;
}

// ---- Icon lists -----------------------------------------------------------------------

struct TSvgImageList::TItem {
  QByteArray Light;
  QByteArray Dark;
};

namespace {

// Draws an icon's SVG at the size asked for, in the style active at paint time.
class TSvgIconEngine : public QIconEngine {
public:
  explicit TSvgIconEngine(std::shared_ptr<const TSvgImageList::TItem> item)
      : FItem(std::move(item)) {}

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
    // Without a dark drawing the light one serves both styles.
    const QByteArray &svg = DarkNow() && !FItem->Dark.isEmpty() ? FItem->Dark : FItem->Light;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
      return;
    if (mode != QIcon::Disabled) {
      renderer.render(painter, rect);
      return;
    }
    // Disabled: the drawing greyed and faded.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The image is made in device pixels, so the icon stays sharp on a scaled display: a 24 x 24
    // rectangle at ratio 2 gives 48 x 48 pixels, while the painter below still works in 24 x 24
    // units.
    QImage image(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // The inner block ends this painter before the loop below changes the image's pixels
      // directly.
      QPainter p(&image);
      renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(rect.size())));
    }
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
      }
    }
    painter->drawImage(rect, image);
  }

  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The pixmap has size * scale pixels but carries the ratio scale, so paint still gets a
    // rectangle of the plain size: 24 x 24 at scale 2 draws into 48 x 48 pixels.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined content, and the SVG leaves its background untouched.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // The copy shares the drawing, which is const here, so cloning costs no SVG data.
  QIconEngine *clone() const override { return new TSvgIconEngine(FItem); }
  QString key() const override { return QStringLiteral("kelbrin-svg"); }

private:
  std::shared_ptr<const TSvgImageList::TItem> FItem;
};

// A missing resource gives an empty array, not an error; Icon later turns an empty light drawing
// into a null icon.
QByteArray ReadResource(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArray BuiltInSvg(const QString &group, const QString &name, bool dark) {
  return ReadResource(
      QStringLiteral(":/icons/%1/%2/%3.svg")
          .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), group, name));
}

TSvgImageList::TSvgImageList(const QString &group, const QStringList &names, int size)
    : FGroup(group), FNames(names), FSize(size) {
  // A name without a drawing still gets an item, which keeps FItems and FNames at the same length
  // and index.
  for (const QString &name : names) {
    auto item = std::make_shared<TItem>();
    item->Light = BuiltInSvg(group, name, false);
    item->Dark = BuiltInSvg(group, name, true);
    FItems.push_back(std::move(item));
  }
}

TSvgImageList::~TSvgImageList() = default;

QString TSvgImageList::Name(int index) const {
  return FNames.value(index);
}

// The search regards case and gives -1 for an unknown name, which Icon turns into a null icon.
int TSvgImageList::IndexOf(const QString &name) const {
  return int(FNames.indexOf(name));
}

QIcon TSvgImageList::Icon(int index) const {
  if (index < 0 || index >= Count() || FItems[size_t(index)]->Light.isEmpty())
    return QIcon();
  return QIcon(new TSvgIconEngine(FItems[size_t(index)]));
}

QIcon TSvgImageList::Icon(const QString &name) const {
  return Icon(IndexOf(name));
}

QByteArray TSvgImageList::Svg(int index, bool dark) const {
  if (index < 0 || index >= Count())
    return QByteArray();
  return dark ? FItems[size_t(index)]->Dark : FItems[size_t(index)]->Light;
}

// Puts a new item in the slot and leaves the old one unchanged, as icons may still share it. An
// index out of range is ignored.
void TSvgImageList::SetSvg(int index, const QByteArray &light, const QByteArray &dark) {
  if (index < 0 || index >= Count())
    return;
  // Icons handed out before keep the drawing they were made with.
  auto item = std::make_shared<TItem>();
  item->Light = light;
  // The light drawing stands in for a missing dark one, so a replaced icon never mixes with the
  // built-in dark drawing.
  item->Dark = dark.isEmpty() ? light : dark;
  FItems[size_t(index)] = std::move(item);
}

// ---- Icon style and loading ------------------------------------------------------------

namespace {

// The shared lists behind GroupIcon, one per group, made on first use.
QMap<QString, std::shared_ptr<TSvgImageList>> &GroupLists() {
  static QMap<QString, std::shared_ptr<TSvgImageList>> lists;
  return lists;
}

// Names of every icon built into group.
QStringList BuiltInNames(const QString &group) {
  QStringList names;
  // The light folder alone decides which names exist; the four characters cut off below are
  // ".svg".
  const QDir dir(QStringLiteral(":/icons/light/") + group);
  for (const QString &file : dir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
    names << file.chopped(4);
  return names;
}

// Builds the group's list on first use and loads its archive drawings before storing it. The key
// is in lower case, so "Dialogs" and "dialogs" share one list. The reference is valid until
// InitIconImages clears the map.
TSvgImageList &GroupList(const QString &group) {
  auto &lists = GroupLists();
  const QString key = group.toLower();
  auto it = lists.find(key);
  if (it == lists.end()) {
    auto list = std::make_shared<TSvgImageList>(key, BuiltInNames(key));
    LoadSvgIcons(key, {list.get()});
    it = lists.insert(key, list);
  }
  return **it;
}

// The icon style in an options file: "IconStyle" of "Config"; false when the
// file does not exist.
bool ReadStyleFromFile(const QString &fileName, int &style, int &origin) {
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
    return false;
  try {
    const TMemIniFile ini(fileName);
    origin = ini.ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle")) ? 1 : 0;
    style = ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), 0);
  } catch (const EIniOpenError &) {
    // A file that exists but cannot be opened still counts as found, with style 0, so the caller
    // does not go on to the second file.
    style = 0;
  }
  if (style < 0 || style > 1)
    style = 0;
  return true;
}

} // namespace

QIcon GroupIcon(const QString &group, const QString &name) {
  return GroupList(group).Icon(name);
}

// Works on the shared state: resets it, then lets the command line win over the settings files.
// When "design" is given more than once, the last one counts.
int ReadIconStyle(const QStringList &args) {
  TLoaderState &s = Loader();
  s.Origin = 1;
  s.Style = 0;
  QString design;
  bool given = false;
  for (const QString &arg : args) {
    QString option = arg;
    if (!StripCmdOption(option))
      continue;
    if (ReadOptionValue(option, QStringLiteral("design"))) {
      design = option;
      given = true;
    }
  }
  if (given) {
    s.Origin = 2;
    const QString value = design.toLower();
    // Any prefix selects a style: "p" gives 1 and "n" gives 0. An empty or unknown value leaves 0,
    // yet the origin stays 2 and no file is read.
    for (int i = 0; i < 2 && !value.isEmpty(); ++i)
      if (QLatin1String(IconStyleNames[i]).startsWith(value)) {
        s.Style = i;
        break;
      }
    return s.Style;
  }
  const QString cfg = ProgramContext().CfgFileName;
  // The copy in the program folder is tried only when the first file does not exist. A first file
  // without the key ends the search with style 0 and origin 0.
  if (!ReadStyleFromFile(cfg, s.Style, s.Origin) && !cfg.isEmpty())
    ReadStyleFromFile(ProgramContext().ProgramPath + QFileInfo(cfg).fileName(), s.Style, s.Origin);
  return s.Style;
}

int GetIconStyle() {
  return Loader().Style;
}

int GetIconStyleOrigin() {
  return Loader().Origin;
}

QString IconArchiveName(const QString &imgPath, const QString &group, int style) {
  const QString folder = MakeAbsolutePath(ProgramContext().ProgramPath, imgPath);
  // A style other than 1 uses the name "none", which keeps the array index in range.
  return JoinPath(folder, group + u'-' + QLatin1String(IconStyleNames[style == 1 ? 1 : 0]) +
                              QStringLiteral(".zip"));
}

void InitIconImages(const QString &imgPath, const QStringList &groups, const QStringList &args) {
  TLoaderState &s = Loader();
  s.ImgPath = imgPath;
  // The style has to be known before the archive names are built from it below. Clearing both
  // caches makes GroupIcon build its lists again from the new archives.
  ReadIconStyle(args);
  ZipImages().Clear();
  GroupLists().clear();
  QStringList all{QStringLiteral("default")};
  for (const QString &group : groups)
    if (!all.contains(group, Qt::CaseInsensitive))
      all << group;
  for (const QString &group : all)
    ZipImages().AddZipImages(group, IconArchiveName(imgPath, group, s.Style));
}

QIcon StyleSampleIcon(int style, const QString &group, const QString &name) {
  TSvgImageList list(group, {name});
  if (style == 1) {
    // A collection of its own keeps the sample out of ZipImages and the shared lists; the archive
    // is therefore read again on each call.
    TZipImageCollection archives;
    const TZipImages *zip =
        archives.AddZipImages(group, IconArchiveName(Loader().ImgPath, group, style));
    const QByteArray light = zip ? zip->Entry(name + QStringLiteral(".svg")) : QByteArray();
    if (!light.isEmpty())
      list.SetSvg(0, light, zip->Entry(QStringLiteral("dark/") + name + QStringLiteral(".svg")));
  }
  // The list ends here, but the icon shares ownership of the drawing and stays usable.
  return list.Icon(0);
}

void InitIconImages(const QString &imgPath, const QStringList &groups) {
  InitIconImages(imgPath, groups, QCoreApplication::arguments());
}

// Only icons taken from the lists after this call show the new drawings, so a form loads first and
// then hands out its icons.
void LoadSvgIcons(const QString &group, std::initializer_list<TSvgImageList *> lists) {
  if (GetIconStyle() == 0)
    return;
  const TZipImages *zip =
      ZipImages().GetZipFile(group.isEmpty() ? QStringLiteral("default") : group);
  if (!zip)
    return;
  for (TSvgImageList *list : lists)
    for (int i = 0; i < list->Count(); ++i) {
      const QByteArray light = zip->Entry(list->Name(i) + QStringLiteral(".svg"));
      if (light.isEmpty())
        continue;
      list->SetSvg(i, light,
                   zip->Entry(QStringLiteral("dark/") + list->Name(i) + QStringLiteral(".svg")));
    }
}

void LoadDefaultSvgIcons(std::initializer_list<TSvgImageList *> lists) {
  LoadSvgIcons(QString(), lists);
}

} // namespace kelbrin
