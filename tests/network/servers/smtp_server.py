"""An aiosmtpd server for the mailer tests.

Prints "READY <port>", then per event: "AUTH <mechanism> tls=<0|1>",
"AUTHRESULT <ok|fail>", "MAIL <file> from=<a> rcpt=<b,c>", "CLOSED".
  --cert/--key       TLS certificate: STARTTLS is offered (or, with
                     --implicit, TLS from the first byte)
  --user/--password  the one account; any other is refused
  --mechs            the SASL mechanisms offered (default: all four)
  --reject           a recipient address answered with 550 (repeatable)
  --out              folder for the received messages
"""
import argparse
import asyncio
import hashlib
import hmac
import os
import socket
import ssl
import time

from aiosmtpd.smtp import SMTP, AuthResult, MISSING

p = argparse.ArgumentParser()
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--implicit", action="store_true")
p.add_argument("--user", default="")
p.add_argument("--password", default="")
p.add_argument("--mechs", default="LOGIN,PLAIN,CRAM-MD5,CRAM-SHA1")
p.add_argument("--reject", action="append", default=[])
p.add_argument("--out", required=True)
a = p.parse_args()


def event(*words):
    print(*words, flush=True)


def uses_tls(server):
    return a.implicit or server._tls_protocol is not None


def authenticator(server, session, envelope, mechanism, data):
    ok = data.login.decode() == a.user and data.password.decode() == a.password
    event("AUTHRESULT", "ok" if ok else "fail")
    # A refusal must not be "handled", or the client waits for a reply forever.
    return AuthResult(success=ok, handled=False)


async def cram(server, digest):
    challenge = f"<{os.getpid()}.{time.time_ns()}@localhost>".encode()
    answer = await server.challenge_auth(challenge)
    if answer is MISSING:
        return AuthResult(success=False, handled=False)
    user, _, mac = answer.decode().rpartition(" ")
    expected = hmac.new(a.password.encode(), challenge, digest).hexdigest()
    ok = user == a.user and hmac.compare_digest(mac, expected)
    event("AUTHRESULT", "ok" if ok else "fail")
    return AuthResult(success=ok, handled=False)


class Handler:
    count = 0

    async def auth_CRAM__MD5(self, server, args):
        return await cram(server, hashlib.md5)

    async def auth_CRAM__SHA1(self, server, args):
        return await cram(server, hashlib.sha1)

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in a.reject:
            return f"550 5.1.1 <{address}>: Recipient address rejected: User unknown"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        name = os.path.join(a.out, f"msg{Handler.count}.eml")
        with open(name, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        event("MAIL", name, "from=" + envelope.mail_from, "rcpt=" + ",".join(envelope.rcpt_tos))
        return "250 OK: queued"


class Smtp(SMTP):
    async def smtp_AUTH(self, arg):
        event("AUTH", arg.split()[0] if arg else "", "tls=%d" % uses_tls(self))
        await super().smtp_AUTH(arg)

    def connection_lost(self, exc):
        super().connection_lost(exc)
        event("CLOSED")


ctx = None
if a.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)

all_mechs = {"LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"}
excluded = all_mechs - set(a.mechs.split(","))

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(5)


def factory():
    return Smtp(Handler(), hostname="localhost", loop=loop,
                tls_context=None if a.implicit else ctx,
                authenticator=authenticator, auth_require_tls=False,
                auth_exclude_mechanism=excluded)


loop.run_until_complete(loop.create_server(factory, sock=sock,
                                           ssl=ctx if a.implicit else None))
event("READY", sock.getsockname()[1])
loop.run_forever()
