// A method of TWalk away from Walk.cpp: a newcomer does not find it.
#include "walk/Walk.h"
namespace probe {
void TWalk::Decide() {}
} // namespace probe
