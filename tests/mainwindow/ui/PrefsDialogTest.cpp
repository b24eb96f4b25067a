// The preferences dialog's proxy password, printer font, colour dialog and
// hybrid sleep offer, offscreen.

#include "mainwindow/ui/PrefsDialog.h"
#include "LinkFakes.h"
#include "WindowTestSupport.h"
#include "controls/FontDialog.h"
#include "platform/Logind.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// Serves only as the file name passed to SetSettings; the tests here do not create it.
const QString IniFile = QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini");

TEST(PreferencesDialog, TheProxyPasswordShowsOnlyAsBulletsAndChangesByItsButton) {
  TKlSettings settings;
  settings.StartSettings.ProxySettings.Password = QStringLiteral("s3cret");
  TDesktopFake desktop;
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, IniFile);
  auto *shown = Child<QLineEdit>(&dialog, "edProxyPassword");
  // One bullet (U+25CF) stands for each character, so the six letters of "s3cret" give six
  // bullets.
  EXPECT_EQ(shown->text(), QString(6, QChar(0x25CF)));
  EXPECT_TRUE(shown->isReadOnly());
  // Loading settings must leave UpdateChg clear. Without this baseline, the check at the end could
  // not show that the new password set it.
  EXPECT_FALSE(dialog.Settings().StartSettings.UpdateChg);

  // A cancelled question changes nothing; the question starts empty.
  QString offered = QStringLiteral("unset");
  desktop.Password = [&](QString &password) {
    offered = password;
    return false;
  };
  Child<QPushButton>(&dialog, "btProxyPassword")->click();
  // The variable started as "unset", so an empty value proves both that the handler ran and that
  // the stored password was not passed to it.
  EXPECT_TRUE(offered.isEmpty());
  EXPECT_EQ(dialog.Settings().StartSettings.ProxySettings.Password, QStringLiteral("s3cret"));

  desktop.Password = [](QString &password) {
    password = QStringLiteral("new");
    return true;
  };
  Child<QPushButton>(&dialog, "btProxyPassword")->click();
  // The field follows the accepted answer at once, without another SetSettings: "new" gives three
  // bullets.
  EXPECT_EQ(shown->text(), QString(3, QChar(0x25CF)));
  const TKlSettings back = dialog.Settings();
  EXPECT_EQ(back.StartSettings.ProxySettings.Password, QStringLiteral("new"));
  EXPECT_TRUE(back.StartSettings.UpdateChg) << "only the password changed";
}

TEST(PreferencesDialog, ThePrinterFontIsNameAndSizeAndComesFromTheFontDialog) {
  TKlSettings settings;
  settings.PrinterSettings.PrtName = QStringLiteral("Office");
  settings.PrinterSettings.FontName = QStringLiteral("No Such Face");
  settings.PrinterSettings.FontSize = 11;
  settings.PrinterSettings.FontStyle.Include(fsItalic);
  TDesktopFake desktop;
  desktop.PrinterNames = [] { return QStringList{"Office"}; };
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, IniFile);
  auto *edit = Child<QLineEdit>(&dialog, "edFont");
  // The text carries the stored name, not the face that Qt would substitute for a missing font.
  EXPECT_EQ(edit->text(), QStringLiteral("No Such Face - 11pt"));
  EXPECT_TRUE(edit->font().italic());
  // A face this desktop lacks is kept as stored.
  EXPECT_EQ(dialog.Settings().PrinterSettings, settings.PrinterSettings);

  QFont offered;
  desktop.Font = [&](QFont &font) {
    // The font is both input and output, so the proposal has to be copied before the next line
    // overwrites it.
    offered = font;
    font = PrinterFont(QStringLiteral("Mono Face"), 9, TFontStyles{fsBold});
    return true;
  };
  Child<QPushButton>(&dialog, "btFont")->click();
  EXPECT_EQ(offered.family(), QStringLiteral("No Such Face"));
  EXPECT_EQ(offered.pointSize(), 11);
  EXPECT_TRUE(offered.italic());
  EXPECT_EQ(edit->text(), QStringLiteral("Mono Face - 9pt"));
  const TPrinterSettings back = dialog.Settings().PrinterSettings;
  EXPECT_EQ(back.FontName, QStringLiteral("Mono Face"));
  EXPECT_EQ(back.FontSize, 9);
  // The chosen style replaces the old one: the italic from the settings is gone, not merged with
  // bold.
  EXPECT_EQ(back.FontStyle, TFontStyles{fsBold});
}

