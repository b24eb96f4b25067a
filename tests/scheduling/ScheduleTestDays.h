#pragma once
// Day numbers of the schedule tests: days since 1899-12-30, as task files
// and schedules store dates.

#include <QDate>

namespace kelbrin::test {

inline double Day(int y, int m, int d) {
  return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// A Monday, the start of the weeks the tests count.
inline const double Monday = Day(2024, 5, 6);

} // namespace kelbrin::test
