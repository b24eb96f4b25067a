// The format's reader spells its keys: no offence.
void Read(const TMemIniFile &ini) {
  (void)ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
  (void)ini.ReadString(Global, Destination, QString());
}
