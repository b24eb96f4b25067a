// The shared name by hand outside both formats' places: one offence, not two.
QString Read(const TMemIniFile &ini) {
  return ini.ReadString(Config, QStringLiteral("Destination"), QString());
}
