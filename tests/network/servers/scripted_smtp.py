"""A scripted SMTP server for replies that real servers do not give.

Prints "READY <port>", then "CMD <line>" per command and "CLOSED" per
connection. One client at a time; what it does not make hostile it answers
as a plain server that takes every mail.
  --mode endless-greeting  the greeting is "220-" lines that never end
  --mode endless-ehlo      EHLO is answered with "250-" lines that never end
  --mode endless-data      the end of the message is answered with "250-"
                           lines that never end
  --mode drip              EHLO is answered one byte every 0.2 s, for ever
  --mode long-line         the greeting is one line that never ends
"""
import argparse
import socket
import time

p = argparse.ArgumentParser()
p.add_argument("--mode", required=True)
a = p.parse_args()


def event(*words):
    print(*words, flush=True)


def endless(conn, prefix):
    # Fast enough to fill memory within seconds, until the client hangs up.
    block = (prefix + b"-a continuation line that never ends\r\n") * 256
    while True:
        conn.sendall(block)


def drip(conn):
    while True:
        conn.sendall(b"2")
        time.sleep(0.2)


def serve(c):
    if a.mode == "endless-greeting":
        endless(c, b"220")
    if a.mode == "long-line":
        c.sendall(b"220 ")
        while True:
            c.sendall(b"x" * 65536)
    c.sendall(b"220 scripted server\r\n")
    f = c.makefile("rb")
    in_data = False
    while True:
        line = f.readline()
        if not line:
            return
        text = line.rstrip(b"\r\n").decode("utf-8", "replace")
        if in_data:
            if text != ".":
                continue
            in_data = False
            event("CMD", "<end of message>")
            if a.mode == "endless-data":
                endless(c, b"250")
            c.sendall(b"250 queued\r\n")
            continue
        event("CMD", text)
        cmd = text.split(" ")[0].upper()
        if cmd == "EHLO" and a.mode == "endless-ehlo":
            endless(c, b"250")
        if cmd == "EHLO" and a.mode == "drip":
            drip(c)
        if cmd == "DATA":
            in_data = True
            c.sendall(b"354 go ahead\r\n")
        elif cmd == "QUIT":
            c.sendall(b"221 bye\r\n")
            return
        else:
            c.sendall(b"250 ok\r\n")


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(5)
event("READY", srv.getsockname()[1])
while True:
    conn, _ = srv.accept()
    try:
        serve(conn)
    except OSError:
        pass
    finally:
        conn.close()
        event("CLOSED")
