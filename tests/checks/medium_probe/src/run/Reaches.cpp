// Three new medium branches on no list: the task's switch, a reach into
// the server behind the destination and a worker of the FTP client named.
// The server's settings and the run's own names are none.
QString Base(const TTaskSettings &s, TRunDestination &d, const TFtpParams &settings) {
  return s.BuFtp ? d.Server().Base() : QString();
}
std::unique_ptr<TReadFtpThread> Reader(TRunWalkFtp &walk);
