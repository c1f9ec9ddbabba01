#!/usr/bin/python3
# SMTP server of the test mail host: STARTTLS on ports 25 and 587, implicit TLS on 465,
# AUTH required, every message stored as OUT/N.eml with OUT/N.meta (envelope,
# login, whether TLS was on). With DATA_DELAY it stores each message at once but
# answers the end of its data only that many seconds later, as a server with a
# slow content filter does.
# Usage: smtp_sink.py ADDRESS OUTDIR CERT KEY USER PASSWORD [PORT PORT_TLS PORT_SUBMISSION [DATA_DELAY]]
import asyncio
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

address, out, cert, key, user, password = sys.argv[1:7]
port = int(sys.argv[7]) if len(sys.argv) > 7 else 25
tls_port = int(sys.argv[8]) if len(sys.argv) > 8 else 465
submission_port = int(sys.argv[9]) if len(sys.argv) > 9 else 587
data_delay = float(sys.argv[10]) if len(sys.argv) > 10 else 0
lock = threading.Lock()


class Store:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            n = 1
            while os.path.exists(os.path.join(out, "%d.eml" % n)):
                n += 1
            auth = session.auth_data
            login = auth.login.decode("latin-1") if isinstance(auth, LoginPassword) else ""
            meta = ["from " + (envelope.mail_from or "")]
            meta += ["rcpt " + r for r in envelope.rcpt_tos]
            # session.ssl tells of STARTTLS only; implicit TLS shows on the transport.
            tls = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
            meta += ["login " + login, "tls %d" % (1 if tls else 0)]
            meta += ["port %d" % server.transport.get_extra_info("sockname")[1]]
            with open(os.path.join(out, "%d.meta" % n), "w") as f:
                f.write("\n".join(meta) + "\n")
            tmp = os.path.join(out, "%d.tmp" % n)
            with open(tmp, "wb") as f:
                f.write(envelope.original_content)
            os.rename(tmp, os.path.join(out, "%d.eml" % n))
        if data_delay > 0:
            await asyncio.sleep(data_delay)
        return "250 2.0.0 Stored as %d" % n


def authenticate(server, session, envelope, mechanism, data):
    ok = (isinstance(data, LoginPassword) and data.login == user.encode()
          and data.password == password.encode())
    return AuthResult(success=ok, handled=False, auth_data=data)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
common = dict(hostname=address, authenticator=authenticate, auth_require_tls=False,
              auth_required=True)
plain = Controller(Store(), port=port, tls_context=context, require_starttls=False, **common)
implicit = Controller(Store(), port=tls_port, ssl_context=context, **common)
submission = Controller(Store(), port=submission_port, tls_context=context, require_starttls=False, **common)
plain.start()
implicit.start()
submission.start()
print("ready", flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
stop.wait()
plain.stop()
implicit.stop()
submission.stop()
