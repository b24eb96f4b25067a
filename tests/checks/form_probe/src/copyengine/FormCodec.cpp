// The codecs switch on their forms: not looked at.
QString TGzCodec::Suffix() const {
  return QStringLiteral(".gz");
}
bool TZipCodec::Is(TStoredForm form) const {
  return form == sfZip;
}
