/*
 * Collects what the wizard can offer, checks the choices and turns them into a saved task.
 * WizardProblem tests the choices alone, while MakeWizardTask fills a TTaskEditModel and lets it
 * check each source against the method. SaveWizardTask runs both and then saves;
 * WizardMethodProblem uses a throwaway model just to obtain the message. SaveMailProfileTask takes
 * no wizard choices: it writes fixed settings and three prepared entries straight into the model.
 * Both saving functions go through the model's Save, whose destination check can still refuse the
 * task.
 */
#include "editor/WizardTask.h"

#include "editor/TaskEditModel.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace kelbrin {

std::vector<TUserFolder> WizardUserFolders() {
  struct TKind {
    // QT_TRANSLATE_NOOP only marks the text for the translation tools. The translation itself
    // happens in the loop, in the language active at the time of the call.
    const char *Caption;
    QStandardPaths::StandardLocation Location;
    bool Ticked;
  };
  const TKind kinds[] = {
      {QT_TRANSLATE_NOOP("", "Documents"), QStandardPaths::DocumentsLocation, true},
      {QT_TRANSLATE_NOOP("", "Pictures"), QStandardPaths::PicturesLocation, true},
      {QT_TRANSLATE_NOOP("", "Music"), QStandardPaths::MusicLocation, true},
      {QT_TRANSLATE_NOOP("", "Videos"), QStandardPaths::MoviesLocation, true},
      {QT_TRANSLATE_NOOP("", "Desktop"), QStandardPaths::DesktopLocation, false},
      {QT_TRANSLATE_NOOP("", "Downloads"), QStandardPaths::DownloadLocation, false},
      {QT_TRANSLATE_NOOP("", "Settings folder"), QStandardPaths::GenericConfigLocation, false}};
  const QString home = QDir::homePath();
  std::vector<TUserFolder> folders;
  for (const TKind &k : kinds) {
    TUserFolder f;
    f.Caption = _(k.Caption);
    const QString path = QStandardPaths::writableLocation(k.Location);
    // A desktop without the folder answers with the home folder itself:
    // that is not offered (it would back up everything).
    if (!path.isEmpty() && QDir(path) != QDir(home) && QFileInfo(path).isDir())
      f.Path = QDir::cleanPath(path);
    // A kind without a usable folder still gets its entry, with an empty path and never ticked, so
    // the result keeps the order and length of the table.
    f.Ticked = k.Ticked && !f.Path.isEmpty();
    folders.push_back(f);
  }
  return folders;
}

QString WizardDefaultDestination() {
  // Only the path is put together; the folder is not created here.
  return QDir::home().filePath(QStringLiteral("Backups"));
}

std::vector<TRemovableDrive> WizardRemovableDrives() {
  std::vector<TRemovableDrive> drives;
  for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
    const QString root = v.rootPath();
    if (!v.isValid() || !v.isReady() || v.isReadOnly())
      continue;
    // The closing slash in each prefix requires a mount below these folders: "/mnt/usb" is taken,
    // a volume mounted at "/mnt" itself is not.
    if (!root.startsWith(QStringLiteral("/media/")) &&
        !root.startsWith(QStringLiteral("/run/media/")) &&
        !root.startsWith(QStringLiteral("/mnt/")))
      continue;
    drives.push_back({root, v.name()});
  }
  return drives;
}

QString WizardProblem(const TWizardChoice &choice) {
  if (choice.Ftp ? choice.FtpPar.Host.trimmed().isEmpty() : choice.Destination.trimmed().isEmpty())
    return _("Please select a destination directory for your backup!");
  if (!choice.Ftp && QDir::cleanPath(choice.Destination) == QStringLiteral("/"))
    return _("The root folder cannot be the destination of a backup.");
  if (choice.Sources.isEmpty())
    return _("You must select at least one directory for backup!");
  // A server destination has no local folder to compare with the sources, so the overlap test is
  // left out.
  if (choice.Ftp)
    return QString();
  // The added slash makes the prefix test work on whole folder names: "/data/foobar/" does not
  // start with "/data/foo/", while "/data/foo/bar/" does. Testing both directions also catches a
  // destination that holds a source, and equal folders.
  const QString dest = QDir::cleanPath(choice.Destination) + u'/';
  for (const QString &s : choice.Sources) {
    const QString src = QDir::cleanPath(s) + u'/';
    if (dest.startsWith(src) || src.startsWith(dest))
      return _("Overlapping of source and destination directories is not allowed!") + u'\n' + s;
  }
  return QString();
}

namespace {

// The task the choices make (without saving it); false with error when a
// source does not suit the method.
bool MakeWizardTask(const TWizardChoice &choice, TTaskEditModel &m, QString &error) {
  TTaskSettings &s = m.Task.Settings;
  const auto &prefs = ProgramContext().ProgSettings.CopySettings;
  s.Medium = choice.Ftp ? TDestMedium::Server : TDestMedium::Folder;
  if (choice.Ftp) {
    s.FtpPar = choice.FtpPar;
    s.TaskBufferSize = prefs.FTPBufferSize;
  } else {
    s.Destination = choice.Destination;
    s.TaskBufferSize = prefs.BufferSize;
  }
  s.DestMode = choice.DestMode;
  s.Verify = choice.Verify;
  const bool zip = IsZipDestMode(choice.DestMode);
  // A zip destination always sets Compress, even with wpCopy, and leaves ZipCompress off. For
  // other destinations wpGz sets Compress alone and wpZip sets both.
  s.Compress = zip || choice.Processing != wpCopy;
  s.ZipCompress = !zip && choice.Processing == wpZip;
  if (zip && !choice.ZipName.isEmpty())
    s.ZipName = choice.ZipName;
  // The key length follows the password.
  s.Encrypt = choice.Encrypt ? 1 : 0;
  // Encryption without a password leaves FixPwd off and CryptPwd empty, which is the case where
  // the run asks for one.
  s.FixPwd = choice.Encrypt && !choice.EncPwd.isEmpty();
  s.CryptPwd = s.FixPwd ? choice.EncPwd : QByteArray();
  for (const QString &dir : choice.Sources) {
    // CheckSource tests against the task as filled so far, so the destination and mode above must
    // be set before this loop. Each accepted source is in the list before the next one is checked.
    const TTaskEditModel::TSourceCheck check = m.CheckSource(dir, false, -1);
    if (!check.Method.Ok()) {
      error = check.Method.Message;
      return false;
    }
    // Passing the last index appends: with 2 entries, 1 is passed and the new one lands at 2. An
    // empty list passes -1 and gets 0.
    m.Insert(m.NewEntry(check, false), m.Count() - 1);
  }
  return true;
}

} // namespace

