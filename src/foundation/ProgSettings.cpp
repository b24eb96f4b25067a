#include "foundation/ProgSettings.h"

#include "foundation/IniFileUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"

#include <QDate>
#include <climits>

namespace kelbrin {

namespace {

const QString Config = QString::fromLatin1(ConfigSection);

// An integer that may be written as "$" and hexadecimal digits; defaultValue
// when the key is missing or holds no number that fits 32 bits.
int ReadNumber(const TMemIniFile &ini, const QString &key, int defaultValue) {
  const QString text = ini.ReadString(Config, key, QString()).trimmed();
  qint64 value = 0;
  if (text.isEmpty() || !TryTextToInt64(text, value) || value < INT_MIN || value > UINT_MAX)
    return defaultValue;
  return int(quint32(value));
}

QString HexText(int value) {
  return QStringLiteral("$") +
         QString::number(quint32(value), 16).toUpper().rightJustified(4, u'0');
}

template <typename E>
E ReadEnum(const TMemIniFile &ini, const QString &key, E defaultValue, int count) {
  const int value = ini.ReadInteger(Config, key, int(defaultValue));
  return value >= 0 && value < count ? E(value) : defaultValue;
}

} // namespace

QString DefaultDriveIdPattern(const QString &langCode) {
  return langCode.left(2).compare(QLatin1String("de"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("Lw?")
             : QStringLiteral("Drv?");
}

void InitDefaultSettings(TKlSettings &settings) {
  const TSVGFactory svgFactory = settings.ViewSettings.SvgFactory;
  const int feed = settings.PrinterSettings.Feed;
  const TDateSelection logDelete = settings.LogSettings.LogDelSettings;
  settings = TKlSettings{};
  settings.ViewSettings.SvgFactory = svgFactory;
  settings.PrinterSettings.Feed = feed;
  settings.LogSettings.LogDelSettings = logDelete;
  settings.OtherSettings.DefDriveId = DefaultDriveIdPattern(ProgramContext().CurrentLangCode);
  SetFileDateFormat(settings.SecCopySettings, 0);
}

int PackDateSelection(const TDateSelection &selection) {
  int packed = selection.Count & 0xFFF;
  if (selection.Mode >= 1 && selection.Mode <= 4)
    packed |= 0x1000 * selection.Mode;
  if (selection.Auto == 2)
    packed |= 0x10000;
  return packed;
}

TDateSelection UnpackDateSelection(int packed) {
  TDateSelection selection;
  selection.Count = packed & 0xFFF;
  selection.Auto = (packed & 0x10000) != 0 ? 2 : 1;
  const int mode = (packed >> 12) & 0xF;
  selection.Mode = mode >= 1 && mode <= 4 ? mode : 0;
  selection.Date = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
  return selection;
}

void ReadProgSettings(const TMemIniFile &ini, TKlSettings &settings) {
  TKlCopySettings &copy = settings.CopySettings;
  const QString noCompress = ini.ReadString(Config, "NoCompress", QString()).trimmed();
  const QString builtIn = QString::fromLatin1(DefaultNoCompress);
  copy.NoCompress = SortCommaText(noCompress.isEmpty() ? builtIn : noCompress + u',' + builtIn);
  copy.BufferSize = ini.ReadInteger(Config, "BufferSize", 4194304);
  copy.FTPBufferSize = ini.ReadInteger(Config, "FtpBufferSize", 262144);
  copy.CompMode = ini.ReadInteger(Config, "CompPref", 0);

  TKlSecCopySettings &sec = settings.SecCopySettings;
  sec.BakPrefix = ini.ReadString(Config, "BakPrefix", sec.BakPrefix);
  sec.SyncPrefix = ini.ReadString(Config, "SyncPrefix", sec.SyncPrefix);
  sec.BakSuffix = ini.ReadString(Config, "BakSuffix", sec.BakSuffix);
  sec.SyncSuffix = ini.ReadString(Config, "SyncSuffix", sec.SyncSuffix);
  SetFileDateFormat(sec, ini.ReadInteger(Config, "FileDateFormat", sec.FileDateFormat));

  TKlViewSettings &view = settings.ViewSettings;
  view.WindowActions = TWindowActions{};
  view.SizeProgress = ini.ReadBool(Config, "SizeProgress", false);
  view.InstantShowTask = ini.ReadBool(Config, "InstantShow", false);
  view.StatusOnTop = ini.ReadBool(Config, "StatusOnTop", false);
  view.PlaySound = ini.ReadBool(Config, "PlaySound", true);
  view.ShowToolTips = ini.ReadBool(Config, "ShowHints", true);
  view.ShowNotifications = ini.ReadBool(Config, "ShowNotifications", view.ShowToolTips);
  view.AutoWaitTime = ini.ReadInteger(Config, "WaitTime", 5);
  view.ComBgCol = ini.ReadInteger(Config, "CommentBgColor", view.ComBgCol);
  view.ComFgCol = ini.ReadInteger(Config, "CommentFgColor", view.ComFgCol);
  view.CustomCols = ini.ReadString(Config, "CustomColors", QString());
  view.SvgFactory = ReadEnum(ini, "SvgFactory", svgImage32, 2);

  TKlStartSettings &start = settings.StartSettings;
  start.NoSplashScreen = ini.ReadBool(Config, "NoSplash", false);
  start.FailNotification = ini.ReadBool(Config, "NotifyFailure", true);
  start.ScanOnStart = ini.ReadBool(Config, "ScanDir", true);
  start.StartupDelay = ini.ReadInteger(Config, "Startup", start.StartupDelay);

  TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  shutdown.DownMode = ReadEnum(ini, "Shutdown", shutdown.DownMode, dmHybrid + 1);
  if (shutdown.DownMode == dmPowerOff && ProgramContext().Win10OrLater)
    shutdown.DownMode = dmShutdown;
  shutdown.LockComputer = ini.ReadBool(Config, "LockComputer", shutdown.LockComputer);
  shutdown.ShutdownDelay = ini.ReadInteger(Config, "ShutdownDelay", shutdown.ShutdownDelay);

  TKlLogSettings &log = settings.LogSettings;
  log.LogMode = ReadNumber(ini, "Protocol", log.LogMode);
  log.LogSize = ini.ReadInteger(Config, "ProtocolSize", log.LogSize);
  log.DecimalSizes = ini.ReadBool(Config, "DecimalSizes", false);
  log.MailLogPrefix = ini.ReadString(Config, "MailLogPrefix", log.MailLogPrefix);
  log.LogDelSettings = UnpackDateSelection(ReadNumber(ini, "ProtocolDelete", 12294));

  TKlOtherSettings &other = settings.OtherSettings;
  other.DefaultTask = ini.ReadString(Config, "DefaultTask", QString());
  other.DefDriveId =
      ini.ReadString(Config, "DriveId", DefaultDriveIdPattern(ProgramContext().CurrentLangCode));
  other.MinPwdLength = ini.ReadInteger(Config, "MinPwdLength", 6);
  other.MaxWaitTime = ini.ReadInteger(Config, "MaxWaitTime", 2);
  other.UseWizard = ini.ReadBool(Config, "UseWizard", true);
  const int logFiles = ini.ReadInteger(Config, "LogFiles", 0);
  other.VssLog = (logFiles & 1) != 0;
  other.SMTPLog = (logFiles & 2) != 0;

  settings.PrinterSettings = ReadPrinterSettings(ini, QString::fromLatin1(PrinterSection));
}

void WriteProgSettings(TMemIniFile &ini, const TKlSettings &settings) {
  const TKlCopySettings &copy = settings.CopySettings;
  ini.WriteString(Config, "NoCompress", copy.NoCompress);
  ini.WriteInteger(Config, "BufferSize", copy.BufferSize);
  ini.WriteInteger(Config, "FtpBufferSize", copy.FTPBufferSize);
  ini.WriteInteger(Config, "CompPref", copy.CompMode);

  const TKlSecCopySettings &sec = settings.SecCopySettings;
  ini.WriteString(Config, "BakPrefix", sec.BakPrefix);
  ini.WriteString(Config, "SyncPrefix", sec.SyncPrefix);
  ini.WriteString(Config, "BakSuffix", sec.BakSuffix);
  ini.WriteString(Config, "SyncSuffix", sec.SyncSuffix);
  ini.WriteInteger(Config, "FileDateFormat", sec.FileDateFormat);

  const TKlViewSettings &view = settings.ViewSettings;
  ini.WriteBool(Config, "SizeProgress", view.SizeProgress);
  ini.WriteBool(Config, "InstantShow", view.InstantShowTask);
  ini.WriteBool(Config, "StatusOnTop", view.StatusOnTop);
  ini.WriteBool(Config, "PlaySound", view.PlaySound);
  ini.WriteBool(Config, "ShowHints", view.ShowToolTips);
  ini.WriteBool(Config, "ShowNotifications", view.ShowNotifications);
  ini.WriteInteger(Config, "WaitTime", view.AutoWaitTime);
  ini.WriteInteger(Config, "CommentBgColor", view.ComBgCol);
  ini.WriteInteger(Config, "CommentFgColor", view.ComFgCol);
  ini.WriteString(Config, "CustomColors", view.CustomCols);
  ini.WriteInteger(Config, "SvgFactory", int(view.SvgFactory));

  const TKlStartSettings &start = settings.StartSettings;
  ini.WriteInteger(Config, "Startup", start.StartupDelay);
  ini.WriteBool(Config, "NoSplash", start.NoSplashScreen);
  ini.WriteBool(Config, "NotifyFailure", start.FailNotification);
  ini.WriteBool(Config, "ScanDir", start.ScanOnStart);

  const TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  ini.WriteInteger(Config, "Shutdown", int(shutdown.DownMode));
  ini.WriteInteger(Config, "ShutdownDelay", shutdown.ShutdownDelay);
  ini.WriteBool(Config, "LockComputer", shutdown.LockComputer);

  const TKlLogSettings &log = settings.LogSettings;
  ini.WriteString(Config, "Protocol", HexText(log.LogMode));
  ini.WriteInteger(Config, "ProtocolSize", log.LogSize);
  ini.WriteBool(Config, "DecimalSizes", log.DecimalSizes);
  ini.WriteString(Config, "MailLogPrefix", log.MailLogPrefix);
  ini.WriteString(Config, "ProtocolDelete", HexText(PackDateSelection(log.LogDelSettings)));

  const TKlOtherSettings &other = settings.OtherSettings;
  ini.WriteString(Config, "DefaultTask", other.DefaultTask);
  ini.WriteString(Config, "DriveId", other.DefDriveId);
  ini.WriteInteger(Config, "MinPwdLength", other.MinPwdLength);
  ini.WriteInteger(Config, "MaxWaitTime", other.MaxWaitTime);
  ini.WriteBool(Config, "UseWizard", other.UseWizard);
  ini.WriteInteger(Config, "LogFiles", (other.VssLog ? 1 : 0) | (other.SMTPLog ? 2 : 0));

  WritePrinterSettings(ini, QString::fromLatin1(PrinterSection), settings.PrinterSettings);
}

TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section) {
  TPrinterSettings printer;
  printer.PrtName = ini.ReadString(section, "Printer", QString());
  printer.Margins.Top = ini.ReadInteger(section, "TopMargin", printer.Margins.Top);
  printer.Margins.Bottom = ini.ReadInteger(section, "BottomMargin", printer.Margins.Bottom);
  printer.Margins.Left = ini.ReadInteger(section, "LeftMargin", printer.Margins.Left);
  printer.Margins.Right = ini.ReadInteger(section, "RightMargin", printer.Margins.Right);
  printer.FontName = ini.ReadString(section, "FontName", printer.FontName);
  printer.FontSize = ini.ReadInteger(section, "FontSize", printer.FontSize);
  printer.FontStyle = TFontStyles::FromInt(quint32(ini.ReadInteger(section, "FontStyle", 0)) & 0xF);
  const int orientation = ini.ReadInteger(section, "Orientation", 0);
  printer.Orientation = orientation == 1 ? poLandscape : poPortrait;
  return printer;
}

void WritePrinterSettings(TMemIniFile &ini, const QString &section,
                          const TPrinterSettings &settings) {
  ini.WriteString(section, "Printer", settings.PrtName);
  ini.WriteInteger(section, "TopMargin", settings.Margins.Top);
  ini.WriteInteger(section, "BottomMargin", settings.Margins.Bottom);
  ini.WriteInteger(section, "LeftMargin", settings.Margins.Left);
  ini.WriteInteger(section, "RightMargin", settings.Margins.Right);
  ini.WriteString(section, "FontName", settings.FontName);
  ini.WriteInteger(section, "FontSize", settings.FontSize);
  ini.WriteInteger(section, "FontStyle", int(settings.FontStyle.ToInt()));
  ini.WriteInteger(section, "Orientation", int(settings.Orientation));
}

} // namespace kelbrin
