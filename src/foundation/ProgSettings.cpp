/*
 * Carries the preferences between a TKlSettings and an ini object. InitDefaultSettings gives the
 * starting state, ReadProgSettings lays the stored values over it, and WriteProgSettings stores
 * them under the same keys. On a missing key some fields keep the value already in settings and
 * others get a constant, so a caller that wants plain defaults runs InitDefaultSettings before
 * reading. ReadNumber and HexText, like UnpackDateSelection and PackDateSelection, are two halves
 * of one format and must change together. Printer settings have their own pair of functions, which
 * take the section name.
 */
#include "foundation/ProgSettings.h"

#include "foundation/IniFileUtils.h"
#include "foundation/ProgSettingsKeys.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"

#include <QDate>
#include <climits>

namespace kelbrin {

namespace {

// The section of all keys in this code except the printer ones, whose functions get the section
// from their caller.
const QString Config = QString::fromLatin1(ConfigSection);

// The keys of a printer section. The text viewers keep printer sections of
// their own in other files with the same keys: they are no keys of the
// preferences.
namespace printerkey {
using TKey = QLatin1StringView;
// These strings are the names stored in the files: after a change to one, values saved under the
// old name read as missing and the defaults apply.
constexpr TKey Printer{"Printer"};
constexpr TKey TopMargin{"TopMargin"};
constexpr TKey BottomMargin{"BottomMargin"};
constexpr TKey LeftMargin{"LeftMargin"};
constexpr TKey RightMargin{"RightMargin"};
constexpr TKey FontName{"FontName"};
constexpr TKey FontSize{"FontSize"};
constexpr TKey FontStyle{"FontStyle"};
constexpr TKey Orientation{"Orientation"};
} // namespace printerkey

// An integer that may be written as "$" and hexadecimal digits; defaultValue
// when the key is missing or holds no number that fits 32 bits.
int ReadNumber(const TMemIniFile &ini, const QString &key, int defaultValue) {
  const QString text = ini.ReadString(Config, key, QString()).trimmed();
  qint64 value = 0;
  // The upper limit is UINT_MAX, not INT_MAX, so that numbers with the top bit set survive: -1 is
  // written as "$FFFFFFFF", read as 4294967295 and turned back into -1 by the cast below. Anything
  // beyond 32 bits is refused, not cut.
  if (text.isEmpty() || !TryTextToInt64(text, value) || value < INT_MIN || value > UINT_MAX)
    return defaultValue;
  return int(quint32(value));
}

// The step through quint32 writes negative numbers as eight digits without a sign. Shorter numbers
// are filled up to four digits: 5 gives "$0005", 12294 gives "$3006".
QString HexText(int value) {
  return QStringLiteral("$") +
         QString::number(quint32(value), 16).toUpper().rightJustified(4, u'0');
}

// count is one more than the highest number accepted, so the enumeration must run from 0 up to it
// without gaps. A stored number outside that range gives defaultValue instead of being cast to a
// value that no enumerator has.
template <typename E>
E ReadEnum(const TMemIniFile &ini, const QString &key, E defaultValue, int count) {
  const int value = ini.ReadInteger(Config, key, int(defaultValue));
  return value >= 0 && value < count ? E(value) : defaultValue;
}

} // namespace

// Only the first two letters count, so "de", "DE" and "de_AT" all give "Lw?"; an empty code gives
// "Drv?".
QString DefaultDriveIdPattern(const QString &langCode) {
  return langCode.left(2).compare(QLatin1String("de"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("Lw?")
             : QStringLiteral("Drv?");
}

void InitDefaultSettings(TKlSettings &settings) {
  // These three values outlive the reset: they are saved here because the assignment of a fresh
  // TKlSettings below overwrites them.
  const TSVGFactory svgFactory = settings.ViewSettings.SvgFactory;
  const int feed = settings.PrinterSettings.Feed;
  const TDateSelection logDelete = settings.LogSettings.LogDelSettings;
  settings = TKlSettings{};
  settings.ViewSettings.SvgFactory = svgFactory;
  settings.PrinterSettings.Feed = feed;
  settings.LogSettings.LogDelSettings = logDelete;
  // Depends on the language current at this moment, so CurrentLangCode has to be set before the
  // defaults are made.
  settings.OtherSettings.DefDriveId = DefaultDriveIdPattern(ProgramContext().CurrentLangCode);
  SetFileDateFormat(settings.SecCopySettings, 0);
}

// Bits 0 to 11 hold Count, bits 12 to 15 hold Mode (1 to 4, otherwise 0), and bit 16 is set when
// Auto is 2. Count 6, Mode 3 and Auto 1 give 0x3006. A Count above 4095 keeps only its low 12
// bits, and Date is not stored.
int PackDateSelection(const TDateSelection &selection) {
  int packed = selection.Count & 0xFFF;
  if (selection.Mode >= 1 && selection.Mode <= 4)
    packed |= 0x1000 * selection.Mode;
  if (selection.Auto == 2)
    packed |= 0x10000;
  return packed;
}

// Any stored number gives fields within their ranges: a mode of 5 to 15 becomes 0, and Auto
// becomes 2 or 1 by bit 16 alone.
TDateSelection UnpackDateSelection(int packed) {
  TDateSelection selection;
  selection.Count = packed & 0xFFF;
  selection.Auto = (packed & 0x10000) != 0 ? 2 : 1;
  const int mode = (packed >> 12) & 0xF;
  selection.Mode = mode >= 1 && mode <= 4 ? mode : 0;
  // Date is a day number counted from 1899-12-30, so 1900-01-01 would be 2. As the packed number
  // has no date, each call starts with today.
  selection.Date = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
  return selection;
}

void ReadProgSettings(const TMemIniFile &ini, TKlSettings &settings) {
  TKlCopySettings &copy = settings.CopySettings;
  const QString noCompress = ini.ReadString(Config, progkey::NoCompress, QString()).trimmed();
  const QString builtIn = QString::fromLatin1(DefaultNoCompress);
  // The built-in entries are added to whatever the file holds, so one that is deleted from the
  // stored list is back after the next read. A missing or blank key gives the built-in list
  // without a stray comma in front.
  copy.NoCompress = SortCommaText(noCompress.isEmpty() ? builtIn : noCompress + u',' + builtIn);
  copy.BufferSize = ini.ReadInteger(Config, progkey::BufferSize, 4194304);
  copy.FTPBufferSize = ini.ReadInteger(Config, progkey::FtpBufferSize, 262144);
  copy.CompMode = ini.ReadInteger(Config, progkey::CompPref, 0);

  TKlSecCopySettings &sec = settings.SecCopySettings;
  sec.BakPrefix = ini.ReadString(Config, progkey::BakPrefix, sec.BakPrefix);
  sec.SyncPrefix = ini.ReadString(Config, progkey::SyncPrefix, sec.SyncPrefix);
  sec.BakSuffix = ini.ReadString(Config, progkey::BakSuffix, sec.BakSuffix);
  sec.SyncSuffix = ini.ReadString(Config, progkey::SyncSuffix, sec.SyncSuffix);
  // Goes through SetFileDateFormat, as in InitDefaultSettings, instead of straight into the field;
  // WriteProgSettings stores only the number.
  SetFileDateFormat(sec, ini.ReadInteger(Config, progkey::FileDateFormat, sec.FileDateFormat));

  TKlViewSettings &view = settings.ViewSettings;
  // WindowActions has no key among those read or written here, so each read sets it back to its
  // default.
  view.WindowActions = TWindowActions{};
  view.SizeProgress = ini.ReadBool(Config, progkey::SizeProgress, false);
  view.InstantShowTask = ini.ReadBool(Config, progkey::InstantShow, false);
  view.StatusOnTop = ini.ReadBool(Config, progkey::StatusOnTop, false);
  view.PlaySound = ini.ReadBool(Config, progkey::PlaySound, true);
  view.ShowToolTips = ini.ReadBool(Config, progkey::ShowHints, true);
  // Takes ShowToolTips, read just above, as its default, so the two lines must keep their order: a
  // file with hints switched off and no key for notifications gets no notifications either.
  view.ShowNotifications = ini.ReadBool(Config, progkey::ShowNotifications, view.ShowToolTips);
  view.AutoWaitTime = ini.ReadInteger(Config, progkey::WaitTime, 5);
  view.ComBgCol = ini.ReadInteger(Config, progkey::CommentBgColor, view.ComBgCol);
  view.ComFgCol = ini.ReadInteger(Config, progkey::CommentFgColor, view.ComFgCol);
  view.CustomCols = ini.ReadString(Config, progkey::CustomColors, QString());
  // Accepts 0 and 1; another number or a missing key gives svgImage32, whatever the field held
  // before.
  view.SvgFactory = ReadEnum(ini, progkey::SvgFactory, svgImage32, 2);

  TKlStartSettings &start = settings.StartSettings;
  start.NoSplashScreen = ini.ReadBool(Config, progkey::NoSplash, false);
  start.FailNotification = ini.ReadBool(Config, progkey::NotifyFailure, true);
  start.ScanOnStart = ini.ReadBool(Config, progkey::ScanDir, true);
  start.StartupDelay = ini.ReadInteger(Config, progkey::Startup, start.StartupDelay);

  TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  // dmHybrid is the highest mode accepted; a mode added behind it needs a higher bound here, or it
  // is read as the default.
  shutdown.DownMode = ReadEnum(ini, progkey::Shutdown, shutdown.DownMode, dmHybrid + 1);
  // The replacement happens in the settings themselves, so the next WriteProgSettings stores
  // dmShutdown in place of dmPowerOff.
  if (shutdown.DownMode == dmPowerOff && ProgramContext().Win10OrLater)
    shutdown.DownMode = dmShutdown;
  shutdown.LockComputer = ini.ReadBool(Config, progkey::LockComputer, shutdown.LockComputer);
  shutdown.ShutdownDelay = ini.ReadInteger(Config, progkey::ShutdownDelay, shutdown.ShutdownDelay);

  TKlLogSettings &log = settings.LogSettings;
  // Stored by HexText as "$" and hexadecimal digits, hence ReadNumber instead of ReadInteger.
  log.LogMode = ReadNumber(ini, progkey::Protocol, log.LogMode);
  log.LogSize = ini.ReadInteger(Config, progkey::ProtocolSize, log.LogSize);
  log.DecimalSizes = ini.ReadBool(Config, progkey::DecimalSizes, false);
  log.MailLogPrefix = ini.ReadString(Config, progkey::MailLogPrefix, log.MailLogPrefix);
  // 12294 is 0x3006, so a file without the key gives Count 6, Mode 3 and Auto 1.
  log.LogDelSettings = UnpackDateSelection(ReadNumber(ini, progkey::ProtocolDelete, 12294));

  TKlOtherSettings &other = settings.OtherSettings;
  other.DefaultTask = ini.ReadString(Config, progkey::DefaultTask, QString());
  other.DefDriveId = ini.ReadString(Config, progkey::DriveId,
                                    DefaultDriveIdPattern(ProgramContext().CurrentLangCode));
  other.MinPwdLength = ini.ReadInteger(Config, progkey::MinPwdLength, 6);
  other.MaxWaitTime = ini.ReadInteger(Config, progkey::MaxWaitTime, 2);
  other.UseWizard = ini.ReadBool(Config, progkey::UseWizard, true);
  // Two switches share one number: 1 stands for VssLog, 2 for SMTPLog and 3 for both. Other bits
  // are ignored and lost at the next write, so a stored 5 comes back as 1.
  const int logFiles = ini.ReadInteger(Config, progkey::LogFiles, 0);
  other.VssLog = (logFiles & 1) != 0;
  other.SMTPLog = (logFiles & 2) != 0;

  settings.PrinterSettings = ReadPrinterSettings(ini, QString::fromLatin1(PrinterSection));
}

// Each key written here is read by ReadProgSettings in the same format, so a new setting needs a
// line in both. After a read, NoCompress already contains the built-in entries, and they are
// stored along with the user's.
void WriteProgSettings(TMemIniFile &ini, const TKlSettings &settings) {
  const TKlCopySettings &copy = settings.CopySettings;
  ini.WriteString(Config, progkey::NoCompress, copy.NoCompress);
  ini.WriteInteger(Config, progkey::BufferSize, copy.BufferSize);
  ini.WriteInteger(Config, progkey::FtpBufferSize, copy.FTPBufferSize);
  ini.WriteInteger(Config, progkey::CompPref, copy.CompMode);

  const TKlSecCopySettings &sec = settings.SecCopySettings;
  ini.WriteString(Config, progkey::BakPrefix, sec.BakPrefix);
  ini.WriteString(Config, progkey::SyncPrefix, sec.SyncPrefix);
  ini.WriteString(Config, progkey::BakSuffix, sec.BakSuffix);
  ini.WriteString(Config, progkey::SyncSuffix, sec.SyncSuffix);
  ini.WriteInteger(Config, progkey::FileDateFormat, sec.FileDateFormat);

  const TKlViewSettings &view = settings.ViewSettings;
  ini.WriteBool(Config, progkey::SizeProgress, view.SizeProgress);
  ini.WriteBool(Config, progkey::InstantShow, view.InstantShowTask);
  ini.WriteBool(Config, progkey::StatusOnTop, view.StatusOnTop);
  ini.WriteBool(Config, progkey::PlaySound, view.PlaySound);
  ini.WriteBool(Config, progkey::ShowHints, view.ShowToolTips);
  ini.WriteBool(Config, progkey::ShowNotifications, view.ShowNotifications);
  ini.WriteInteger(Config, progkey::WaitTime, view.AutoWaitTime);
  ini.WriteInteger(Config, progkey::CommentBgColor, view.ComBgCol);
  ini.WriteInteger(Config, progkey::CommentFgColor, view.ComFgCol);
  ini.WriteString(Config, progkey::CustomColors, view.CustomCols);
  // Stored by number, like DownMode below: reordering either enumeration changes the meaning of
  // files already saved.
  ini.WriteInteger(Config, progkey::SvgFactory, int(view.SvgFactory));

  const TKlStartSettings &start = settings.StartSettings;
  ini.WriteInteger(Config, progkey::Startup, start.StartupDelay);
  ini.WriteBool(Config, progkey::NoSplash, start.NoSplashScreen);
  ini.WriteBool(Config, progkey::NotifyFailure, start.FailNotification);
  ini.WriteBool(Config, progkey::ScanDir, start.ScanOnStart);

  const TKlShutdownSettings &shutdown = settings.ShutdownSettings;
  ini.WriteInteger(Config, progkey::Shutdown, int(shutdown.DownMode));
  ini.WriteInteger(Config, progkey::ShutdownDelay, shutdown.ShutdownDelay);
  ini.WriteBool(Config, progkey::LockComputer, shutdown.LockComputer);

  const TKlLogSettings &log = settings.LogSettings;
  ini.WriteString(Config, progkey::Protocol, HexText(log.LogMode));
  ini.WriteInteger(Config, progkey::ProtocolSize, log.LogSize);
  ini.WriteBool(Config, progkey::DecimalSizes, log.DecimalSizes);
  ini.WriteString(Config, progkey::MailLogPrefix, log.MailLogPrefix);
  ini.WriteString(Config, progkey::ProtocolDelete, HexText(PackDateSelection(log.LogDelSettings)));

  const TKlOtherSettings &other = settings.OtherSettings;
  ini.WriteString(Config, progkey::DefaultTask, other.DefaultTask);
  ini.WriteString(Config, progkey::DriveId, other.DefDriveId);
  ini.WriteInteger(Config, progkey::MinPwdLength, other.MinPwdLength);
  ini.WriteInteger(Config, progkey::MaxWaitTime, other.MaxWaitTime);
  ini.WriteBool(Config, progkey::UseWizard, other.UseWizard);
  ini.WriteInteger(Config, progkey::LogFiles, (other.VssLog ? 1 : 0) | (other.SMTPLog ? 2 : 0));

  WritePrinterSettings(ini, QString::fromLatin1(PrinterSection), settings.PrinterSettings);
}

TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section) {
  // Defaults come from this fresh object, not from settings the caller already has, so a missing
  // key doesn't preserve an earlier value.
  TPrinterSettings printer;
  printer.PrtName = ini.ReadString(section, printerkey::Printer, QString());
  printer.Margins.Top = ini.ReadInteger(section, printerkey::TopMargin, printer.Margins.Top);
  printer.Margins.Bottom =
      ini.ReadInteger(section, printerkey::BottomMargin, printer.Margins.Bottom);
  printer.Margins.Left = ini.ReadInteger(section, printerkey::LeftMargin, printer.Margins.Left);
  printer.Margins.Right = ini.ReadInteger(section, printerkey::RightMargin, printer.Margins.Right);
  printer.FontName = ini.ReadString(section, printerkey::FontName, printer.FontName);
  printer.FontSize = ini.ReadInteger(section, printerkey::FontSize, printer.FontSize);
  // Only the lowest four bits reach FromInt: a stored 18 (binary 10010) is taken as 2.
  printer.FontStyle =
      TFontStyles::FromInt(quint32(ini.ReadInteger(section, printerkey::FontStyle, 0)) & 0xF);
  // Only 1 means landscape; any other number gives portrait, as a missing key does.
  const int orientation = ini.ReadInteger(section, printerkey::Orientation, 0);
  printer.Orientation = orientation == 1 ? poLandscape : poPortrait;
  return printer;
}

void WritePrinterSettings(TMemIniFile &ini, const QString &section,
                          const TPrinterSettings &settings) {
  ini.WriteString(section, printerkey::Printer, settings.PrtName);
  ini.WriteInteger(section, printerkey::TopMargin, settings.Margins.Top);
  ini.WriteInteger(section, printerkey::BottomMargin, settings.Margins.Bottom);
  ini.WriteInteger(section, printerkey::LeftMargin, settings.Margins.Left);
  ini.WriteInteger(section, printerkey::RightMargin, settings.Margins.Right);
  ini.WriteString(section, printerkey::FontName, settings.FontName);
  ini.WriteInteger(section, printerkey::FontSize, settings.FontSize);
  ini.WriteInteger(section, printerkey::FontStyle, int(settings.FontStyle.ToInt()));
  // Writes the enumerator's number, so poLandscape has to be 1 for ReadPrinterSettings to
  // recognise it again.
  ini.WriteInteger(section, printerkey::Orientation, int(settings.Orientation));
}

} // namespace kelbrin
