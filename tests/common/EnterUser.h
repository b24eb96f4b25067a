#pragma once
// The person who answers every question with Enter: each box takes its
// default button, as the headless interaction answers. What was asked is
// kept with the answer Enter gave ("Question (answered No): ..."), so that
// a test sees that Enter deleted, replaced or discarded nothing.

#include "foundation/Interaction.h"

#include <QStringList>

namespace kelbrin::test {

class TEnterUser : public THeadlessInteraction {
public:
  bool CanAsk() const override { return true; }
  // The questions and messages, each with the answer Enter gave.
  QStringList Lines;
  // The line that holds part (empty when none does).
  QString LineWith(const QString &part) const {
    for (const QString &line : Lines)
      if (line.contains(part))
        return line;
    return QString();
  }

protected:
  void Write(const QString &line) override { Lines << line; }
};

} // namespace kelbrin::test
