// The version block that every program of the suite carries in its
// executable (read back by ReadFileVersionInfo). Kept apart from WinApiUtils.h
// because it includes the generated version header: a version change then
// rebuilds only the units that embed or compare the version.
#pragma once

#include "KelbrinVersion.h"

// Embeds the version block of one program (its internal name and
// description) into the executable; use once, in the program's main file.
#define KELBRIN_PROGRAM_VERSION_INFO(internalName, description)                                    \
  extern "C" __attribute__((used)) const char kelbrinProgramVersionBlock[] =                       \
      "KelbrinVersionInfo/1\0"                                                                     \
      "InternalName=" internalName "\0"                                                            \
      "FileDescription=" description "\0" KELBRIN_VERSION_BLOCK_COMMON "\0"

// The fields every version block shares.
#ifndef KELBRIN_COMPANY_NAME
#define KELBRIN_COMPANY_NAME "Kelbrin"
#endif
#ifndef KELBRIN_PRODUCT_NAME
#define KELBRIN_PRODUCT_NAME "Kelbrin Backup"
#endif
#ifndef KELBRIN_COPYRIGHT_TEXT
#define KELBRIN_COPYRIGHT_TEXT "Copyright (C) the Kelbrin Backup developers"
#endif
#define KELBRIN_VERSION_BLOCK_COMMON                                                               \
  "CompanyName=" KELBRIN_COMPANY_NAME "\0"                                                         \
  "FileVersion=" KELBRIN_VERSION_TEXT ".0\0"                                                       \
  "LegalCopyright=" KELBRIN_COPYRIGHT_TEXT "\0"                                                    \
  "ProductName=" KELBRIN_PRODUCT_NAME "\0"                                                         \
  "ProductVersion=" KELBRIN_VERSION_TEXT "\0"
