// A window of the probe tree that names a help page the help folder lacks.
void ShowHelp() {
  ShowHelpTopic(QStringLiteral("kl-task.html#ftp"));
}
