#!/usr/bin/python3
"""Independent reader and writer of the program's encrypted backup files,
written from the formats alone (no code of the program). The AES stream is
that of aes_stream.py in this folder.

".enc": "KVEB" whose fourth byte carries bit 0 (long header) and the key mode
in bits 3-4; long header: + Unix time (4) + attributes (2); then the AES
stream of the file data.

".gze": gzip header (RFC 1952) with FLG 0x04 (+0x08 name) + 0x20 (encrypted),
extra subfields 0x0001 (LEN 16: compressed size, uncompressed size, Int64)
and "KV" (LEN 2: key mode); data = AES stream of the raw deflate data;
trailer CRC32 = 0, ISIZE = size mod 2^32.

Usage (PASSWORD as in aes_stream.py: hex, or "text:" + text):
  backup_files.py enc-decrypt PASSWORD          stdin .enc -> stdout data
  backup_files.py enc-encrypt MODE PASSWORD TIME ATTR   stdin data -> .enc
  backup_files.py gze-decrypt PASSWORD          stdin .gze -> stdout data
  backup_files.py gze-encrypt MODE PASSWORD NAME TIME   stdin data -> .gze
  backup_files.py gz-info                       stdin .gz/.gze -> JSON of the header
Exit codes: 0 ok, 2 wrong password, 3 authentication code differs,
4 too short, 5 bad header or sizes, 1 usage.
"""
import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aes_stream  # noqa: E402


class Fail(Exception):
    def __init__(self, code):
        self.code = code


def password_arg(text):
    if text.startswith("text:"):
        try:
            return text[5:].encode("cp1252")
        except UnicodeEncodeError:
            return text[5:].encode("utf-8")
    return bytes.fromhex(text)


def aes_encrypt(mode, password, data):
    salt = os.urandom(aes_stream.SALT_BYTES[mode])
    aes_key, mac_key, verifier = aes_stream.derive(password, salt, mode)
    cipher = aes_stream.ctr(aes_key, data)
    return salt + verifier + cipher + aes_stream.mac(mac_key, cipher)


def aes_decrypt(mode, password, stream):
    s = aes_stream.SALT_BYTES[mode]
    if len(stream) < s + 12:
        raise Fail(4)
    salt, verifier, cipher, code = stream[:s], stream[s:s + 2], stream[s + 2:-10], stream[-10:]
    aes_key, mac_key, expected = aes_stream.derive(password, salt, mode)
    if verifier != expected:
        raise Fail(2)
    if code != aes_stream.mac(mac_key, cipher):
        raise Fail(3)
    return aes_stream.ctr(aes_key, cipher)


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8)
    return c.compress(data) + c.flush()


def raw_inflate(data):
    d = zlib.decompressobj(-15)
    out = d.decompress(data) + d.flush()
    if not d.eof or d.unused_data:
        raise Fail(5)
    return out


def parse_gzip_header(f):
    if len(f) < 10 or f[0:3] != b"\x1f\x8b\x08":
        raise Fail(5)
    flg, mtime, os_byte = f[3], struct.unpack_from("<I", f, 4)[0], f[9]
    info = {"flags": flg, "mtime": mtime, "os": os_byte, "keymode": None,
            "csize": None, "usize": None, "name": None}
    pos = 10
    if flg & 0x04:
        xlen = struct.unpack_from("<H", f, pos)[0]
        extra, pos = f[pos + 2:pos + 2 + xlen], pos + 2 + xlen
        i = 0
        while i + 4 <= len(extra):
            sid, slen = extra[i:i + 2], struct.unpack_from("<H", extra, i + 2)[0]
            body = extra[i + 4:i + 4 + slen]
            if sid == b"\x01\x00" and slen == 16:
                info["csize"], info["usize"] = struct.unpack("<qq", body)
            elif sid == b"KV" and slen == 2:
                info["keymode"] = struct.unpack("<H", body)[0]
            i += 4 + slen
    if flg & 0x08:
        end = f.index(b"\0", pos)
        raw = f[pos:end]
        info["name"] = raw.decode("cp1252") if os_byte == 0 else raw.decode("utf-8")
        pos = end + 1
    if flg & 0x10:
        pos = f.index(b"\0", pos) + 1
    if flg & 0x02:
        pos += 2
    info["data"] = pos
    return info


def gzip_header(name, mtime, keymode):
    raw, os_byte = name.encode("utf-8"), 11
    if all(ord(c) < 0x100 for c in name):
        try:
            raw, os_byte = name.encode("cp1252"), 0
        except UnicodeEncodeError:
            pass
    flg = 0x04 | (0x08 if raw else 0) | (0x20 if keymode else 0)
    extra = b"\x01\x00\x10\x00" + bytes(16)
    if keymode:
        extra += b"KV\x02\x00" + struct.pack("<H", keymode)
    h = b"\x1f\x8b\x08" + bytes([flg]) + struct.pack("<I", mtime) + bytes([0, os_byte])
    h += struct.pack("<H", len(extra)) + extra
    return h + (raw + b"\0" if raw else b"")


def enc_decrypt(data, password):
    """The content of an ".enc" file."""
    if data[:3] != b"KVE" or (data[3] & ~0x19) != ord("B"):
        raise Fail(5)
    mode, start = (data[3] >> 3) & 3, 10 if data[3] & 1 else 4
    return aes_decrypt(mode, password, data[start:])


def gze_decrypt(data, password):
    """The content of a ".gze" file."""
    info = parse_gzip_header(data)
    if not info["flags"] & 0x20 or info["keymode"] not in (1, 2, 3):
        raise Fail(5)
    body = data[info["data"]:-8]
    if info["csize"] != len(body):
        raise Fail(5)
    plain = raw_inflate(aes_decrypt(info["keymode"], password, body))
    crc, isize = struct.unpack("<II", data[-8:])
    if crc != 0 or isize != len(plain) & 0xFFFFFFFF or info["usize"] != len(plain):
        raise Fail(5)
    return plain


def main(argv):
    cmd, args = (argv[1], argv[2:]) if len(argv) > 1 else ("", [])
    data = sys.stdin.buffer.read()
    out = sys.stdout.buffer
    if cmd == "enc-decrypt" and len(args) == 1:
        out.write(enc_decrypt(data, password_arg(args[0])))
    elif cmd == "enc-encrypt" and len(args) == 4:
        mode = int(args[0])
        header = b"KVE" + bytes([ord("B") + 1 + mode * 8]) + struct.pack("<IH", int(args[2]), int(args[3]))
        out.write(header + aes_encrypt(mode, password_arg(args[1]), data))
    elif cmd == "gze-decrypt" and len(args) == 1:
        out.write(gze_decrypt(data, password_arg(args[0])))
    elif cmd == "gze-encrypt" and len(args) == 4:
        mode = int(args[0])
        header = bytearray(gzip_header(args[2], int(args[3]), mode))
        body = aes_encrypt(mode, password_arg(args[1]), raw_deflate(data))
        header[16:32] = struct.pack("<qq", len(body), len(data))
        out.write(bytes(header) + body + struct.pack("<II", 0, len(data) & 0xFFFFFFFF))
    elif cmd == "gz-info" and not args:
        info = parse_gzip_header(data)
        info["trailer_crc"], info["isize"] = struct.unpack("<II", data[-8:])
        out.write(json.dumps(info).encode())
    else:
        print(__doc__, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Fail as f:
        sys.exit(f.code)
