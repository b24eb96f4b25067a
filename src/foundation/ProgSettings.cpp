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
  const QString noCompress =
      ini.ReadString(Config, QStringLiteral("NoCompress"), QString()).trimmed();
  const QString builtIn = QString::fromLatin1(DefaultNoCompress);
  copy.NoCompress = SortCommaText(noCompress.isEmpty() ? builtIn : noCompress + u',' + builtIn);
  copy.BufferSize = ini.ReadInteger(Config, QStringLiteral("BufferSize"), 4194304);
  copy.FTPBufferSize = ini.ReadInteger(Config, QStringLiteral("FtpBufferSize"), 262144);
  copy.CompMode = ini.ReadInteger(Config, QStringLiteral("CompPref"), 0);

  TKlSecCopySettings &sec = settings.SecCopySettings;
  sec.BakPrefix = ini.ReadString(Config, QStringLiteral("BakPrefix"), sec.BakPrefix);
  sec.SyncPrefix = ini.ReadString(Config, QStringLiteral("SyncPrefix"), sec.SyncPrefix);
  sec.BakSuffix = ini.ReadString(Config, QStringLiteral("BakSuffix"), sec.BakSuffix);
  sec.SyncSuffix = ini.ReadString(Config, QStringLiteral("SyncSuffix"), sec.SyncSuffix);
  SetFileDateFormat(sec,
                    ini.ReadInteger(Config, QStringLiteral("FileDateFormat"), sec.FileDateFormat));

  TKlViewSettings &view = settings.ViewSettings;
  view.WindowActions = TWindowActions{};
  view.SizeProgress = ini.ReadBool(Config, QStringLiteral("SizeProgress"), false);
  view.InstantShowTask = ini.ReadBool(Config, QStringLiteral("InstantShow"), false);
  view.StatusOnTop = ini.ReadBool(Config, QStringLiteral("StatusOnTop"), false);
  view.PlaySound = ini.ReadBool(Config, QStringLiteral("PlaySound"), true);
  view.ShowToolTips = ini.ReadBool(Config, QStringLiteral("ShowHints"), true);
  view.ShowNotifications =
      ini.ReadBool(Config, QStringLiteral("ShowNotifications"), view.ShowToolTips);
  view.AutoWaitTime = ini.ReadInteger(Config, QStringLiteral("WaitTime"), 5);
  view.ComBgCol = ini.ReadInteger(Config, QStringLiteral("CommentBgColor"), view.ComBgCol);
  view.ComFgCol = ini.ReadInteger(Config, QStringLiteral("CommentFgColor"), view.ComFgCol);
  view.CustomCols = ini.ReadString(Config, QStringLiteral("CustomColors"), QString());
  view.SvgFactory = ReadEnum(ini, QStringLiteral("SvgFactory"), svgImage32, 2);

  TKlStartSettings &start = settings.StartSettings;
  start.NoSplashScreen = ini.ReadBool(Config, QStringLiteral("NoSplash"), false);
  start.FailNotification = ini.ReadBool(Config, QStringLiteral("NotifyFailure"), true);
  start.ScanOnStart = ini.ReadBool(Config, QStringLiteral("ScanDir"), true);
  start.StartupDelay = ini.ReadInteger(Config, QStringLiteral("Startup"), start.StartupDelay);

  TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  shutdown.DownMode = ReadEnum(ini, QStringLiteral("Shutdown"), shutdown.DownMode, dmHybrid + 1);
  if (shutdown.DownMode == dmPowerOff && ProgramContext().Win10OrLater)
    shutdown.DownMode = dmShutdown;
  shutdown.LockComputer =
      ini.ReadBool(Config, QStringLiteral("LockComputer"), shutdown.LockComputer);
  shutdown.ShutdownDelay =
      ini.ReadInteger(Config, QStringLiteral("ShutdownDelay"), shutdown.ShutdownDelay);

  TKlLogSettings &log = settings.LogSettings;
  log.LogMode = ReadNumber(ini, QStringLiteral("Protocol"), log.LogMode);
  log.LogSize = ini.ReadInteger(Config, QStringLiteral("ProtocolSize"), log.LogSize);
  log.DecimalSizes = ini.ReadBool(Config, QStringLiteral("DecimalSizes"), false);
  log.MailLogPrefix = ini.ReadString(Config, QStringLiteral("MailLogPrefix"), log.MailLogPrefix);
  log.LogDelSettings =
      UnpackDateSelection(ReadNumber(ini, QStringLiteral("ProtocolDelete"), 12294));

  TKlOtherSettings &other = settings.OtherSettings;
  other.DefaultTask = ini.ReadString(Config, QStringLiteral("DefaultTask"), QString());
  other.DefDriveId = ini.ReadString(Config, QStringLiteral("DriveId"),
                                    DefaultDriveIdPattern(ProgramContext().CurrentLangCode));
  other.MinPwdLength = ini.ReadInteger(Config, QStringLiteral("MinPwdLength"), 6);
  other.MaxWaitTime = ini.ReadInteger(Config, QStringLiteral("MaxWaitTime"), 2);
  other.UseWizard = ini.ReadBool(Config, QStringLiteral("UseWizard"), true);
  const int logFiles = ini.ReadInteger(Config, QStringLiteral("LogFiles"), 0);
  other.VssLog = (logFiles & 1) != 0;
  other.SMTPLog = (logFiles & 2) != 0;

  settings.PrinterSettings = ReadPrinterSettings(ini, QString::fromLatin1(PrinterSection));
}

