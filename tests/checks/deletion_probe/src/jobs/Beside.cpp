// Deletions beside the store: in a folder held open, the staging files of
// a folder, a tree by its path. std::remove and a store's own calls are none.
void Sync(int folder, const char *name, TGuardedStore &store, std::vector<int> &v) {
  ::unlinkat(folder, name, 0);
  RemoveStaleStagingAt(folder, Before, Removed);
  (void)DeleteDirectoryTree(Path, true);
  v.erase(std::remove(v.begin(), v.end(), 0), v.end());
  (void)store.DeleteFile(QString("unlinkat(dir)")); // unlinkat() in a comment
  (void)store.MoveToTrash(Name);
}