QString WizardMethodProblem(const TWizardChoice &choice) {
  // The model lives only for this call and nothing is written. The result of MakeWizardTask can be
  // dropped because the message already tells whether a source was refused.
  TTaskEditModel m;
  m.NewTask();
  QString error;
  (void)MakeWizardTask(choice, m, error);
  return error;
}

quint32 WizardScheduleDays(TAutoStart mode) {
  // 0x7f has bits 0 to 6 set, one for each day of the week; 0x01 is bit 0, Monday.
  return mode == asDailyAt || mode == asByRequest ? 0x7f : 0x01;
}

bool SaveWizardTask(const TWizardChoice &choice, const QString &taskFile, QString &error) {
  // The choices are checked first, so an empty destination or source list is reported before a
  // model is built.
  error = WizardProblem(choice);
  if (!error.isEmpty())
    return false;
  TTaskEditModel m;
  m.NewTask(taskFile);
  if (!MakeWizardTask(choice, m, error))
    return false;
  if (!m.Save(taskFile)) {
    error = m.LastError();
    return false;
  }
  return true;
}

bool SaveMailProfileTask(const QString &profileFolder, const QString &profilesRoot,
                         const QString &destination, const QString &driveId,
                         const QString &taskFile, QString &error) {
  static const QString dirMasks =
      QStringLiteral("*cache*,log*,crash*,calendar-data,backup,datareporting");
  TTaskEditModel m;
  m.NewTask(taskFile);
  TTaskSettings &s = m.Task.Settings;
  s.Medium = TDestMedium::Folder;
  s.Destination = destination;
  s.TaskNote = u'"' + _("Thunderbird mail backup") + u'"';
  s.DriveId = driveId;
  s.MailMode = mmNone;
  s.Compress = true;
  s.ZipCompress = true;
  // The list includes formats that are compressed already, such as jpg, mp4 and zip, where packing
  // again gains little.
  s.AktNoComp = QStringLiteral(
                    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                    "odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx")
                    .split(u',');
  s.Encrypt = 0;
  s.FixPwd = false;
  s.TaskProtMode = 1;
  s.TaskLogName = QStringLiteral("%taskname%.log");
  s.DeltaTime = 2;
  s.DstIgnore = 1;
  s.UseJunctions = false;
  s.FollowJunctions = false;
  s.DestMode = dsmDrives;
  s.SyncMode = syOff;
  s.CreationTime = true;
  s.DelDir = true;
  m.Task.MaskExprs = dirMasks.split(u',');

  const QString profile = QDir::cleanPath(profileFolder);
  // cleanPath drops a trailing slash before one is added, so the root ends in a single "/" whether
  // or not the caller gave one.
  const QString root = QDir::cleanPath(profilesRoot) + u'/';
  struct TSource {
    QString Path;
    TSubDirMode Mode;
    TFilterMode FilterMode;
    QString Filter, Exclude, DirMasks;
  };
  // The masks of the profile entry name calendar-data, the folder the second entry covers with a
  // filter of its own. The third entry takes only profiles.ini from the root.
  const TSource sources[] = {
      {profile, sdmNormal, fmExclude, QStringLiteral("parent.lock|global-messages-db.sqlite"),
       QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"), dirMasks},
      {profile + QStringLiteral("/calendar-data"), sdmNormal, fmOff, QString(), QString(),
       QStringLiteral("backup")},
      {root, sdmFiles, fmInclude, QStringLiteral("profiles.ini"), QString(), QStringLiteral("*")}};
  for (const TSource &src : sources) {
    TExtensionList e(m.Task.NewPeriod, src.Mode);
    e.VPath = src.Path;
    e.SPath = src.Path;
    // A missing folder, such as a profile without calendar data, still gets its entry but is
    // marked unavailable.
    e.IsAvailable = QFileInfo(src.Path).isDir();
    e.Selected = true;
    e.FFilter.SetRegular(false);
    // The two lists use different separators: names in the filter are split by "|", the types in
    // Exclude by commas.
    e.FFilter.SetFilter(src.Filter);
    e.FFilter.SetMode(src.FilterMode);
    e.EFilter.SetRegular(false);
    e.EFilter.SetFilter(QStringLiteral("*"));
    e.EFilter.SetMode(fmOff);
    e.InclMode = buExclude;
    e.Exclude.SetCommaText(src.Exclude);
    e.DirMask = src.DirMasks.split(u',');
    e.IncludeDirs = false;
    m.Task.Dirs.push_back(e);
  }
  if (!m.Save(taskFile)) {
    error = m.LastError();
    return false;
  }
  return true;
}

} // namespace kelbrin
