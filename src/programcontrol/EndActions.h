#pragma once
// The end actions of a job: shutting down, restarting, powering off, logging
// off, locking the screen, standby and hibernation, through the login
// manager (CurrentLogind(), a recorder in tests). The machine is never
// forced: a power-off or restart is not asked for while another program
// holds a blocking inhibitor lock or another user has a session open, and a
// suspend not while sleep is blocked; the caller reports the refusal.
//
// Also the rules that decide whether a job's result leads to an end action.
//
// Called from the main thread.

#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

// Carries out mode (dmShutdown, dmIdleOff, dmPowerOff and dmHybrid power
// off, dmRestart restarts, dmLogOff ends the user's session); true for
// dmNone. False with errorText when it was refused or failed.
[[nodiscard]] bool ExecuteShutdownMode(TDownMode mode, QString &errorText);
// Standby or hibernation; true for smNone.
[[nodiscard]] bool ExecuteSuspendMode(TSuspendMode mode, QString &errorText);
// Locks the screen of the user's session.
[[nodiscard]] bool LockWorkstation(QString &errorText);
// The login session of this program (its own, else the user's active
// graphical one); empty when there is none.
QString OwnSessionId();

// The "erractions" filter: false when the bit of exitCode is set in
// noActionOnError (bit 0 code 1, bit 1 code 2, bit 2 code 3, bit 3 code 6,
// bit 4 code 4); true for 0, 5 and every code without a bit.
bool EndActionAllowed(int exitCode, quint32 noActionOnError);

// The end of the job that a result asks for, after the filters: the down
// mode (dmNone when none) and the suspend mode. idleOff: the command line
// asked for "idleoff", which a shut-down result then becomes.
struct TEndChoice {
  TDownMode DownMode = dmNone;
  TSuspendMode Suspend = smNone;
};
TEndChoice EndChoiceFromResult(TBuResult result, bool allowAction, bool filterAllows, bool idleOff);

// The word of an end mode in messages: "shutdown", "restart" or "logoff".
QString EndModeWord(TDownMode mode);

} // namespace kelbrin
