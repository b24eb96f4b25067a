#pragma once
// How a file of a backup folder is named after the source file it stands
// for, and back: the storage forms of the backup copies (the suffixes of
// their codecs, copyengine/FormCodec.h), the record of a link (".kllink"), and the
// suffixes of kept older copies (backup family, KeptCopyNames.h) and of
// copies kept by synchronisation. Restore, verify and clean-up read backup
// folders through these rules.
//
// The rules go by name only. A ".zip" name is a single-file copy only when
// the archive says so (GetZipFileInfo); ParseStoredName reports it as the
// candidate form sfZip and the caller looks inside. A kept-copy suffix is
// recognised by its fixed part (the text before the first placeholder), as
// the backup run finds its own kept copies.
//
// Pure functions, apart from the program's naming preferences that the
// kept-copy rules read.

#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

struct TStoredName {
  QString SourceName; // the name of the source file (or link) it stands for
  TStoredForm Form = sfPlain;
  bool BakCopy = false;  // carried a kept-copy suffix of the backup family
  bool SyncCopy = false; // carried the suffix of a copy kept by synchronisation
};

// The extension (with its dot) of a form; empty for sfPlain (the form's
// codec's suffix; ".kllink" for sfLink).
QString StoredFormExt(TStoredForm form);
// The form of a stored name by its extension (ignoring case).
TStoredForm StoredFormOf(const QString &storedName);

// The stored name of a source file in a form.
QString MakeStoredName(const QString &sourceName, TStoredForm form);

// The source file a stored name stands for. bak and sync (may be null) give
// the kept-copy patterns to take off: bak's FileSuffix for the backup family,
// sync's FileSuffix for synchronisation copies. An empty result name means
// the stored name stands for nothing (".gz" alone).
TStoredName ParseStoredName(const QString &storedName, const TSecSettings *bak,
                            const TSecSettings *sync);

// The synchronisation suffix taken off a name (the form's extension already
// removed): pattern "+x" removes a trailing ".x" part, any other pattern the
// part before the extension, each only when it matches the pattern's mask.
QString RemoveSyncSuffix(const QString &name, const QString &pattern);

} // namespace kelbrin
