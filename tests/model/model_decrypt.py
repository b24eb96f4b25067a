#!/usr/bin/python3
"""The model test's reader of encrypted copies, through the independent
reader of the program's formats (tests/copyengine/backup_files.py).

Usage: model_decrypt.py COPYENGINE_TESTS PASSWORD < paths
The paths come on standard input, each ended by a NUL (raw bytes, as the
file system names them). For each, one line: the first 16 hexadecimal
digits of the SHA-256 of its content (".enc" by its "KVE" header, else
".gze"), or "-" when it cannot be read or decrypted.
"""
import hashlib
import sys

sys.path.insert(0, sys.argv[1])
import backup_files  # noqa: E402


def content(data, password):
    if data[:3] == b"KVE":
        return backup_files.enc_decrypt(data, password)
    return backup_files.gze_decrypt(data, password)


def main():
    password = sys.argv[2].encode("utf-8")
    for path in sys.stdin.buffer.read().split(b"\0"):
        if not path:
            continue
        try:
            with open(path, "rb") as f:
                data = f.read()
            print(hashlib.sha256(content(data, password)).hexdigest()[:16])
        except (OSError, ValueError, IndexError, backup_files.Fail):
            print("-")


if __name__ == "__main__":
    main()
