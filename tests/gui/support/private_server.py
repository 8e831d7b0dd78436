# SPDX-License-Identifier: MIT
"""What the tests' web servers share: a quiet handler that answers with a body, and serving on
127.0.0.1:8080 inside the private network of in_private_network.sh, which waits for the ready
file before it starts the program."""
import http.server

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


class QuietHandler(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind="text/html; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(handler, ready_path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 8080), handler)
    open(ready_path, "w").close()
    server.serve_forever()
