/*
 * Builds and destroys the walk's values outside the header.
 */
#include "run/RunWalkValues.h"

#include "copyengine/ExtFileTools.h"

namespace kelbrin {

TRunWalkValues::TRunWalkValues() = default;
// Deleting CopyThread and PendingCopy needs their complete types, which the header only
// forward-declares.
TRunWalkValues::~TRunWalkValues() = default;

} // namespace kelbrin
