#!/usr/bin/python3
"""The model test's reader of zip archives, split into segments or with
AES-encrypted entries, through the independent reader of the program's
formats (tests/copyengine/backup_files.py) and the zip format as published.

Usage: model_archive.py COPYENGINE_TESTS PASSWORD ARCHIVE
ARCHIVE is the archive's last segment (name.zip); its earlier segments are
name.z01, name.z02, ... beside it, as many as its end record counts. For each entry, five fields, each ended
by a NUL: the name as UTF-8 bytes (as stored with the UTF-8 flag, else read
in the zip format's code page 437), "d" or "f", the mode in octal (0 when
the entry was not made on Unix), the size and the first 16 hexadecimal
digits of the SHA-256 of the content ("-" when it cannot be read). Exit
code 1 when the archive's directory cannot be read.
"""
import hashlib
import struct
import sys
import zlib

sys.path.insert(0, sys.argv[1])
import backup_files  # noqa: E402


def segments(path, last):
    """The segments of the set: as many before the last as the number of
    the last one in its end record says (an older set's further segments
    are no part of it)."""
    end = last.rfind(b"PK\x05\x06")
    count = struct.unpack_from("<H", last, end + 4)[0] if 0 <= end <= len(last) - 22 else 0
    return ["%s.z%02d" % (path[:-4], n) for n in range(1, count + 1)]


def content(data, start, csize, method, extra, flag, password):
    raw = data[start:start + csize]
    if method == 99:
        at, mode, real = 0, None, None
        while at + 4 <= len(extra):
            tag, size = struct.unpack_from("<HH", extra, at)
            if tag == 0x9901 and size >= 7:
                mode, real = extra[at + 8], struct.unpack_from("<H", extra, at + 9)[0]
            at += 4 + size
        if mode not in (1, 2, 3) or not flag & 1:
            raise backup_files.Fail(5)
        raw, method = backup_files.aes_decrypt(mode, password, raw), real
    if method == 8:
        return backup_files.raw_inflate(raw)
    if method == 0:
        return raw
    raise backup_files.Fail(5)


def main():
    password = sys.argv[2].encode("utf-8")
    last = open(sys.argv[3], "rb").read()
    parts = [open(p, "rb").read() for p in segments(sys.argv[3], last)] + [last]
    bases, at = [], 0
    for part in parts:
        bases.append(at)
        at += len(part)
    data, last = b"".join(parts), parts[-1]
    end = last.rfind(b"PK\x05\x06")
    if end < 0 or end + 22 > len(last):
        return 1
    cd_disk, _, count, cd_size, cd_off = struct.unpack_from("<HHHII", last, end + 6)
    if cd_disk >= len(bases):
        return 1
    pos, out = bases[cd_disk] + cd_off, sys.stdout.buffer
    for _ in range(count):
        if data[pos:pos + 4] != b"PK\x01\x02":
            return 1
        (made, flag, method, csize, nlen, xlen, clen, disk, eattr,
         off) = struct.unpack_from("<HxxHHxxxxxxxxIxxxxHHHHxxII", data, pos + 4)
        name = data[pos + 46:pos + 46 + nlen]
        extra = data[pos + 46 + nlen:pos + 46 + nlen + xlen]
        pos += 46 + nlen + xlen + clen
        if not flag & 0x800:
            name = name.decode("cp437").encode("utf-8")
        mode = (eattr >> 16) & 0o7777 if made >> 8 == 3 else 0
        if name.endswith(b"/"):
            out.write(name[:-1] + b"\0d\0%o\0" % mode + b"0\0-\0")
            continue
        try:
            local = bases[disk] + off
            lnlen, lxlen = struct.unpack_from("<HH", data, local + 26)
            body = content(data, local + 30 + lnlen + lxlen, csize, method, extra, flag,
                           password)
            sha, size = hashlib.sha256(body).hexdigest()[:16].encode(), len(body)
        except (IndexError, struct.error, zlib.error, backup_files.Fail):
            sha, size = b"-", 0
        out.write(name + b"\0f\0%o\0%d\0" % (mode, size) + sha + b"\0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
