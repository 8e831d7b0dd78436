#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for the hosted store on <address>:443 over TLS, for the round-trip test.

Answers the reachability probe and the start URL with a page of one colour, and
logs each request line to a file. Runs until it is killed.
"""
import http.server
import ssl
import sys

cert, key, log_path, address = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

STORE_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>store</title></head>
<body style="margin:0;height:100vh;background:#8844aa"></body></html>"""


class Store(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/manifest.webmanifest"):
            body, kind = b'{"name":"Kasbelo"}', "application/manifest+json"
        elif self.path == "/?source=desktop":
            body, kind = STORE_PAGE, "text/html; charset=utf-8"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer((address, 443), Store)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
