/*
 * Holds the destructor of the reader interface, defined outside the class.
 */
#include "copyengine/StoreReader.h"

namespace kelbrin {

TStoreReader::~TStoreReader() = default;

} // namespace kelbrin
