#pragma once
// Texts of the shadow-copy steps: the status texts shown in the progress
// window (translated) and written to the shadow-copy log (English), the texts
// of the service's result codes and of writer states.

#include "copyengine/VssAPI.h"

#include <QString>

namespace kelbrin {

// Number of status steps (indices 0 .. VssStatusCount - 1).
inline constexpr int VssStatusCount = 20;

// Status steps.
enum : int {
  vssNotAvailable = 0,
  vssInitComponents = 1,
  vssInitMetadata = 2,
  vssGatherMetadata = 3,
  vssGatherStatus = 4,
  vssDirectlyExcluded = 5,
  vssOutsideShadowSet = 6,
  vssAllExcluded = 7,
  vssExcludedWriters = 8,
  vssExplicitlyIncluded = 9,
  vssSelectIncluded = 10,
  vssSaveDocument = 11,
  vssAddVolumes = 12,
  vssPrepare = 13,
  vssCreate = 14,
  vssCreated = 15,
  vssQueryAll = 16,
  vssQuerySet = 17,  // format, one text argument (the set id)
  vssCreateSet = 18, // format, one text argument (the set id)
  vssComplete = 19
};

// The English text of a step as the shadow-copy log writes it; empty for an
// index out of range. Steps 17 and 18 are formats with one "%s".
QString VssStatusLogText(int index);
// The text of a step for the user, in the program's current language (the
// same as the log text except step 8); empty for an index out of range.
QString VssStatusText(int index);
// One text of this unit in the program's current language (context "VssConsts").
QString VssText(const char *sourceText);

// Text of a result code of the service: the fixed table; other codes of the
// Windows facility (7) give the system's text of their low 16 bits; any other
// code "<Unknown error code>".
QString GetVssErrorText(HRESULT code);

// "Writer state : stable" ... "Writer state : failed at post restore" for
// states 1 to 14; "Unknown constant: %d" for any other.
QString GetWriterStateText(int state);
// States 6 to 14.
constexpr bool IsFailedWriterState(int state) noexcept {
  return state >= VSS_WS_FAILED_AT_IDENTIFY && state <= VSS_WS_FAILED_AT_POST_RESTORE;
}

} // namespace kelbrin
