/*
 * Creates and frees one run's decisions.
 */
#include "run/RunState.h"

#include "copyengine/AesLib.h"
#include "copyengine/ExtFileTools.h"
#include "run/RunListing.h"

namespace kelbrin {

// Defaulted here because unique_ptr members need complete types.
TRunState::TRunState() = default;
TRunState::~TRunState() = default;

} // namespace kelbrin
