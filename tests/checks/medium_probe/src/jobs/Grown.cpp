// Listed with one branch; a cast was added.
bool Open(const TJob &job, TDestStore &s) {
  return job.FtpBackup || dynamic_cast<TLocalStore *>(&s) != nullptr;
}
