# SPDX-License-Identifier: MIT
"""What the tests' web servers share: the skeleton of a store page, a quiet handler that answers
with a body or with a download that stops half way, and serving, either on 127.0.0.1:8080 inside
the private network of in_private_network.sh (which waits for the ready file before it starts the
program) or over TLS (which prints "ready")."""
import http.server
import os
import socket
import ssl
import threading
import time

# The store's colour: a test knows the store page has come when it sees it.
STORE_PURPLE = "#8844aa"

# Script helpers for pages that try roads they must not have: `answered` lists what a try got
# (`settle` adds a try's answer), `loaded` waits for an element's load or error, 3 s at most.
TRY_HELPERS = """
  const answered = [];
  const settle = (name, p) => p.then(what => { if (what) answered.push(name + ": " + what); }, () => {});
  const loaded = (element, events) => new Promise(done => {
    for (const e of events) element.addEventListener(e, () => done(), {once: true});
    setTimeout(done, 3000);
  });
"""

# The whole page in the store's purple, with nothing on it.
FULL_PURPLE = "margin:0;height:100vh;background:" + STORE_PURPLE


def page(body="", script="", title="store", head="", body_style=FULL_PURPLE):
    """A UTF-8 HTML page: `head` goes into its head, `body` and then `script` (a script's text)
    into its body, which has `body_style`."""
    if script:
        body += "<script>%s</script>" % script
    return ('<!doctype html><html><head><meta charset="utf-8"><title>%s</title>%s</head>'
            '<body style="%s">%s</body></html>' % (title, head, body_style, body))


class QuietHandler(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind="text/html; charset=utf-8", headers=()):
        """A 200 answer with `body` (text or bytes) of type `kind` and extra `headers`."""
        if isinstance(body, str):
            body = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer_half_download(self, disposition, size, resume=None):
        """A download of `size` bytes (`disposition`: its Content-Disposition) that sends its first
        half, then waits for `resume()` to return and sends the rest or, with no `resume`, hangs
        up there."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", disposition)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.write(b"x" * (size // 2))
        self.wfile.flush()
        if resume is None:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        resume()
        self.wfile.write(b"x" * (size - size // 2))

    def log_message(self, *args):
        pass


def serve(handler, ready_path):
    """Serves on 127.0.0.1:8080 and creates `ready_path` once it listens."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 8080), handler)
    end_with_program(server)
    open(ready_path, "w").close()
    server.serve_forever()


def end_with_program(server):
    """Ends serving once the program, which in_private_network.sh's shell became, has ended: the
    server shares its process group, and a test waits for that group to empty before it ends."""
    program = os.getppid()

    def watch():
        while os.getppid() == program:
            time.sleep(0.05)
        server.shutdown()

    threading.Thread(target=watch, daemon=True).start()


def serve_tls(handler, address, cert, key):
    """Serves HTTPS on `address`:443 with the certificate `cert` and its `key`; prints "ready"
    once it listens."""
    server = http.server.ThreadingHTTPServer((address, 443), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()
