// Writes two keys into Global, both spelled as literals.
void Write(TMemIniFile &ini) {
  ini.WriteInteger(Global, QStringLiteral("LogFile"), 1);
  ini.WriteString(Global, QStringLiteral("Destination"), QString());
}
