#pragma once
// Mounting and unmounting network shares through the desktop's gio tool
// ("gio mount smb://server/share"), so that the share appears in the session's
// gvfs folder where the program reaches it as ordinary files.
//
// gio is started from an argument vector, never through a shell. Its questions
// for user, domain and password are answered through its standard input as
// they come; the password therefore never appears on a command line, in the
// environment or in any text this unit hands back. The run is bounded by a
// time-out after which gio is stopped.

#include <QString>

namespace kelbrin {

struct TGioMountRequest {
  QString Uri;               // "smb://server/share"; as one argument, never parsed by a shell
  bool Unmount = false;      // "gio mount -u" instead of a mount
  QString User;              // answer to gio's user question (usually given in Uri already)
  QString Domain;            // answer to the domain question; empty accepts gio's default
  QString Password;          // answer to the password question
  bool HavePassword = false; // without a password a password question ends the mount
  int TimeoutMs = 60000;
};

struct TGioMountResult {
  bool Started = false;            // False: no gio program could be started
  bool TimedOut = false;           // stopped after the time-out
  int ExitCode = -1;               // gio's exit code (128 + signal when a signal ended it)
  bool CredentialsRefused = false; // gio asked for credentials not given, or asked again
  int PasswordQuestions = 0;       // how often gio asked for a password
  QString ErrorText;               // gio's standard error, trimmed
  bool Succeeded() const { return Started && !TimedOut && ExitCode == 0; }
};

// The gio program of the mount roots, or the one on PATH; empty when none.
QString FindGioProgram();
TGioMountResult RunGioMount(const TGioMountRequest &request);

} // namespace kelbrin
