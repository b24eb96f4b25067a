// A new medium branch that is on no list.
void Copy(TRunDestination &d) {
  if (d.Traits().LocalFiles) // a comment saying OnServer() does not count
    Local();
}
