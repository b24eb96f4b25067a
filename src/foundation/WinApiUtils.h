#pragma once
// System services the suite needs beyond Qt: the private temporary folder,
// user and computer names, the program's version information, the event
// log, login sessions, alternate data streams, sleep states. The functions
// keep the names and results the rest of the suite expects; where a facility
// has no Linux counterpart they give the neutral answer documented here.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelbrin {

// ---------------------------------------------------------------------------
// Alternate data streams = the user extended attributes of a file ("user.*"),
// except the program's own "user.kelbrin.*" attributes.
// The enumeration gives the unnamed data stream first ("::$DATA", the file
// size), then one entry per attribute named ":" + attribute name + ":$DATA"
// (":user.comment:$DATA") with the size of its value. The end of the
// enumeration is error 38; a file system without user attributes gives 50.

inline constexpr quintptr KInvalidFindHandle = ~quintptr(0);

struct TWin32FindStream {
  quintptr FindHandle = KInvalidFindHandle;
  qint64 Size = 0;
  QString Name;
  // State of the enumeration, owned by the functions below.
  QString FFileName;
  QStringList FPending;
};

// 0 and the first entry, else a Windows error number (2 no file, 5 access
// denied, 50 not supported by the file system) with FindHandle invalid.
[[nodiscard]] int FindFirstAltStream(const QString &fileName, TWin32FindStream &data);
// 0 and the next entry, 38 at the end, 6 for an enumeration not started.
[[nodiscard]] int FindNextAltStream(TWin32FindStream &data);
// Ends an enumeration (FindHandle becomes invalid). Safe to call twice.
void FindCloseAltStream(TWin32FindStream &data);

// ---------------------------------------------------------------------------
// Power and processes

struct TPowerCapabilities {
  bool SystemS3 = false; // suspend to RAM possible
  bool SystemS4 = false; // hibernation possible
  bool HiberFilePresent = false;
};

// Suspend (or hibernate) through the login manager, without an
// authentication dialog. Force and DisableWakeEvents have no counterpart
// there. False when the login manager refuses or cannot be reached.
[[nodiscard]] bool SuspendSystem(bool hibernate, bool force, bool disableWakeEvents);
// False when the login manager cannot be asked.
[[nodiscard]] bool GetPowerCapabilities(TPowerCapabilities &caps);
// Starting a program as another user with a password is not available:
// always 0 (failure), with ErrorText set when given.
int StartProcessWithLogon(const QString &userName, const QString &domain, const QString &password,
                          const QString &program, const QStringList &arguments,
                          const QString &workDir, QString *errorText = nullptr);
// The process has no privileges to switch: True, as for a privilege the
// process does not hold.
bool SetTokenPrivilege(const QString &name, bool enable);
// Elevated = running as root.
bool IsProcessElevated();
// Well-known group ids: 544 (administrators) = root or a member of "sudo",
// "wheel" or "admin"; 545 (users) = always; any other id = False.
bool IsGroupMember(quint32 rid);
bool IsAdminMember();

// A window holds off the shut-down of the machine with a login-manager
// inhibitor lock ("shutdown", mode "block", the reason as why) until it clears
// it. Setting again replaces the reason. SetShutdownBlockReason gives False
// when the login manager does not grant the lock (or cannot be reached);
// ClearShutdownBlockReason releases the window's lock, False when it held none.
// Thread-safe.
bool SetShutdownBlockReason(quintptr window, const QString &reason);
bool ClearShutdownBlockReason(quintptr window);

// ---------------------------------------------------------------------------
// Folders, names, system version

QString GetWindowsDir(); // "/usr"
QString GetSystemDir();  // "/usr/bin", where system programs are found
// The private per-user temporary folder with a trailing '/':
// $XDG_RUNTIME_DIR/kelbrin when the runtime folder is usable, else a folder
// made with mkdtemp under $TMPDIR (default /tmp), mode 0700, kept for the
// life of the process (made again when it was removed). Empty when no
// private folder can be made.
QString GetTempDir();

// The effective user's entry in the user database, read once a process (a
// start asked for it three times): Found false when the database has none.
struct TOwnAccount {
  bool Found = false;
  QByteArray Name;  // the login name
  QByteArray Gecos; // the full-name field
  QByteArray Home;  // the home folder the database gives ($HOME may differ)
};
const TOwnAccount &OwnAccount();

QString GetLogonUserName(); // the effective user's login name
// Name formats: 2 (SAM-compatible) = computer name + "\" + user name,
// 3 (display) = the full name of the account; others False.
[[nodiscard]] bool GetUserNameInFormat(int format, QString &name);
QString GetDomainUserName();     // format 2, else GetLogonUserName
QString GetLocalComputerName();  // the host name without domain part
QString GetUserProfileDir();     // $HOME
QString GetAllUsersProfileDir(); // the system-wide configuration folder, /etc/xdg
QString GetPublicDir();          // the XDG public-share folder

// Version tests as on a current system: the NT family, Vista and later.
bool IsNt4OrLater();
bool IsWin2000OrLater();
bool IsVistaOrLater();
bool Is64BitWindows();       // a 64-bit machine architecture
bool IsNative64BitProcess(); // 64-bit machine and 64-bit process
bool IsRunningOnWine();      // False

