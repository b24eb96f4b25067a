// New form switches: a suffix, a form by its value, a worker of one form
// made by its type. A ".gz" in a comment and the codec's lookups are none.
std::unique_ptr<TCopyThread> Worker(const QString &name, TStoredForm form) {
  if (name.endsWith(QLatin1String(".gz")) || form == sfZip)
    return std::make_unique<TGUnZipThread>(name, Target, nullptr);
  return CodecOfName(name).Decoder(name, Target, nullptr, 0);
}
