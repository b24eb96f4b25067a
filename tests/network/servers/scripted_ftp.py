"""A scripted FTP server for replies that real servers do not give.

Prints "READY <port>", then "CMD <line>" per command ("CMD PASS ****" for the
password) and "CLOSED" per connection. One client at a time; a small file
system in memory: one folder level below "/" is enough for the tests.
  --mode normal    plain answers, but every reply is written in pieces and
                   multi-line replies are split in the middle of a line
  --mode silent    accepts connections and never sends a byte
  --mode drop-retr the first RETR sends half the file, then "421" on the
                   control connection and closes both; later RETRs work
  --mode evil-mkd  MKD makes the folder but names "/etc" in its reply
  --mode busy      greets with "421 too busy" and closes
  --mode endless-reply    FEAT answers with continuation lines that never end
  --mode drip-reply       FEAT answers one byte every 0.2 s, for ever
  --mode endless-listing  MLSD and LIST send entries that never end
  --mode drip-listing     MLSD and LIST send one byte every 0.2 s, for ever
  --listing FILE   the MLSD lines of "/" (one per line, as sent)
  --file NAME=TEXT a file of "/" with its content (repeatable)
  --show-secrets   print PASS and ACCT with their arguments (proxy logins)
"""
import argparse
import socket
import threading
import time

p = argparse.ArgumentParser()
p.add_argument("--mode", default="normal")
p.add_argument("--listing")
p.add_argument("--file", action="append", default=[])
p.add_argument("--show-secrets", action="store_true")
a = p.parse_args()

files = {}
for item in a.file:
    name, _, text = item.partition("=")
    files["/" + name] = text.encode()
listing = []
if a.listing:
    with open(a.listing, "rb") as f:
        listing = [line.rstrip(b"\r\n") for line in f if line.strip()]
dirs = {"/"}
state = {"retr": 0}


def event(*words):
    print(*words, flush=True)


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(5)
event("READY", srv.getsockname()[1])


