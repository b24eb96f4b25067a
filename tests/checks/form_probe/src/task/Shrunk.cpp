// Listed with two, holds one.
int Operation(TCopyOptions options) {
  return options.Contains(coCompress) ? 1 : 0;
}
