// A window's own files are no job's deletion.
void Forget(const QString &file) {
  QFile::remove(file);
}
