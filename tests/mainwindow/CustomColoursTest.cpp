// The custom colours of the colour dialog as the settings keep them.

#include "mainwindow/CustomColours.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

QStringList Entries(int count) {
  QStringList entries;
  for (int i = 0; i < count; ++i)
    entries << QStringLiteral("Color%1=%2").arg(QChar(u'A' + i)).arg(0x100000 + i, 6, 16);
  return entries;
}

TEST(CustomColours, AColourGoesWhereTheListHasRoomOrIsKeptWhenThere) {
  const struct {
    QStringList Before;
    int Colour, Slot;
    QStringList After;
  } cases[] = {
      {{}, 0xA0FFFF, 0, {"ColorA=A0FFFF"}},
      {{}, 0xFF, 1, {"ColorA=0000FF"}},                    // at least six digits
      {{"ColorA=a0ffff"}, 0xA0FFFF, 0, {"ColorA=a0ffff"}}, // case does not matter
      {{"ColorA=123456", "ColorB=FFFFFFFF", "ColorC=FFFFFFFF"},
       0xFF,
       1,
       {"ColorA=123456", "ColorB=0000FF", "ColorC=FFFFFFFF"}},
      // An equal entry after an empty slot: the empty slot stops the search first.
      {{"ColorA=FFFFFFFF", "ColorB=0000FF"}, 0xFF, 1, {"ColorA=0000FF", "ColorB=0000FF"}},
      {{"ColorA=123456"}, 0xFF, 1, {"ColorA=123456", "ColorB=0000FF"}},
  };
  for (const auto &c : cases) {
    QStringList entries = c.Before;
    AddCustomColour(entries, c.Colour, c.Slot);
    EXPECT_EQ(entries, c.After) << c.Before.join(u',').toStdString();
  }

  // Sixteen entries, none the colour: the slot's entry takes it.
  QStringList full = Entries(16);
  AddCustomColour(full, 0xA0FFFF, 0);
  AddCustomColour(full, 0xFF, 1);
  EXPECT_EQ(full.size(), 16);
  EXPECT_EQ(full.at(0), QStringLiteral("ColorA=A0FFFF"));
  EXPECT_EQ(full.at(1), QStringLiteral("ColorB=0000FF"));
  EXPECT_EQ(full.mid(2), Entries(16).mid(2));
}

TEST(CustomColours, ValuesComeOutAndGoBackKeepingUnchangedEntries) {
  QStringList entries{"ColorA=a0ffff", "ColorB=FFFFFFFF", "ColorC=junk"};
  QList<int> values = CustomColourValues(entries);
  EXPECT_EQ(values, (QList<int>{0xA0FFFF, -1, -1}));
  StoreCustomColours(entries, values);
  EXPECT_EQ(entries, (QStringList{"ColorA=a0ffff", "ColorB=FFFFFFFF", "ColorC=junk"}));

  values[1] = 0x00FF00;
  values << -1 << 0x112233; // a colour beyond the list fills the gap with an empty slot
  StoreCustomColours(entries, values);
  EXPECT_EQ(entries, (QStringList{"ColorA=a0ffff", "ColorB=00FF00", "ColorC=junk",
                                  "ColorD=FFFFFFFF", "ColorE=112233"}));
}

} // namespace
} // namespace kelbrin
