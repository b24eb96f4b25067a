// Listed with one, holds two.
void Clear(const QString &path) {
  QFile::remove(path);
  QDir(path).removeRecursively();
}
