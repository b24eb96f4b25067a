// A window asks what the user chose: no medium branch.
bool Shown(const TJob &job) {
  return job.FtpBackup;
}
