#pragma once
// Helpers of the companion-program tests: an interaction object that
// answers from a script and keeps every message, and the world of the
// built programs (private home and settings, KelBackup found through the
// user's registry file).

#include "e2e/E2ESupport.h"
#include "foundation/Interaction.h"

#include <QStringList>
#include <deque>

namespace kelbrin::test {

class TScriptedInteraction : public THeadlessInteraction {
public:
  QStringList Messages;
  std::deque<bool> Confirms;        // answers of ConfirmDialog, then false
  std::deque<int> Selections;       // answers of SelectDialog, then -1
  std::deque<QByteArray> Passwords; // answers of AskPassword (OK), then Cancel
  std::deque<int> YesNoCancel;      // answers of YesNoCancelDialog, then mrCancel

  bool CanAsk() const override { return true; }
  void MessageDialog(const QString &text, TMsgDlgType, int = 0) override { Messages.append(text); }
  void ShowErrorMessage(const QString &, const QString &text) override { Messages.append(text); }
  bool ConfirmDialog(const QString &text, bool = true) override {
    Messages.append(text);
    if (Confirms.empty())
      return false;
    const bool answer = Confirms.front();
    Confirms.pop_front();
    return answer;
  }
  int SelectDialog(const QString &, const QString &text, TMsgDlgType, const QStringList &,
                   int = 0) override {
    Messages.append(text);
    if (Selections.empty())
      return -1;
    const int answer = Selections.front();
    Selections.pop_front();
    return answer;
  }

  int YesNoCancelDialog(const QString &text, int = 0) override {
    Messages.append(text);
    if (YesNoCancel.empty())
      return mrCancel;
    const int answer = YesNoCancel.front();
    YesNoCancel.pop_front();
    return answer;
  }

  int AskPassword(const QString &, const QString &prompt, bool, QByteArray &password) override {
    Messages.append(prompt);
    if (Passwords.empty())
      return mrCancel;
    password = Passwords.front();
    Passwords.pop_front();
    return mrOk;
  }

  // The files shown in the text viewer.
  QStringList ShownFiles;
  void ShowTextFile(const TShowTextRequest &request) override {
    ShownFiles.append(request.FileName);
  }

protected:
  void Write(const QString &line) override { Messages.append(line); }
};

// KelBackup's world for the companion programs. They find the built KelBackup
// beside themselves (every program of the build lies in bin/), as they do when
// installed: the private settings name no program.
class TCompanionWorld : public TKelBackupWorld {
public:
  TRunResult RunProgram(const QString &program, const QStringList &args, int deadlineMs = 0) const {
    QProcess process;
    process.setProcessEnvironment(Env);
    process.setWorkingDirectory(Tree.Path());
    process.start(program, args);
    TRunResult result;
    if (!process.waitForStarted(WaitBudgetMs()))
      return result;
    result.Finished = process.waitForFinished(WaitBudgetMs(deadlineMs));
    if (!result.Finished) {
      process.kill();
      process.waitForFinished(5000);
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }
};

// Walks the scheduled-task wizard to its end with its defaults (a daily
// trigger now): the name box first when asked (answered with name), then
// "Next" until it closes.
void FinishTaskWizardOnNextModal(bool asksName, const QString &name = QString());

// A written settings, task or job file as text (UTF-16 after its byte-order
// mark, else UTF-8) with "\n" line ends: folder as "<tree>/", a version line
// as "Version=<v>".
QString WrittenText(const QString &fileName, const QString &folder);

// Writes the light and dark renders of a window under the build folder.
void RenderWindow(QWidget *window, const QString &name);

} // namespace kelbrin::test
