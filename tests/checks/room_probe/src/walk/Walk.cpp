#include "walk/Walk.h"
namespace probe {
namespace {
// A class of the file itself may have its methods here.
struct TLocal {
  int X() const;
};
int TLocal::X() const {
  return 1;
}
} // namespace
void TWalk::Go() {
  if (TLocal().X() > 0) {
  }
}
} // namespace probe