TEST(PreferencesDialog, TheColourDialogKeepsTheCustomColours) {
  TKlSettings settings;
  settings.ViewSettings.ComBgCol = 0x00A0FFFF;
  settings.ViewSettings.ComFgCol = 0x000000FF;
  settings.ViewSettings.CustomCols = QStringLiteral("ColorA=FFFFFFFF,ColorB=123456");
  TDesktopFake desktop;
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, IniFile);
  QList<int> offered;
  desktop.Colour = [&](const QString &, int &colour, QList<int> &custom) {
    offered = custom;
    // Appended behind the three colours already offered, so it takes the fourth place and comes
    // back as ColorD.
    custom << 0x00FF00; // the user adds a custom colour
    colour = 0x445566;
    return true;
  };
  Child<QPushButton>(&dialog, "btComBg")->click();
  // The FFFFFFFF entry is not offered as a colour. The current background A0FFFF takes its place,
  // 123456 keeps the second, and the text colour FF follows as the third.
  EXPECT_EQ(offered, (QList<int>{0xA0FFFF, 0x123456, 0xFF}));
  const TKlViewSettings back = dialog.Settings().ViewSettings;
  EXPECT_EQ(back.ComBgCol, 0x445566);
  // Letters follow the list position and values are padded to six hex digits, so 0xFF is written
  // as 0000FF. The newly picked background 445566 does not enter the list.
  EXPECT_EQ(back.CustomCols, QStringLiteral("ColorA=A0FFFF,ColorB=123456,ColorC=0000FF,"
                                            "ColorD=00FF00"));
}

TEST(PreferencesDialog, HybridSleepIsOfferedOnlyWhereTheMachineCanDoIt) {
  // "challenge" counts as able, just like "yes", while an unreachable service rules the mode out
  // even if its answer would be "yes".
  const struct {
    bool Reachable;
    const char *Answer;
    bool Offered;
  } cases[] = {{true, "yes", true},
               {true, "challenge", true},
               {true, "na", false},
               {true, "no", false},
               {false, "yes", false}};
  for (const auto &c : cases) {
    auto fake = std::make_shared<TLogindFake>();
    fake->Reachable = c.Reachable;
    fake->HybridSleepAnswer = QLatin1String(c.Answer);
    // Plain sleep is answered the same way in each case, so a different entry count can only come
    // from the hybrid answer or the reachability.
    fake->SleepAnswer = QStringLiteral("yes");
    // Declared before the dialog, so the fake is in place when the dialog is built and outlives
    // it.
    const TScopedLogindService scoped(fake);
    TKlSettings settings;
    settings.ShutdownSettings.DownMode = dmHybrid;
    TPrefsDialog dialog;
    dialog.SetSettings(settings, IniFile);
    auto *mode = Child<QComboBox>(&dialog, "cbDownMode");
    EXPECT_EQ(mode->count(), c.Offered ? 3 : 2) << c.Answer;
    // A stored dmHybrid that cannot be offered reads back as dmShutdown: with "na" the box has two
    // entries and the mode changes, with "yes" it has three and the mode stays.
    EXPECT_EQ(dialog.Settings().ShutdownSettings.DownMode, c.Offered ? dmHybrid : dmShutdown)
        << c.Answer;
  }
}

} // namespace
} // namespace kelbrin::test
