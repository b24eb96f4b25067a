// Listed with two, holds one.
void Drop(int fd, const char *name) {
  ::renameat(fd, name, fd, "old");
}