void WriteProgSettings(TMemIniFile &ini, const TKlSettings &settings) {
  const TKlCopySettings &copy = settings.CopySettings;
  ini.WriteString(Config, QStringLiteral("NoCompress"), copy.NoCompress);
  ini.WriteInteger(Config, QStringLiteral("BufferSize"), copy.BufferSize);
  ini.WriteInteger(Config, QStringLiteral("FtpBufferSize"), copy.FTPBufferSize);
  ini.WriteInteger(Config, QStringLiteral("CompPref"), copy.CompMode);

  const TKlSecCopySettings &sec = settings.SecCopySettings;
  ini.WriteString(Config, QStringLiteral("BakPrefix"), sec.BakPrefix);
  ini.WriteString(Config, QStringLiteral("SyncPrefix"), sec.SyncPrefix);
  ini.WriteString(Config, QStringLiteral("BakSuffix"), sec.BakSuffix);
  ini.WriteString(Config, QStringLiteral("SyncSuffix"), sec.SyncSuffix);
  ini.WriteInteger(Config, QStringLiteral("FileDateFormat"), sec.FileDateFormat);

  const TKlViewSettings &view = settings.ViewSettings;
  ini.WriteBool(Config, QStringLiteral("SizeProgress"), view.SizeProgress);
  ini.WriteBool(Config, QStringLiteral("InstantShow"), view.InstantShowTask);
  ini.WriteBool(Config, QStringLiteral("StatusOnTop"), view.StatusOnTop);
  ini.WriteBool(Config, QStringLiteral("PlaySound"), view.PlaySound);
  ini.WriteBool(Config, QStringLiteral("ShowHints"), view.ShowToolTips);
  ini.WriteBool(Config, QStringLiteral("ShowNotifications"), view.ShowNotifications);
  ini.WriteInteger(Config, QStringLiteral("WaitTime"), view.AutoWaitTime);
  ini.WriteInteger(Config, QStringLiteral("CommentBgColor"), view.ComBgCol);
  ini.WriteInteger(Config, QStringLiteral("CommentFgColor"), view.ComFgCol);
  ini.WriteString(Config, QStringLiteral("CustomColors"), view.CustomCols);
  ini.WriteInteger(Config, QStringLiteral("SvgFactory"), int(view.SvgFactory));

  const TKlStartSettings &start = settings.StartSettings;
  ini.WriteInteger(Config, QStringLiteral("Startup"), start.StartupDelay);
  ini.WriteBool(Config, QStringLiteral("NoSplash"), start.NoSplashScreen);
  ini.WriteBool(Config, QStringLiteral("NotifyFailure"), start.FailNotification);
  ini.WriteBool(Config, QStringLiteral("ScanDir"), start.ScanOnStart);

  const TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  ini.WriteInteger(Config, QStringLiteral("Shutdown"), int(shutdown.DownMode));
  ini.WriteInteger(Config, QStringLiteral("ShutdownDelay"), shutdown.ShutdownDelay);
  ini.WriteBool(Config, QStringLiteral("LockComputer"), shutdown.LockComputer);

  const TKlLogSettings &log = settings.LogSettings;
  ini.WriteString(Config, QStringLiteral("Protocol"), HexText(log.LogMode));
  ini.WriteInteger(Config, QStringLiteral("ProtocolSize"), log.LogSize);
  ini.WriteBool(Config, QStringLiteral("DecimalSizes"), log.DecimalSizes);
  ini.WriteString(Config, QStringLiteral("MailLogPrefix"), log.MailLogPrefix);
  ini.WriteString(Config, QStringLiteral("ProtocolDelete"),
                  HexText(PackDateSelection(log.LogDelSettings)));

  const TKlOtherSettings &other = settings.OtherSettings;
  ini.WriteString(Config, QStringLiteral("DefaultTask"), other.DefaultTask);
  ini.WriteString(Config, QStringLiteral("DriveId"), other.DefDriveId);
  ini.WriteInteger(Config, QStringLiteral("MinPwdLength"), other.MinPwdLength);
  ini.WriteInteger(Config, QStringLiteral("MaxWaitTime"), other.MaxWaitTime);
  ini.WriteBool(Config, QStringLiteral("UseWizard"), other.UseWizard);
  ini.WriteInteger(Config, QStringLiteral("LogFiles"),
                   (other.VssLog ? 1 : 0) | (other.SMTPLog ? 2 : 0));

  WritePrinterSettings(ini, QString::fromLatin1(PrinterSection), settings.PrinterSettings);
}

TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section) {
  TPrinterSettings printer;
  printer.PrtName = ini.ReadString(section, QStringLiteral("Printer"), QString());
  printer.Margins.Top = ini.ReadInteger(section, QStringLiteral("TopMargin"), printer.Margins.Top);
  printer.Margins.Bottom =
      ini.ReadInteger(section, QStringLiteral("BottomMargin"), printer.Margins.Bottom);
  printer.Margins.Left =
      ini.ReadInteger(section, QStringLiteral("LeftMargin"), printer.Margins.Left);
  printer.Margins.Right =
      ini.ReadInteger(section, QStringLiteral("RightMargin"), printer.Margins.Right);
  printer.FontName = ini.ReadString(section, QStringLiteral("FontName"), printer.FontName);
  printer.FontSize = ini.ReadInteger(section, QStringLiteral("FontSize"), printer.FontSize);
  printer.FontStyle =
      TFontStyles::FromInt(quint32(ini.ReadInteger(section, QStringLiteral("FontStyle"), 0)) & 0xF);
  const int orientation = ini.ReadInteger(section, QStringLiteral("Orientation"), 0);
  printer.Orientation = orientation == 1 ? poLandscape : poPortrait;
  return printer;
}

void WritePrinterSettings(TMemIniFile &ini, const QString &section,
                          const TPrinterSettings &settings) {
  ini.WriteString(section, QStringLiteral("Printer"), settings.PrtName);
  ini.WriteInteger(section, QStringLiteral("TopMargin"), settings.Margins.Top);
  ini.WriteInteger(section, QStringLiteral("BottomMargin"), settings.Margins.Bottom);
  ini.WriteInteger(section, QStringLiteral("LeftMargin"), settings.Margins.Left);
  ini.WriteInteger(section, QStringLiteral("RightMargin"), settings.Margins.Right);
  ini.WriteString(section, QStringLiteral("FontName"), settings.FontName);
  ini.WriteInteger(section, QStringLiteral("FontSize"), settings.FontSize);
  ini.WriteInteger(section, QStringLiteral("FontStyle"), int(settings.FontStyle.ToInt()));
  ini.WriteInteger(section, QStringLiteral("Orientation"), int(settings.Orientation));
}

} // namespace kelbrin
