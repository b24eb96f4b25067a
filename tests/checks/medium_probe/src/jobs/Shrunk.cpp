// Listed with two branches; one went.
bool Open(const TJob &job) {
  return job.FtpBackup;
}
