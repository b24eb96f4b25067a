/*
 * Plays the person in front of the program's dialogs and keeps a record of what reached them. The
 * dialog overrides first append an entry to Calls and then hand the call on: questions, printing
 * and opening a URL go to the matching hook if the test set one, otherwise to
 * THeadlessInteraction. A hook replaces the base call completely, while plain messages and the
 * string list always go on to the base. What the base writes comes back through Write into Lines,
 * so a test can check the calls and the headless output separately.
 */
#pragma once
// A user for tests: answers the questions a test gives answers for, keeps
// what was shown, and answers everything else as the headless interaction
// does. Install it with TScopedInteraction.

#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace kelbrin::test {

// Calls and Lines only grow here, so a test with several phases clears them itself between the
// phases.
class TRecordingInteraction : public THeadlessInteraction {
public:
  // One call: its kind ("ShowText", "Error", "Retry", ...), title and text.
  struct TCall {
    // MessageDialog with mtError and ShowErrorMessage both record "Error"; the first leaves Title
    // empty, the second puts the caption there.
    QString Kind;
    QString Title;
    QString Text;
    // Compares all three fields, which lets a test compare the whole Calls list with an expected
    // list in one step.
    bool operator==(const TCall &) const = default;
  };

  // Read at every CanAsk call, so a test can switch it halfway through a run.
  bool Asks = true; // CanAsk: a person who answers
  QList<TCall> Calls;
  QStringList Lines; // what the headless answers wrote

  // An unset hook tests as false and the base answers instead. The entry is appended before the
  // hook runs, so a hook that looks at Calls finds its own call last.
  std::function<bool(const QString &text)> OnRetry;
  // The hook fills user and password through the references and its result becomes the answer of
  // the dialog.
  std::function<bool(const QString &share, QString &user, QString &password)> OnNetLogon;
  std::function<bool(const QString &title, const QString &prompt, QString &password)>
      OnInputPassword;
  std::function<bool(const QUrl &url)> OnOpenUrl;
  // Prints (true) or says why not; unset: as the headless interaction.
  std::function<bool(const QString &file, QString &why)> OnPrint;

  bool CanAsk() const override { return Asks; }
  void MessageDialog(const QString &text, TMsgDlgType type, int delay = 0) override {
    Calls.append({type == mtError ? QStringLiteral("Error") : QStringLiteral("Message"), {}, text});
    THeadlessInteraction::MessageDialog(text, type, delay);
  }
  void ShowErrorMessage(const QString &caption, const QString &text) override {
    Calls.append({QStringLiteral("Error"), caption, text});
    THeadlessInteraction::ShowErrorMessage(caption, text);
  }
  bool RetryDialog(const QString &text) override {
    Calls.append({QStringLiteral("Retry"), {}, text});
    return OnRetry ? OnRetry(text) : THeadlessInteraction::RetryDialog(text);
  }
  bool AskNetLogon(const QString &share, QString &user, QString &password) override {
    // The share goes into Title and the user name into Text as it was passed in, before a hook can
    // change it. The password is not recorded.
    Calls.append({QStringLiteral("NetLogon"), share, user});
    return OnNetLogon ? OnNetLogon(share, user, password)
                      : THeadlessInteraction::AskNetLogon(share, user, password);
  }
  bool InputPassword(const QString &title, const QString &prompt, QString &password) override {
    Calls.append({QStringLiteral("Password"), title, prompt});
    return OnInputPassword ? OnInputPassword(title, prompt, password)
                           : THeadlessInteraction::InputPassword(title, prompt, password);
  }
  void ShowText(const QString &title, const QString &text) override {
    Calls.append({QStringLiteral("ShowText"), title, text});
    THeadlessInteraction::ShowText(title, text);
  }
  void OpenStringListWindow(TStatusListPos pos, const QString &title,
                            const QString &description) override {
    Calls.append({QStringLiteral("ListOpen"), title, description});
    THeadlessInteraction::OpenStringListWindow(pos, title, description);
  }
  void AddStringListItem(const QString &text) override {
    Calls.append({QStringLiteral("ListItem"), {}, text});
    THeadlessInteraction::AddStringListItem(text);
  }
  void CloseStringListWindow() override {
    Calls.append({QStringLiteral("ListClose"), {}, {}});
    THeadlessInteraction::CloseStringListWindow();
  }
  bool PrintTextFile(const QString &file, const TPrinterSettings &settings, QString &why) override {
    Calls.append({QStringLiteral("Print"), {}, file});
    // The hook gets no printer settings, and they are not recorded either; a hook that returns
    // false gives its reason in why.
    return OnPrint ? OnPrint(file, why) : THeadlessInteraction::PrintTextFile(file, settings, why);
  }
  bool OpenUrl(const QUrl &url) override {
    Calls.append({QStringLiteral("OpenUrl"), {}, url.toString()});
    return OnOpenUrl ? OnOpenUrl(url) : THeadlessInteraction::OpenUrl(url);
  }

protected:
  void Write(const QString &line) override { Lines << line; }
};

} // namespace kelbrin::test
