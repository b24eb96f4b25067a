#pragma once
// The system log of the programs: syslog(3), kept by journald. Every write
// goes through one replaceable sink so that tests can record the entries
// instead of sending them to the machine's log.

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace kelbrin {

enum class TSyslogLevel { slError, slWarning, slNotice, slInfo };

class TSyslogSink {
public:
  virtual ~TSyslogSink() = default;
  // Writes one entry under the program name Ident. Must be thread-safe.
  virtual void Write(const QString &ident, TSyslogLevel level, const QString &message) = 0;
};

// The machine's log through openlog(3)/syslog(3), facility LOG_USER.
class TSystemSyslogSink final : public TSyslogSink {
public:
  void Write(const QString &ident, TSyslogLevel level, const QString &message) override;
};

// Keeps the entries in memory; for tests and for callers that want to see
// what would have been logged.
class TSyslogRecorder final : public TSyslogSink {
public:
  struct TEntry {
    QString Ident;
    TSyslogLevel Level;
    QString Message;
  };
  void Write(const QString &ident, TSyslogLevel level, const QString &message) override;
  QList<TEntry> Entries() const;
  void Clear();

private:
  mutable std::mutex FMutex;
  QList<TEntry> FEntries;
};

// The sink in use (the system log unless replaced).
std::shared_ptr<TSyslogSink> CurrentSyslogSink();
// Replaces the sink for the whole process; nullptr restores the system log.
// Returns the sink that was in use.
std::shared_ptr<TSyslogSink> SetSyslogSink(std::shared_ptr<TSyslogSink> sink);

// One entry through the current sink. Control characters of Message are
// written as escapes (\n, \t, \xHH), so a file name cannot forge log lines.
void WriteSyslog(const QString &ident, TSyslogLevel level, const QString &message);
QString EscapeSyslogText(const QString &text);

// Puts a sink in place for the lifetime of the object (tests).
class TScopedSyslogSink {
public:
  explicit TScopedSyslogSink(std::shared_ptr<TSyslogSink> sink)
      : FPrevious(SetSyslogSink(std::move(sink))) {}
  ~TScopedSyslogSink() { SetSyslogSink(FPrevious); }
  TScopedSyslogSink(const TScopedSyslogSink &) = delete;
  TScopedSyslogSink &operator=(const TScopedSyslogSink &) = delete;

private:
  std::shared_ptr<TSyslogSink> FPrevious;
};

} // namespace kelbrin
