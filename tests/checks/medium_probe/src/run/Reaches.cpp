// Two new medium branches on no list: the task's switch and a reach into
// the server behind the destination.
QString Base(const TTaskSettings &s, TRunDestination &d) {
  return s.BuFtp ? d.Server().Base() : QString();
}
