#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A store that prints receipts, on 127.0.0.1:8080 inside a private network, beside a print
system of its own: cupsd with its configuration in <cups folder> (made by the test), listening
on <cups folder>/cups.sock only, with the queue "receipts" that keeps every job's document in
<cups folder>/spool (d<job>-001) and prints it nowhere.

Usage: print_store.py <ready file> <page>:<cups folder>. The page (purple):
  receipt   a click prints the page itself (a receipt of 80 mm by @page);
  frame     a click prints a receipt (58 mm by @page; the page asks for 80 mm) in a frame of
            its own, loaded from the store;
  written   the same receipt written into an empty frame by the page, then printed;
  alien     the same receipt in a frame of another origin (localhost), which prints itself
            (the page may not call a print() of another origin's);
  oversized the frame's receipt with 5 MiB more of markup (a comment), printed by the page;
  burst     a click calls print() ten times in a row;
  storm     prints 25 times on its own once it has loaded, then turns green;
  scan      a field; each scan (digits and Return) is logged, and the first one prints;
  guarded   a click guards the page against leaving, then the page prints;
  foreign   the receipt page, sent on to another origin than the store's (localhost).
Each scan is logged in <cups folder>/scans.log, and each run of the frame receipt's own
script in <cups folder>/receipt_runs.log.
"""
import os
import subprocess
import sys
import time
import urllib.parse

from test_server import QuietHandler, page, serve

ready_path = sys.argv[1]
kind, cups = sys.argv[2].split(":", 1)

RECEIPT_STYLE = "<style>@page { size: 80mm 200mm; margin: 0 } body { margin: 4mm }</style>"
RECEIPT_TEXT = "KASBELO RECEIPT 4711 TOTAL 1250 DA"
# A till's roll receipt: its own @page, a style sheet by a relative URL (which hides what is not
# printed) and a script of its own that tells each time it runs.
FRAME_RECEIPT = ('<!doctype html><html><head><meta charset="utf-8"><title>receipt</title>'
                 '<style>@page { size: 58mm 150mm; margin: 0 } body { margin: 3mm }</style>'
                 '<link rel="stylesheet" href="/receipt.css"></head>'
                 '<body onload="fetch(\'/receipt_ran\')"><p>%s</p><p class="draft">UNPAID DRAFT</p>'
                 '</body></html>' % RECEIPT_TEXT)
FRAME_PRINT = "frame.onload = () => frame.contentWindow.print();"
FRAME_KINDS = ("frame", "written", "alien", "oversized")


def printed_frame(src):
    """A click loads the receipt at `src` into a hidden frame, which prints once loaded."""
    return """
      addEventListener('click', () => {
        const frame = document.createElement('iframe');
        frame.src = '%s';
        frame.style.display = 'none';
        %s
        document.body.append(frame);
      }, {once: true});""" % (src, FRAME_PRINT)


SCRIPTS = {
    "receipt": "addEventListener('click', () => print(), {once: true});",
    "frame": printed_frame("/receipt"),
    "written": """
      addEventListener('click', () => {
        const frame = document.createElement('iframe');
        frame.style.display = 'none';
        document.body.append(frame);
        %s
        const receipt = frame.contentDocument;
        receipt.open();
        receipt.write(%s);
        receipt.close();
      }, {once: true});""" % (FRAME_PRINT, repr(FRAME_RECEIPT)),
    "oversized": printed_frame("/receipt?oversized"),
    "alien": """
      addEventListener('click', () => {
        const frame = document.createElement('iframe');
        frame.src = 'http://localhost:8080/receipt?prints';
        frame.style.display = 'none';
        document.body.append(frame);
      }, {once: true});""",
    "burst": "addEventListener('click', () => { for (let i = 0; i < 10; ++i) print(); });",
    "storm": """
      addEventListener('load', () => setTimeout(() => {
        for (let i = 0; i < 25; ++i) print();
        document.body.style.background = '#22aa44';
      }, 200));""",
    "scan": """
      const field = document.querySelector('input');
      field.focus();
      let printed = false;
      field.addEventListener('keydown', e => {
        if (e.key !== 'Enter') return;
        fetch('/scanned?code=' + encodeURIComponent(field.value));
        field.value = '';
        if (!printed) { printed = true; print(); }
      });""",
    "guarded": """
      addEventListener('click', () => {
        addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });
        document.body.style.background = '#22aa44';
        setTimeout(() => print(), 100);
      }, {once: true});""",
}


def start_print_system():
    conf, files = os.path.join(cups, "cupsd.conf"), os.path.join(cups, "cups-files.conf")
    for folder in ("spool", "cache", "state", "log", "tmp"):
        os.makedirs(os.path.join(cups, folder), exist_ok=True)
    with open(files, "w") as f:
        f.write("ServerRoot %s\nRequestRoot %s/spool\nCacheDir %s/cache\nStateDir %s/state\n"
                "AccessLog %s/log/access_log\nErrorLog %s/log/error_log\nPageLog %s/log/page_log\n"
                "TempDir %s/tmp\nFileDevice Yes\nSandboxing Relaxed\n" % ((cups,) * 8))
    with open(conf, "w") as f:
        f.write("Listen %s/cups.sock\nLogLevel warn\nPreserveJobFiles Yes\nPreserveJobHistory Yes\n"
                "MaxJobs 0\nBrowsing No\nWebInterface No\n"
                "<Location />\nOrder allow,deny\nAllow all\n</Location>\n" % cups)
    subprocess.Popen(["cupsd", "-f", "-c", conf, "-s", files],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = os.path.join(cups, "cups.sock")
    for _ in range(500):
        if os.path.exists(socket):
            break
        time.sleep(0.02)
    subprocess.run(["lpadmin", "-h", socket, "-p", "receipts", "-E", "-v", "file:/dev/null",
                    "-m", "raw"], check=True, stderr=subprocess.DEVNULL)
    subprocess.run(["lpadmin", "-h", socket, "-d", "receipts"], check=True)


class Store(QuietHandler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/" and kind == "foreign" and self.headers.get("Host", "").startswith("127."):
            self.send_response(302)
            self.send_header("Location", "http://localhost:8080/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path == "/":
            if kind == "scan":
                return self.answer(page(body='<input style="font-size:30px;margin:100px">',
                                        script=SCRIPTS[kind]))
            receipt = kind in ("receipt", "burst", "foreign")
            # A page around a frame's receipt asks for a paper of its own, which is not the
            # receipt's.
            head = RECEIPT_STYLE if receipt or kind in FRAME_KINDS else ""
            body = "<p>%s</p>" % (RECEIPT_TEXT if receipt else "SALE PAGE")
            script = SCRIPTS["receipt" if kind == "foreign" else kind]
            return self.answer(page(body=body, script=script, head=head))
        if path == "/receipt":
            extra = {"prints": "<script>addEventListener('load', () => print())</script>",
                     "oversized": "<!--%s-->" % ("x" * (5 << 20))}
            return self.answer(FRAME_RECEIPT.replace("</body>", extra.get(query, "") + "</body>"))
        if path == "/receipt.css":
            return self.answer(".draft { display: none }", "text/css")
        if path == "/receipt_ran":
            with open(os.path.join(cups, "receipt_runs.log"), "a") as log:
                log.write("ran\n")
            return self.answer("")
        if path == "/scanned":
            code = urllib.parse.parse_qs(query).get("code", [""])[0]
            with open(os.path.join(cups, "scans.log"), "a") as log:
                log.write(code + "\n")
            return self.answer("")
        self.send_error(404)


start_print_system()
serve(Store, ready_path)
