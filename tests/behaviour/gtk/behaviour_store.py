#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The store for one row of behaviours.json, on 127.0.0.1:8080 inside a private network.

Its page does the row's action: on the button (centre 170, 45) when the merchant clicks, or at
once from its own script. Each time the start page shows, its probe adds the line "start" to the
log file, and "channel start_page <what its call of the native channel got>", then "answers <the
JSON list of what its window calls got>" (the calls it asks /calls for: a window_call row's);
each visit of the store page adds "store", and its own call of the channel "channel store_page
<what it got>".
Usage: behaviour_store.py <ready file> <log file>|<action as JSON>. Runs until killed."""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from test_server import QuietHandler, page, serve

ready_path = sys.argv[1]
log_path, action_text = sys.argv[2].split("|", 1)
action = json.loads(action_text)

STYLE = """<style>
  a, button { position: absolute; left: 20px; top: 20px; width: 300px; height: 50px;
              display: block; background: #ffffff; color: #000; border: 0; }
</style>"""

REFUSED = "http://127.0.0.1:8081/"  # nothing listens there
UNTRUSTED = "https://127.0.0.1:8443/"  # a certificate of its own, which nobody trusts
SLOW_SECONDS = 1.5  # how long /slow takes to answer: window.stop() comes first
store_visits = 0


def failed_load_target():
    """Where the store page sends the window for a failed_load action."""
    return {"refused": REFUSED, "certificate": UNTRUSTED, "stopped": "/slow",
            "download": "/receipt.csv"}[action["failure"]]


def act():
    """The action as script."""
    uri = json.dumps(action.get("uri", ""))
    if action["kind"] == "link":
        return "location.href = %s;" % uri
    if action["kind"] == "pop_up":
        return "for (let i = 0; i < %d; i++) window.open(%s);" % (action.get("count", 1), uri)
    if action["kind"] == "failed_load":
        script = "location.href = %s;" % json.dumps(failed_load_target())
        if action["failure"] == "stopped":
            script += " setTimeout(() => window.stop(), 300);"
        return script
    if action["kind"] == "channel" and action["caller"] == "store_page":
        return ('fetch("ipc://localhost/app/version", {method: "POST", body: "{}"})'
                '.then(answer => answer.ok ? "answered" : "refused", () => "refused")'
                '.then(channel => fetch("/channel?" + channel));')
    if action["kind"] == "close" and action.get("pop_up_open"):
        return 'window.open("/receipt");'
    if action["kind"] == "notice_retry" and store_visits == 1:
        # The store cannot be reached on the first visit only: the retry finds it again.
        return "location.href = %s;" % json.dumps(REFUSED)
    return ""


def store_page():
    if action.get("guard"):
        # Asked about once the merchant has pressed something in the page, as browsers do.
        return page('<button>action</button>', head=STYLE, script=
                    'addEventListener("beforeunload", e => { e.preventDefault(); e.returnValue = ""; });')
    if action.get("gesture", "click") != "click":
        return page(script=act(), head=STYLE)
    if action["kind"] == "link":
        target = '<a href="%s">action</a>' % action["uri"]
    else:
        target = '<button onclick=\'%s\'>action</button>' % act()
    return page(target, head=STYLE)


class Store(QuietHandler):
    def do_GET(self):
        global store_visits
        url = urllib.parse.urlparse(self.path)
        if url.path == "/probe":  # the start page shows
            query = urllib.parse.parse_qs(url.query)
            channel = query.get("channel", ["?"])[0]
            answers = query.get("answers", ["?"])[0]
            with open(log_path, "a") as log:
                log.write("start\nchannel start_page %s\nanswers %s\n" % (channel, answers))
            return self.answer("")
        if url.path == "/calls":  # the window commands the start page calls, in order
            calls = ["window/" + command for command in action.get("calls", [])]
            return self.answer(json.dumps(calls), kind="application/json",
                               headers=[("Access-Control-Allow-Origin", "*")])
        if url.path == "/channel":  # what the store page's call of the channel got
            with open(log_path, "a") as log:
                log.write("channel store_page %s\n" % url.query)
            return self.answer("")
        if url.path == "/":
            store_visits += 1
            with open(log_path, "a") as log:
                log.write("store\n")
            return self.answer(store_page())
        if url.path == "/receipt":
            return self.answer(page(title="store popup", body_style="margin:0;height:100vh;background:#22aa66"))
        if url.path == "/slow":
            time.sleep(SLOW_SECONDS)
            return self.answer(page(title="late", body_style="margin:0;height:100vh;background:#22aa66"))
        if url.path == "/receipt.csv":
            return self.answer("sale,total\n1,100\n", kind="text/csv",
                               headers=[("Content-Disposition", 'attachment; filename="receipt.csv"')])
        self.send_error(404)


def serve_untrusted():
    """HTTPS on 127.0.0.1:8443 with a self-signed certificate made now."""
    folder = tempfile.mkdtemp()
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 8443), Store)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()


if action.get("failure") == "certificate":
    serve_untrusted()
serve(Store, ready_path)
