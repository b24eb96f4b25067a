/*
 * Sends log entries to one process-wide sink, either the system log or a replacement set by the
 * caller. WriteSyslog escapes the message, fetches the current sink and hands the entry over, so a
 * sink called directly gets its text unescaped. GSinkMutex guards only the choice of the sink;
 * each sink here does its own locking while it writes.
 */
#include "platform/Syslog.h"

#include <QByteArray>
#include <map>
#include <string>
#include <syslog.h>

namespace kelbrin {

namespace {

std::mutex GSinkMutex;
// Null means the system log.
std::shared_ptr<TSyslogSink> GSink;

std::shared_ptr<TSyslogSink> SystemSink() {
  static const auto sink = std::make_shared<TSystemSyslogSink>();
  return sink;
}

int Priority(TSyslogLevel level) {
  switch (level) {
  case TSyslogLevel::slError:
    return LOG_ERR;
  case TSyslogLevel::slWarning:
    return LOG_WARNING;
  case TSyslogLevel::slNotice:
    return LOG_NOTICE;
  case TSyslogLevel::slInfo:
    break;
  }
  return LOG_INFO;
}

} // namespace

void TSystemSyslogSink::Write(const QString &ident, TSyslogLevel level, const QString &message) {
  // openlog keeps the ident pointer, so each ident lives in a map for the
  // life of the process; the lock keeps openlog and syslog of one entry together.
  static std::mutex mutex;
  static std::map<std::string, std::string> idents;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string key = ident.toStdString();
  // The key finds an ident again without adding a second copy, and map nodes do not move, so the
  // pointer given to openlog stays valid as more idents arrive.
  const std::string &stored = idents.emplace(key, key).first->second;
  openlog(stored.c_str(), LOG_PID, LOG_USER);
  // The fixed format keeps percent signs in the message from being read as conversions.
  syslog(Priority(level), "%s", message.toUtf8().constData());
}

void TSyslogRecorder::Write(const QString &ident, TSyslogLevel level, const QString &message) {
  const std::lock_guard<std::mutex> lock(FMutex);
  FEntries.append({ident, level, message});
}

QList<TSyslogRecorder::TEntry> TSyslogRecorder::Entries() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  // Returns a copy, so the caller can read it while other threads go on writing.
  return FEntries;
}

void TSyslogRecorder::Clear() {
  const std::lock_guard<std::mutex> lock(FMutex);
  FEntries.clear();
}

std::shared_ptr<TSyslogSink> CurrentSyslogSink() {
  const std::lock_guard<std::mutex> lock(GSinkMutex);
  // The caller gets shared ownership, so a sink replaced during a write lives until that write is
  // done.
  return GSink ? GSink : SystemSink();
}

std::shared_ptr<TSyslogSink> SetSyslogSink(std::shared_ptr<TSyslogSink> sink) {
  const std::lock_guard<std::mutex> lock(GSinkMutex);
  // Null when the system log was in use; handing that back later restores it.
  std::shared_ptr<TSyslogSink> previous = GSink;
  GSink = std::move(sink);
  return previous;
}

QString EscapeSyslogText(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n')
      out += QLatin1String("\\n");
    else if (u == '\r')
      out += QLatin1String("\\r");
    else if (u == '\t')
      out += QLatin1String("\\t");
    else if (u < 0x20 || u == 0x7F)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

void WriteSyslog(const QString &ident, TSyslogLevel level, const QString &message) {
  CurrentSyslogSink()->Write(ident, level, EscapeSyslogText(message));
}

} // namespace kelbrin
