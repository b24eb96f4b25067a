"""A line server for the connection tests, one client at a time.

Prints "READY <port>" when listening, then per connection the events
"LINE <text>" (each line received), "TLS" (handshake done) and "CLOSED".
  --mode echo     greets "220 ready", answers "250 <line>"; "STARTTLS" gets
                  "220 go" and a server-side handshake; "QUIT" ends.
  --mode silent   accepts and never sends a byte.
  --implicit      TLS from the first byte.
  --max-tls 1.1   the newest TLS version the server speaks.
"""
import argparse
import socket
import ssl

p = argparse.ArgumentParser()
p.add_argument("--mode", default="echo")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--implicit", action="store_true")
p.add_argument("--max-tls")
a = p.parse_args()

ctx = None
if a.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    if a.max_tls == "1.1":
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1

srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(5)
print("READY", srv.getsockname()[1], flush=True)


def event(*words):
    print(*words, flush=True)


def handshake(conn):
    try:
        s = ctx.wrap_socket(conn, server_side=True)
        event("TLS", s.version())
        return s
    except (ssl.SSLError, OSError) as e:
        event("TLSFAIL", type(e).__name__)
        return None


def serve(conn):
    if a.mode == "silent":
        while conn.recv(4096):
            pass
        return
    if a.implicit:
        conn = handshake(conn)
        if conn is None:
            return
    f = conn.makefile("rb")
    conn.sendall(b"220 ready\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        text = line.rstrip(b"\r\n").decode("utf-8", "replace")
        event("LINE", text)
        if text == "STARTTLS":
            conn.sendall(b"220 go\r\n")
            conn = handshake(conn)
            if conn is None:
                return
            f = conn.makefile("rb")
        elif text == "QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        else:
            conn.sendall(b"250 " + line.rstrip(b"\r\n") + b"\r\n")


while True:
    c, _ = srv.accept()
    try:
        serve(c)
    except OSError as e:
        event("ERROR", type(e).__name__)
    finally:
        c.close()
        event("CLOSED")
