#pragma once
// The list of entries a restore or clean-up is about to act on, shown in the
// file confirmation window of the interaction (a yes/no question where no
// window can show it). The user's choice comes back in each entry's
// Selected; the caller acts on the chosen entries only.

#include "foundation/Interaction.h"

#include <QString>
#include <vector>

namespace kelbrin {

struct TConfirmEntry {
  QString Path;        // '/'-separated, below the root ("a/b/file.txt"; a folder in folder mode)
  QString Source;      // the stored copy (shown with the entry's details)
  QString Dest;        // where it goes (restore) or empty (clean-up)
  qint64 UtcTime = 0;  // UTC seconds
  qint64 Size = 0;     // stored size
  bool Packed = false; // a compressed copy
  bool Zip = false;    // an archive member
  bool Encrypted = false;
  bool Selected = true;
};

// Shows the entries under a root named rootText (folders are made from the
// entries' paths) and reads back the choice. False when the user declined
// the whole operation; entries keep their order.
bool ConfirmEntries(TUserInteraction &interaction, const TConfirmFilesRequest &request,
                    const QString &rootText, std::vector<TConfirmEntry> &entries);

} // namespace kelbrin