def send_split(conn, data):
    # Every reply arrives in pieces, as a slow network would deliver it.
    cut = max(1, len(data) // 3)
    for i in range(0, len(data), cut):
        conn.sendall(data[i:i + cut])
        time.sleep(0.002)


def reply(conn, text):
    send_split(conn, text.encode() + b"\r\n")


class Session:
    def __init__(self, conn):
        self.conn = conn
        self.cwd = "/"
        self.pasv = None
        self.rnfr = None

    def path(self, arg):
        if arg.startswith("/"):
            full = arg
        else:
            full = self.cwd.rstrip("/") + "/" + arg
        parts = []
        for piece in full.split("/"):
            if piece in ("", "."):
                continue
            if piece == "..":
                if parts:
                    parts.pop()
            else:
                parts.append(piece)
        return "/" + "/".join(parts)

    def data_conn(self):
        if self.pasv is None:
            return None
        self.pasv.settimeout(10)
        d, _ = self.pasv.accept()
        self.pasv.close()
        self.pasv = None
        return d

    def run(self):
        c = self.conn
        if a.mode == "busy":
            reply(c, "421 too busy")
            return
        send_split(c, b"220-Kelbrin scripted server\r\n220-second line split")
        send_split(c, b" in the middle\r\n220 ready\r\n")
        buf = b""
        while True:
            while b"\r\n" not in buf:
                chunk = c.recv(4096)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\r\n", 1)
            text = line.decode("utf-8", "replace")
            cmd, _, arg = text.partition(" ")
            cmd = cmd.upper()
            event("CMD", text if a.show_secrets or cmd not in ("PASS", "ACCT") else cmd + " ****")
            if not self.handle(cmd, arg):
                return

    def handle(self, cmd, arg):
        c = self.conn
        if cmd == "USER":
            self.user = arg
            reply(c, "331 password please")
        elif cmd == "PASS":
            # A user "name@host fwuser" also gives the firewall's account.
            reply(c, "332 account please" if " " in getattr(self, "user", "") else "230 logged in")
        elif cmd == "ACCT":
            reply(c, "230 logged in")
        elif cmd in ("SITE", "OPEN"):
            reply(c, "200 connected to the server")
        elif cmd == "FEAT" and a.mode == "endless-reply":
            c.sendall(b"211-Features:\r\n")
            while True:
                c.sendall(b" FEATURE-THAT-NEVER-ENDS\r\n" * 1000)
        elif cmd == "FEAT" and a.mode == "drip-reply":
            c.sendall(b"211-Features:\r\n")
            while True:
                c.sendall(b"x")
                time.sleep(0.2)
        elif cmd == "FEAT":
            send_split(c, b"211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n MDTM\r\n"
                          b" SIZE\r\n EPSV\r\n211 End\r\n")
        elif cmd in ("TYPE", "OPTS", "NOOP", "MODE", "STRU"):
            reply(c, "200 ok")
        elif cmd == "SYST":
            reply(c, "215 UNIX Type: L8")
        elif cmd == "PWD":
            reply(c, '257 "%s" is the current directory' % self.cwd.replace('"', '""'))
        elif cmd == "CWD":
            target = self.path(arg)
            if target in dirs:
                self.cwd = target
                reply(c, "250 directory changed")
            else:
                reply(c, "550 no such directory")
        elif cmd == "CDUP":
            self.cwd = self.path("..")
            reply(c, "250 ok")
        elif cmd == "MKD":
            target = self.path(arg)
            dirs.add(target)
            shown = "/etc" if a.mode == "evil-mkd" else target
            reply(c, '257 "%s" created' % shown)
        elif cmd in ("PASV", "EPSV"):
            self.pasv = socket.socket()
            self.pasv.bind(("127.0.0.1", 0))
            self.pasv.listen(1)
            port = self.pasv.getsockname()[1]
            if cmd == "EPSV":
                reply(c, "229 Entering extended passive mode (|||%d|)" % port)
            else:
                reply(c, "227 Entering passive mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif cmd in ("MLSD", "LIST", "NLST"):
            reply(c, "150 listing")
            d = self.data_conn()
            n = 0
            while a.mode == "endless-listing":
                d.sendall(b"".join(b"type=file;size=1; f%d\r\n" % (n + i) for i in range(1000)))
                n += 1000
            while a.mode == "drip-listing":
                d.sendall(b"t")
                time.sleep(0.2)
            if self.cwd == "/":
                for line in listing:
                    d.sendall(line + b"\r\n")
            d.close()
            reply(c, "226 done")
        elif cmd == "SIZE":
            data = files.get(self.path(arg))
            reply(c, "213 %d" % len(data) if data is not None else "550 no file")
        elif cmd == "MDTM":
            reply(c, "213 20260102030405" if self.path(arg) in files else "550 no file")
        elif cmd == "RETR":
            data = files.get(self.path(arg))
            if data is None:
                reply(c, "550 no file")
                return True
            reply(c, "150 sending")
            d = self.data_conn()
            state["retr"] += 1
            if a.mode == "drop-retr" and state["retr"] == 1:
                d.sendall(data[:len(data) // 2])
                reply(c, "421 service shutting down")
                d.close()
                return False
            d.sendall(data)
            d.close()
            reply(c, "226 done")
        elif cmd in ("STOR", "APPE"):
            reply(c, "150 receiving")
            d = self.data_conn()
            got = b""
            while True:
                chunk = d.recv(65536)
                if not chunk:
                    break
                got += chunk
            d.close()
            name = self.path(arg)
            files[name] = (files.get(name, b"") if cmd == "APPE" else b"") + got
            reply(c, "226 stored")
        elif cmd == "RNFR":
            self.rnfr = self.path(arg)
            reply(c, "350 ready" if self.rnfr in files else "550 no file")
        elif cmd == "RNTO" and self.rnfr in files:
            files[self.path(arg)] = files.pop(self.rnfr)
            self.rnfr = None
            reply(c, "250 renamed")
        elif cmd == "DELE":
            reply(c, "250 deleted" if files.pop(self.path(arg), None) is not None
                  else "550 no file")
        elif cmd == "QUIT":
            reply(c, "221 bye")
            return False
        else:
            reply(c, "502 not implemented")
        return True


while True:
    conn, _ = srv.accept()
    if a.mode == "silent":
        def hold(s):
            while s.recv(4096):
                pass
        threading.Thread(target=hold, args=(conn,), daemon=True).start()
        continue
    try:
        Session(conn).run()
    except OSError:
        pass
    finally:
        conn.close()
        event("CLOSED")
