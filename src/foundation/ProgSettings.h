#pragma once
// The program preferences (TKlSettings) in the program settings file: their
// initial values, the preference keys of section "Config" and the printer
// section. The main program reads and writes its window position, task lists,
// folders and schedules around these; the other programs of the suite read the
// preferences they share (buffer size, printer settings, ...) through the same
// functions.

#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

class TMemIniFile;

// The section of the preference keys.
inline constexpr char ConfigSection[] = "Config";
// The section of the printer settings of the main program.
inline constexpr char PrinterSection[] = "Printer";

// Sets every preference to its initial value, except SvgFactory, the printer's
// Feed and LogDelSettings, which keep theirs; DefDriveId becomes "Lw?" when the
// interface language (TProgramContext::CurrentLangCode) is German, else "Drv?".
// Selects dated-name format 0 (SetFileDateFormat).
void InitDefaultSettings(TKlSettings &settings);

// The name pattern of per-drive folders for an interface language.
QString DefaultDriveIdPattern(const QString &langCode);

// Reads the preference keys of section "Config" into settings. A missing or
// unreadable key gives the loader's default for it, which for most keys is the
// value settings holds (call InitDefaultSettings first). Also: "NoCompress" is
// merged with the built-in list; WindowActions is emptied; "Shutdown" = power
// off reads as shut-down; "ProtocolDelete" is unpacked and LogDelSettings.Date
// set to today; the folders, window position and task lists are not read here.
void ReadProgSettings(const TMemIniFile &ini, TKlSettings &settings);
// Writes the preference keys that ReadProgSettings reads ("Protocol" and
// "ProtocolDelete" in the form "$" and at least four hexadecimal digits).
void WriteProgSettings(TMemIniFile &ini, const TKlSettings &settings);

// The printer settings of section: "Printer" (the printer name), "TopMargin",
// "BottomMargin", "LeftMargin", "RightMargin", "FontName", "FontSize",
// "FontStyle" (the style set as a number), "Orientation" (0 or 1; other values
// give 0). Missing keys give the defaults of TPrinterSettings.
TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section);
void WritePrinterSettings(TMemIniFile &ini, const QString &section,
                          const TPrinterSettings &settings);

// The packed form of the log deletion settings: Count in bits 0-11, Mode 1 to 4
// as 0x1000 * Mode, 0x10000 when Auto is 2.
int PackDateSelection(const TDateSelection &selection);
// The unpacked form; Date is today (days since 1899-12-30).
TDateSelection UnpackDateSelection(int packed);

} // namespace kelbrin
