/*
 * Keeps a list of captions and program paths, moves it to and from an ini section, and starts a
 * program from its path. The file forms wrap the ini forms and turn EKlError into a false result.
 * Loading appends to Items without clearing them, so a second load into the same list adds its
 * entries again.
 */
#include "programcontrol/AppList.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlExceptions.h"
#include "foundation/Translation.h"
#include "foundation/WinExecute.h"
#include "programcontrol/ProgramFileKeys.h"

#include <QFileInfo>

namespace kelbrin {

QString AppKey(int index) {
  return utilitykey::App + QString::number(index).rightJustified(2, u'0');
}

int TAppList::AddApp(const QString &caption, const QString &appPath) {
  Items.append({caption, appPath});
  return Count() - 1;
}

void TAppList::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  const int count = ini.ReadInteger(section, utilitykey::Count, 0);
  for (int i = 0; i < count; ++i) {
    // A missing key reads as empty and is skipped, so gaps in the numbering do no harm; the next
    // save numbers the entries without gaps.
    const QString value = ini.ReadString(section, AppKey(i), QString());
    if (value.isEmpty())
      continue;
    // The first bar separates the parts, so the path may contain more: "Edit|/opt/a|b" gives
    // "Edit" and "/opt/a|b".
    const qsizetype bar = value.indexOf(u'|');
    const QString caption = bar < 0 ? value : value.left(bar);
    const QString path = bar < 0 ? QString() : value.mid(bar + 1);
    // An entry without a bar has an empty path, which is no file, so it is dropped here too.
    if (!caption.isEmpty() && QFileInfo(path).isFile())
      AddApp(caption, path);
  }
}

void TAppList::SaveToIni(TMemIniFile &ini, const QString &section) const {
  ini.WriteInteger(section, utilitykey::Count, Count());
  for (int i = 0; i < Count(); ++i)
    ini.WriteString(section, AppKey(i), Items[i].Caption + u'|' + Items[i].AppPath);
}

bool TAppList::LoadFromFile(const QString &fileName, const QString &section) {
  if (!QFileInfo::exists(fileName))
    return false;
  try {
    const TMemIniFile ini(fileName);
    LoadFromIni(ini, section);
    return true;
  } catch (const EKlError &) {
    return false;
  }
}

bool TAppList::SaveToFile(const QString &fileName, const QString &section,
                          QString *errorText) const {
  try {
    TMemIniFile ini(fileName);
    SaveToIni(ini, section);
    ini.UpdateFile();
    return true;
  } catch (const EKlError &e) {
    if (errorText)
      *errorText = e.Message();
    return false;
  }
}

bool StartUtility(const QString &appPath, QString &errorText) {
  const QFileInfo info(appPath);
  if (!info.isFile()) {
    errorText = SafeFormat(_("Program \"%s\" not found!"), {appPath});
    return false;
  }
  try {
    if (info.isExecutable()) {
      // One argument however the path is written: single quotes keep it as it is.
      QString quoted = appPath;
      // Each quote closes the quoted text, adds an escaped quote and opens it again: it's becomes
      // 'it'\''s' once wrapped.
      quoted.replace(u'\'', QStringLiteral("'\\''"));
      StartProcess(u'\'' + quoted + u'\'', QString());
    } else {
      // The desktop's handler; the wait ends at once, the handler runs on.
      ShellStartProcess(appPath, QString(), QString(), false, 1, false);
    }
    return true;
  } catch (const EKlError &e) {
    errorText = e.Message();
    return false;
  }
}

} // namespace kelbrin
