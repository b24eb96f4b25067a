// A program that uses nothing: linked against one library, it records every
// shared library of that library's link closure (see CMakeLists.txt).
int main() {
  return 0;
}
