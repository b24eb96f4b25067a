// Three new branches on the medium value: a comparison, a switch and the
// files' switch made outside their readers; a default value and a row of
// the traits are none.
TDestMedium Medium = TDestMedium::Folder;
int Timeout(const TJobTail &job) {
  if (job.Medium == TDestMedium::Server || !MediumTraits(job.Medium).FilePaths)
    return 60;
  switch (job.Medium) {
  default:
    return FtpBackupOf(job.Medium) ? 30 : 0;
  }
}
