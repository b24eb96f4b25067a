// A key of that format read by hand in another of its parts: counts.
QString Caption(const TMemIniFile &ini) {
  return ini.ReadString(u"AutoTask0"_s, u"Caption"_s, QString());
}
