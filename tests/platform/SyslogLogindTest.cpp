/*
 * Checks two pieces of text handling at the edge of the system: the escaping of messages for the
 * system log, and the reading of a logind session id from the contents of a cgroup file. Log
 * entries go to a sink that a scope object can replace for a while.
 */
#include "platform/Logind.h"
#include "platform/Syslog.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(Syslog, ControlCharactersCannotForgeLines) {
  struct TRow {
    QString In;
    QString Out;
  };
  // Line breaks and tabs get their short escapes, other control characters \x and two hex digits;
  // letters beyond ASCII stay.
  const TRow rows[] = {
      {"plain text", "plain text"},
      {"a\nKelbrin Backup: forged", "a\\nKelbrin Backup: forged"},
      {"cr\r tab\t", "cr\\r tab\\t"},
      {QString("nul") + QChar(0) + "bell\x07", "nul\\x00bell\\x07"},
      {QString::fromUtf8("Grüße"), QString::fromUtf8("Grüße")},
  };
  for (const TRow &row : rows)
    EXPECT_EQ(EscapeSyslogText(row.In), row.Out);
}

TEST(Syslog, RecorderTakesTheEntriesWhileInPlace) {
  auto recorder = std::make_shared<TSyslogRecorder>();
  {
    TScopedSyslogSink scope(recorder);
    WriteSyslog("Kelbrin Backup", TSyslogLevel::slError, "line\none");
  }
  // The scope has ended, so this entry must not reach the recorder.
  WriteSyslog("Kelbrin Backup", TSyslogLevel::slInfo, "to the system log");
  const auto entries = recorder->Entries();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].Ident, "Kelbrin Backup");
  EXPECT_EQ(entries[0].Level, TSyslogLevel::slError);
  // The recorder gets the text after escaping, as the log would.
  EXPECT_EQ(entries[0].Message, "line\\none");
}

TEST(Logind, SessionIdComesFromTheSessionScope) {
  struct TRow {
    QByteArray Cgroup;
    QString Session;
  };
  // Only a last path part of the form session-ID.scope counts, on whichever line it stands;
  // otherwise the id is empty.
  const TRow rows[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "2"},
      {"0::/user.slice/user-120.slice/session-c1.scope\n", "c1"},
      {"12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/session-17.scope\n0::/\n",
       "17"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-1.scope\n", ""},
      {"0::/system.slice/cron.service\n", ""},
      {"0::/user.slice/user-1000.slice/session-4.scope.d/x\n", ""},
      {"", ""},
  };
  for (const TRow &row : rows)
    EXPECT_EQ(SessionIdFromCgroup(row.Cgroup), row.Session) << row.Cgroup;
}

} // namespace
} // namespace kelbrin
