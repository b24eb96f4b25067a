#pragma once
// A key table: the keys of one section of a settings file, each with the
// field of a settings record it fills. The reader and the writer of the file
// walk the same table, so a key is spelled once, in the table, and written
// in the table's order; a missing key leaves its field as it was (the
// record's default).
//
// Plain functions over the caller's file and record; no state.

#include "foundation/IniFileUtils.h"

#include <QLatin1StringView>
#include <QString>

#include <span>
#include <type_traits>
#include <variant>

namespace kelbrin {

template <typename T> struct TIniKey {
  const char *Key;
  std::variant<int T::*, bool T::*, QString T::*> Field;
};

template <typename T>
void ReadIniKeys(const TMemIniFile &ini, const QString &section, std::span<const TIniKey<T>> keys,
                 T &record) {
  for (const TIniKey<T> &entry : keys) {
    const QString key = QLatin1StringView(entry.Key);
    std::visit(
        [&](auto field) {
          auto &value = record.*field;
          using TValue = std::remove_reference_t<decltype(value)>;
          if constexpr (std::is_same_v<TValue, int>)
            value = ini.ReadInteger(section, key, value);
          else if constexpr (std::is_same_v<TValue, bool>)
            value = ini.ReadBool(section, key, value);
          else
            value = ini.ReadString(section, key, value);
        },
        entry.Field);
  }
}

template <typename T>
void WriteIniKeys(TMemIniFile &ini, const QString &section, std::span<const TIniKey<T>> keys,
                  const T &record) {
  for (const TIniKey<T> &entry : keys) {
    const QString key = QLatin1StringView(entry.Key);
    std::visit(
        [&](auto field) {
          const auto &value = record.*field;
          using TValue = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<TValue, int>)
            ini.WriteInteger(section, key, value);
          else if constexpr (std::is_same_v<TValue, bool>)
            ini.WriteBool(section, key, value);
          else
            ini.WriteString(section, key, value);
        },
        entry.Field);
  }
}

} // namespace kelbrin
