#include "run/RunState.h"

#include "copyengine/AesLib.h"

namespace kelbrin {

TRunState::TRunState() = default;
TRunState::~TRunState() = default;

} // namespace kelbrin
