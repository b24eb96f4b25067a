#!/usr/bin/python3
"""Independent reference for the program's AES stream format, written from the
format alone (no code of the program):

  salt (8/12/16 bytes for key mode 1/2/3) | verifier (2) | ciphertext | code (10)

Keys: PBKDF2-HMAC-SHA1(password, salt, 1000 iterations) -> AES key, HMAC key
(16/24/32 bytes each), verifier (2 bytes). Cipher: AES in counter mode, the
counter a little-endian integer over bytes 0-7 of the block (bytes 8-15 zero),
first block 1. Code: HMAC-SHA1 over the ciphertext, first 10 bytes.

Usage:
  aes_stream.py encrypt MODE PASSWORD_HEX [SALT_HEX]   stdin plaintext -> stdout stream
  aes_stream.py decrypt MODE PASSWORD_HEX              stdin stream -> stdout plaintext
PASSWORD_HEX may instead be "text:" followed by the password as text; it is
then encoded as Windows-1252, or as UTF-8 when it has characters outside it.
Exit codes: 0 ok, 2 wrong password (verifier), 3 authentication code differs,
4 stream too short, 1 usage.
"""
import hmac
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

KEY_BYTES = {1: 16, 2: 24, 3: 32}
SALT_BYTES = {1: 8, 2: 12, 3: 16}


def derive(password, salt, mode):
    n = KEY_BYTES[mode]
    kdf = PBKDF2HMAC(algorithm=hashes.SHA1(), length=2 * n + 2, salt=salt, iterations=1000)
    m = kdf.derive(password)
    return m[:n], m[n:2 * n], m[2 * n:]


def ctr(aes_key, data):
    blocks = (len(data) + 15) // 16
    counters = b"".join(i.to_bytes(8, "little") + bytes(8) for i in range(1, blocks + 1))
    enc = Cipher(algorithms.AES(aes_key), modes.ECB()).encryptor()
    ks = enc.update(counters) + enc.finalize()
    return bytes(a ^ b for a, b in zip(data, ks))


def mac(key, data):
    h = hmac.new(key, data, "sha1")
    return h.digest()[:10]


def main(argv):
    if len(argv) < 4 or argv[1] not in ("encrypt", "decrypt"):
        print(__doc__, file=sys.stderr)
        return 1
    mode = int(argv[2])
    password = argv[3]
    if password.startswith("text:"):
        try:
            password = password[5:].encode("cp1252")
        except UnicodeEncodeError:
            password = password[5:].encode("utf-8")
    else:
        password = bytes.fromhex(password)
    data = sys.stdin.buffer.read()
    if argv[1] == "encrypt":
        salt = bytes.fromhex(argv[4]) if len(argv) > 4 else os.urandom(SALT_BYTES[mode])
        aes_key, mac_key, verifier = derive(password, salt, mode)
        cipher = ctr(aes_key, data)
        sys.stdout.buffer.write(salt + verifier + cipher + mac(mac_key, cipher))
        return 0
    s = SALT_BYTES[mode]
    if len(data) < s + 12:
        return 4
    salt, verifier, cipher, code = data[:s], data[s:s + 2], data[s + 2:-10], data[-10:]
    aes_key, mac_key, expected = derive(password, salt, mode)
    if verifier != expected:
        return 2
    if not hmac.compare_digest(code, mac(mac_key, cipher)):
        return 3
    sys.stdout.buffer.write(ctr(aes_key, cipher))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
