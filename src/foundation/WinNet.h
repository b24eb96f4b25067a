#pragma once
// Network shares as backup sources and destinations: connecting a share
// (//server/share/..., old task files write \\server\share\...) before a run
// writes there, testing that a folder can be written, remembering the
// connection this program made so that the run can drop it at its end, and
// reconnecting a share that went away.
//
// A share is reached where it is mounted: a cifs/smb/nfs mount whose source is
// the share, or a share that the session's gvfs has mounted. Connecting mounts
// the share through "gio mount"; credentials are answered to gio's questions
// through its standard input, never on a command line, and no password is
// written to any log or result. Without gio, connecting fails with 53
// (network path not found).
//
// All results are Windows error numbers (0 = success) or Booleans; nothing
// raises. The unit state (last connection made, remembered account) is
// guarded by a lock.

#include "platform/SysErrors.h"

#include <QString>

#include <functional>

namespace kelbrin {

class TUserInteraction;

// Windows error numbers of this unit's results (those of the file layer's
// table under their names there).
enum : int {
  NetErrorAccessDenied = ERROR_ACCESS_DENIED,
  NetErrorBadNetPath = ERROR_BAD_NETPATH,         // the network path was not found
  NetErrorNetNameDeleted = ERROR_NETNAME_DELETED, // the connection broke off; worth another try
  NetErrorBadNetName = ERROR_BAD_NET_NAME,        // the server has no such share
  NetErrorCancelled = ERROR_CANCELLED,
  NetErrorLogonFailure = 1326, // credentials refused, or no user to connect as
  NetErrorDeviceInUse = 2404,  // the share is busy and stays mounted
  NetErrorNotConnected = 2250  // no connection to the share
};

// The account for a network connection.
struct TUserAccount {
  QString Username; // "user", or "DOMAIN\user"
  QString Password;
};

// What is known of the share of a path.
struct TNetResource {
  int Scope = 2;       // global network
  int Type = 1;        // disk
  int DisplayType = 0; // generic
  int Usage = 1;       // connectable
  QString LocalName;   // the local folder where the share is mounted, for a local path on it
  QString RemoteName;  // "//server/share"
  QString Comment;
  QString Provider;
};

// 0 with local and remote name for a local path on a mounted share; 2250
// (not connected) with the remote name for a share path; 2250 without names
// for a local path on no share.
int GetNetResource(const QString &path, TNetResource &resource);
void FreeNetResource(TNetResource &resource);

// Connects the share of path: a share that is mounted already is used as it
// is; else it is mounted with the account (when its user name is not empty,
// up to three tries one second apart while the connection breaks off), or
// with the default user's stored credentials. Failures other than a missing
// server or share (53, 67) ask for an account when interactive, through the
// asker (AskNetLogon), until the account fits or the question is
// cancelled (1223); where nobody can be asked (the headless interaction) the
// failure of the mount stands. A connection made with an asked account is
// write-tested unless noWriteTest.
// Results: 0, 5 (write test failed), 53, 64, 67, 1223 (cancelled), 1326
// (credentials refused, or no user to connect as), 2250 (a local path that
// lies on no share: nothing to connect).
int ConnectNetworkPath(const QString &path, const QString &defaultUser, const TUserAccount &account,
                       bool noWriteTest, bool interactive, TUserInteraction &asker);
// Reconnects the share of path with the remembered account (or stored
// credentials); 0 when it is reachable afterwards.
int ConnectNetResource(const QString &path);
bool ReconnectNetPath(const QString &path);
// The volume of path answers a free-space query.
bool CheckDiskAccess(const QString &path);
// Whether a file can be made in dir (its missing levels made first): the
// folder is opened once, from "/" without following another user's link,
// and the test file made in that open folder, unnamed where the file system
// allows it, else a new "test-NNN.tmp" made exclusively and deleted there
// again. Folders this call made are removed again by name in the folder
// above them; an existing file is never touched.
bool TestDirectoryWrite(const QString &dir);
// Tests: called between the folder's opening and the test file's making
// (where another user would swap the folder).
void SetWriteTestHook(std::function<void()> hook);
// The drive of path is available, after one reconnection when it is not.
bool CheckDriveAvailable(const QString &path);

// The share of the last connection ConnectNetworkPath made, or empty.
QString GetLastNetShare();
// The user of the last connection made with an account; True when there is one.
[[nodiscard]] bool GetLastNetUser(QString &userName);
TUserAccount MakeUserAccount(const QString &userName, const QString &password);
// Keeps an account for the run (used to reconnect a share that went away).
void RememberNetAccount(const QString &userName, const QString &password);
// Unmounts the share that the last ConnectNetworkPath mounted with an
// account, returning its share and user; -1 (and nothing unmounted) when the
// last connection was not made with an account, so shares that were mounted
// already or with the user's stored credentials stay. Clears the state.
int CancelLastNetConnection(QString &share, QString &userName);
int DropLastNetConnection();

// The gio location of a share path for a user ("DOMAIN\user" gives
// "smb://DOMAIN;user@server/share"); every part is percent-encoded.
QString ShareUri(const QString &sharePath, const QString &userName);

} // namespace kelbrin
