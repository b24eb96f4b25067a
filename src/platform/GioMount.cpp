#include "platform/GioMount.h"

#include "platform/ChildProcess.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kelbrin {

namespace {

// How long gio may take to end after SIGTERM before it is killed.
constexpr auto KStopGrace = std::chrono::seconds(2);

// One of gio's questions at the end of its output: "User [bob]: ",
// "Domain [WORKGROUP]: " or "Password: ".
QString PendingQuestion(const QByteArray &output) {
  // Never destroyed: connections are dropped at program end.
  static const auto *question = new QRegularExpression(
      QStringLiteral("(?:^|\\n)(User|Domain|Password)(?: \\[[^\\n]*\\])?: $"));
  const QRegularExpressionMatch match = question->match(QString::fromUtf8(output));
  return match.hasMatch() ? match.captured(1) : QString();
}

bool SendLine(TChildProcess &gio, const QString &text) {
  QByteArray bytes = text.toUtf8();
  bytes += '\n';
  const bool ok = gio.WriteInput(bytes);
  bytes.fill('\0');
  return ok;
}

// Answers the question gio asked last, if any. The password is the last
// question of one round: standard input is closed after it, so that a
// repeated question (the credentials were refused) or any other question
// ends gio at once instead of waiting.
void AnswerQuestion(TChildProcess &gio, const TGioMountRequest &request, bool &inputOpen,
                    TGioMountResult &result) {
  const QString question = PendingQuestion(gio.Output());
  if (question.isEmpty())
    return;
  gio.Output().clear();
  const bool password = question == QLatin1String("Password");
  if (password)
    ++result.PasswordQuestions;
  if (!inputOpen) {
    // Asked again after the answers: the credentials were refused.
    result.CredentialsRefused = true;
    return;
  }
  if (question == QLatin1String("User")) {
    if (request.User.isEmpty() || !SendLine(gio, request.User)) {
      result.CredentialsRefused = true;
      inputOpen = false;
    }
  } else if (question == QLatin1String("Domain")) {
    inputOpen = SendLine(gio, request.Domain);
  } else {
    if (!request.HavePassword) {
      result.CredentialsRefused = true;
    } else {
      QString secret = request.Password;
      (void)SendLine(gio, secret);
      secret.fill(QLatin1Char('\0'));
    }
    inputOpen = false;
  }
  if (!inputOpen)
    gio.CloseInput();
}

} // namespace

QString FindGioProgram() {
  const QString configured = GetMountRoots().Gio;
  if (!configured.isEmpty()) {
    const QFileInfo info(configured);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(QStringLiteral("gio"));
}

TGioMountResult RunGioMount(const TGioMountRequest &request) {
  TGioMountResult result;
  const QString program = FindGioProgram();
  if (program.isEmpty() || request.Uri.isEmpty())
    return result;

  TChildSpec spec;
  spec.Arguments = {program, QStringLiteral("mount")};
  if (request.Unmount)
    spec.Arguments << QStringLiteral("-u");
  spec.Arguments << request.Uri;
  spec.Input = TChildInput::ciWriter;
  spec.Output = TChildOutput::coCapture;
  spec.Errors = TChildOutput::coCapture;
  // Messages in English, so that gio's error texts can be told apart.
  spec.EnvironmentChanges = {"LANGUAGE", "LC_MESSAGES", "LC_ALL=C.UTF-8"};
  TChildProcess gio;
  if (gio.Start(spec) != 0)
    return result;
  result.Started = true;

  const TMonoTime deadline = MonoDeadline(qMax(0, request.TimeoutMs));
  bool inputOpen = true;
  for (;;) {
    gio.Poll(deadline);
    AnswerQuestion(gio, request, inputOpen, result);
    if (gio.Ended())
      break;
    if (MonoNow() >= deadline) {
      result.TimedOut = true;
      gio.Stop(KStopGrace);
      break;
    }
  }
  result.ExitCode = gio.ExitCode();
  result.ErrorText = QString::fromUtf8(gio.Errors()).trimmed();
  return result;
}

} // namespace kelbrin