// ---------------------------------------------------------------------------
// Version information. The programs carry a version block built into the
// executable from the build's version (see KELBRIN_PROGRAM_VERSION_INFO);
// ReadFileVersionInfo finds it in any program file of the suite.

struct TFileVersionInfo {
  QString Company;        // "CompanyName"
  QString Description;    // "FileDescription"
  QString Version;        // "FileVersion" (four numbers)
  QString InternalName;   // "InternalName"
  QString Copyright;      // "LegalCopyright"
  QString Comments;       // "Comments"
  QString ProductName;    // "ProductName"
  QString ProductVersion; // "ProductVersion"
};

// False with all fields empty when the file has no version block. When a
// file holds several blocks, the one with an internal name wins.
[[nodiscard]] bool ReadFileVersionInfo(const QString &fileName, TFileVersionInfo &info);
// The block this program carries (KELBRIN_PROGRAM_VERSION_INFO), read from
// memory: what ReadFileVersionInfo finds in the program's own file, without
// reading it. False when the program carries none.
[[nodiscard]] bool ReadOwnVersionInfo(TFileVersionInfo &info);
// Version of the file without its last component ("6.4.11.0" -> "6.4.11");
// Def when the file has no version block or no version.
QString GetShortFileVersion(const QString &fileName, const QString &def);
// The version information of this build (no internal name).
TFileVersionInfo BuildVersionInfo();
// The bytes of a version block holding Info (what the build embeds).
QByteArray EncodeVersionBlock(const TFileVersionInfo &info);

// ---------------------------------------------------------------------------
// Event log = the system log (syslog, ident = Source, "Kelbrin Backup" when
// empty). Event id, type and category go into the message:
//   "Event 0xC0000011 (error, category 1): <strings joined by "; ">"
// Event types: 1 error, 2 warning, 4 information, 8 audit success, 16 audit failure.

inline constexpr quint16 evtError = 1;
inline constexpr quint16 evtWarning = 2;
inline constexpr quint16 evtInformation = 4;
inline constexpr quint16 evtAuditSuccess = 8;
inline constexpr quint16 evtAuditFailure = 16;

// 0; the system log reports no failures to its callers.
int WriteEventLog(const QString &source, quint16 eventType, quint16 category, quint32 eventId,
                  const QStringList &strings);
// The system log needs no registration: True for any non-empty source.
bool IsEventSourceRegistered(const QString &source);

// ---------------------------------------------------------------------------
// Application windows of the desktop: core code cannot list the windows of
// the desktop, so no window is an application window here.

struct TAppWindow {
  QString Caption;
  quintptr Window = 0;
};

bool IsAppWindow(quintptr window);
bool EnumAppWindows(QList<TAppWindow> &list);
quintptr GetFirstAppWindow();
quintptr GetSecondAppWindow();

// ---------------------------------------------------------------------------
// Login sessions (from the login manager). A session's LUID is its numeric
// session id; ids that are not numbers get a stable hash with the top bit set.

enum class TSecurityLogonType : int {
  seltError = 0,
  seltFiller1 = 1,
  Interactive = 2,
  Network = 3,
  Batch = 4,
  Service = 5,
  Proxy = 6,
  Unlock = 7,
  NetworkCleartext = 8,
  NewCredentials = 9,
  RemoteInteractive = 10,
  CachedInteractive = 11,
  CachedRemoteInteractive = 12,
};

struct TSessionData {
  quint64 UserLuid = 0;
  QString UserName;
  QString Domain; // the computer name: accounts are local
  TSecurityLogonType LogonType = TSecurityLogonType::seltError;
  QDateTime LogonTime; // local time
  QString SessionId;   // the login manager's id
};

using TSessionList = QList<TSessionData>;
using TLuidArray = QList<quint64>;

quint64 SessionLuid(const QString &sessionId);

// The interactive session of this process: its own login session, or (for a
// program the desktop started outside the session scope) the user's active
// graphical session, else any active session of the user. Local sessions
// are Interactive, remote ones RemoteInteractive. False when there is none.
[[nodiscard]] bool GetCurrentSessionData(TSessionData &data);
QDateTime GetLogonTime(); // of GetCurrentSessionData; now when unknown
// For the process's own user: the type of its current session, Batch (4)
// when the user has no session at all (a timer or cron job). For another
// user: the type of that user's first session. seltError when none, or when
// the login manager cannot be asked.
TSecurityLogonType GetUserLogonType(const QString &userName);
bool IsBatchLogon(const QString &userName);
// The Unix-user SID form "S-1-22-1-<uid>".
QString GetUserSidText();
// The distinct session LUIDs of all processes other than ExcludePid; 0 or a
// Windows error number.
[[nodiscard]] int GetProcessLogonIds(qint64 excludePid, TLuidArray &ids);
// Appends the interactive (local or remote) sessions that own processes
// other than this one; True when at least one was appended.
[[nodiscard]] bool GetActiveSessions(TSessionList &list);
// The number of such sessions (0 when nobody is logged on); -1 when it
// cannot be determined.
int CountActiveSessions();

} // namespace kelbrin
