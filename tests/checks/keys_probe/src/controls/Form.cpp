// The same name in a window's own section, outside the format's parts: no key of it.
QString Caption(const TMemIniFile &ini) {
  return ini.ReadString(u"Form"_s, u"Caption"_s, QString());
}
