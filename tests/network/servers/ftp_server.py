"""A real FTP/FTPS server (pyftpdlib) for the FTP tests, on 127.0.0.1.

Prints "READY <port>" when listening, then "CMD <line>" for every command it
receives ("CMD PASS ****" for the password) and "CLOSED" when a client leaves.
  --root DIR --user U --password P   the one account, home DIR
  --tls none|explicit|required|implicit  with --cert/--key
  --drop-stor    closes the control connection at every STOR (a server that
                 never takes an upload)
  --drop-first CMD  closes the control connection the first time CMD comes
  --drop-after CMD  carries out CMD the first time it comes, then closes the
                    control connection before the reply reaches the client
  --quiet        only the ready line (benchmarks: nobody reads the events)
  --refuse-file FILE  read at every command: lines "CMD glob"; a command CMD
                 whose argument matches glob is answered "550" and not done
                 (a server that refuses STOR, RNTO or DELE of some files)
"""
import argparse
import fnmatch
import queue
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--root", required=True)
p.add_argument("--user", default="user")
p.add_argument("--password", default="secret")
p.add_argument("--tls", default="none")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--drop-stor", action="store_true")
p.add_argument("--drop-first", default="")
p.add_argument("--quiet", action="store_true")
p.add_argument("--drop-after", default="")
p.add_argument("--refuse-file", default="")
a = p.parse_args()


# Event lines go out through a thread of their own: a test reads them only
# when it asks for them, and a server that wrote into a full pipe itself would
# stop answering every client until then.
_events = queue.SimpleQueue()


def _write_events():
    while True:
        line = _events.get()
        sys.stdout.write(line)
        sys.stdout.flush()


threading.Thread(target=_write_events, daemon=True).start()


def event(*words):
    if not a.quiet or words[0] == "READY":
        _events.put(" ".join(str(w) for w in words) + "\n")


base = FTPHandler
dropped = []
if a.tls != "none":
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class DataHandler(TLS_DTPHandler):
        # pyftpdlib 1.5.7 stops reading while a data channel's handshake runs.
        def readable(self):
            return self._ssl_accepting or super().readable()

    class TlsHandler(TLS_FTPHandler):
        dtp_handler = DataHandler
        certfile = a.cert
        keyfile = a.key
        tls_control_required = a.tls in ("required", "implicit")
        tls_data_required = a.tls in ("required", "implicit")

    base = TlsHandler
    if a.tls == "implicit":
        class ImplicitHandler(TlsHandler):
            def handle(self):
                self.secure_connection(self.ssl_context)

            def handle_ssl_established(self):
                TlsHandler.handle(self)

        base = ImplicitHandler


def refused(cmd, arg):
    if not a.refuse_file:
        return False
    try:
        with open(a.refuse_file) as f:
            rules = [l.split(None, 1) for l in f.read().splitlines() if l.strip()]
    except OSError:
        return False
    return any(len(r) == 2 and r[0] == cmd and fnmatch.fnmatchcase(arg or "", r[1])
               for r in rules)


class Handler(base):
    def pre_process_command(self, line, cmd, arg):
        event("CMD", "PASS ****" if cmd == "PASS" else line)
        if refused(cmd, arg):
            for channel in ("data_channel", "_dtp_acceptor"):
                if getattr(self, channel, None) is not None:
                    getattr(self, channel).close()
                    setattr(self, channel, None)
            self.respond("550 Refused by the test server.")
            return
        if (a.drop_stor and cmd == "STOR") or (cmd == a.drop_first and not dropped):
            if cmd == a.drop_first:
                dropped.append(cmd)
            self.close()
            return
        if cmd == a.drop_after and not dropped:
            dropped.append(cmd)
            self.push = lambda data: None  # the reply is lost
            super().pre_process_command(line, cmd, arg)
            self.close()
            return
        return super().pre_process_command(line, cmd, arg)

    def on_disconnect(self):
        event("CLOSED")


# The server's own log goes to standard error, which the tests read only when
# the server did not start: keep it to warnings, so that it never fills up.
import logging
logging.basicConfig(level=logging.WARNING)
logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
Handler.authorizer = auth
Handler.banner = "Kelbrin test server ready"
Handler.permit_foreign_addresses = False
server = FTPServer(("127.0.0.1", 0), Handler)
event("READY", server.socket.getsockname()[1])
try:
    server.serve_forever(handle_exit=False)
except KeyboardInterrupt:
    pass
sys.exit(0)
