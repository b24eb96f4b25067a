// Listed with one, holds two: the task's choice of a form.
QString Suffix(const TTaskSettings &s) {
  return s.ZipCompress ? QStringLiteral("zip") : s.Compress ? u"gz"_s : QString();
}
