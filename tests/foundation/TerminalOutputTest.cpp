#include "foundation/TerminalOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kelbrin {
namespace {

// The output written to a pipe, read back once written.
class TPipeOutput {
public:
  TPipeOutput() {
    EXPECT_EQ(::pipe2(FFds, O_CLOEXEC | O_NONBLOCK), 0);
    Output = std::make_unique<TTerminalOutput>(FFds[1]);
  }
  ~TPipeOutput() {
    ::close(FFds[0]);
    ::close(FFds[1]);
  }
  QByteArray Take() {
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(FFds[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, n);
    return bytes;
  }
  std::unique_ptr<TTerminalOutput> Output;

private:
  int FFds[2] = {-1, -1};
};

// A line clears the status line first and draws it again below itself, so
// the status line always stands last; without one a line is only itself.
TEST(TerminalOutput, LinesClearTheStatusLineAndDrawItAgainBelowThem) {
  TPipeOutput pipe;
  TTerminalOutput &out = *pipe.Output;
  out.WriteLine(QStringLiteral("Error: one"));
  EXPECT_EQ(pipe.Take(), "Error: one\n") << "no escape codes without a status line";
  out.ShowStatus(QStringLiteral("copying"));
  out.ShowStatus(QStringLiteral("copying"));
  EXPECT_EQ(pipe.Take(), "\rcopying\x1b[K") << "the same text is drawn once";
  out.WriteLine(QStringLiteral("Error: two"));
  EXPECT_EQ(pipe.Take(), "\r\x1b[KError: two\n\rcopying\x1b[K");
  out.ShowStatus(QString());
  out.ClearStatus();
  EXPECT_EQ(pipe.Take(), "\r\x1b[K") << "cleared once";
  out.WriteLine(QStringLiteral("Backup task \"t.buj\": OK"));
  EXPECT_EQ(pipe.Take(), "Backup task \"t.buj\": OK\n");
  EXPECT_FALSE(out.IsTerminal());
  EXPECT_EQ(out.Columns(), 0);
}

// Whatever a text holds, only the output's own escape codes steer the
// terminal; a text of several lines keeps its lines.
TEST(TerminalOutput, ControlCharactersOfTextsAreShownAsCodes) {
  TPipeOutput pipe;
  TTerminalOutput &out = *pipe.Output;
  out.ShowStatus(QString::fromUtf16(u"a\x1b[2J\u009b\nb"));
  EXPECT_EQ(pipe.Take(), "\ra\\x1B[2J\\u009B\\x0Ab\x1b[K");
  out.ClearStatus();
  (void)pipe.Take();
  out.WriteLine(QString::fromUtf16(u"Log:\r\nline \x1b]0;t\x07\nline \u202e2"));
  EXPECT_EQ(pipe.Take(), "Log:\nline \\x1B]0;t\\x07\nline \\u202E2\n");
}

TEST(TerminalOutput, TextsFitTheirColumnsByTheWidthOfTheirCharacters) {
  const QString wide = QStringLiteral("\u4e2d\u6587");         // two characters, four columns
  const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // a surrogate pair, two columns
  const QString combined = QStringLiteral("e\u0301");          // one column
  EXPECT_EQ(TerminalWidthOf(wide + emoji + combined), 7);
  struct TCase {
    QString Text;
    int Columns;
    QString Fit, Short;
  };
  const TCase cases[] = {
      {QStringLiteral("/home/u/data"), 40, QStringLiteral("/home/u/data"),
       QStringLiteral("/home/u/data")},
      {QStringLiteral("/home/user/projects/alpha/src/deep/folder"), 20,
       QStringLiteral("/home/user/projects/"), QStringLiteral("/hom...c/deep/folder")},
      // A wide character is never cut in half.
      {QStringLiteral("ab") + wide, 5, QStringLiteral("ab\u4e2d"), QStringLiteral("...\u6587")},
      {wide + wide + wide, 7, wide + QStringLiteral("\u4e2d"), QStringLiteral("\u4e2d...\u6587")},
      {QStringLiteral("x") + emoji + QStringLiteral("yz"), 3, QStringLiteral("x") + emoji,
       QString()},
      {QStringLiteral("abcdefgh"), 4, QStringLiteral("abcd"), QString()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text.toStdString() + " in " + std::to_string(c.Columns));
    EXPECT_EQ(FitToColumns(c.Text, c.Columns), c.Fit);
    EXPECT_EQ(ShortenToColumns(c.Text, c.Columns), c.Short);
    EXPECT_LE(TerminalWidthOf(ShortenToColumns(c.Text, c.Columns)), c.Columns);
  }
}

} // namespace
} // namespace kelbrin
