// A place of that format spells its key, also a task file's: no offence.
void Write(TMemIniFile &ini) {
  ini.WriteString(Config, QStringLiteral("Destination"), QString());
}
