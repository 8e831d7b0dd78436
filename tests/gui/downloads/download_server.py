#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A hostile store for the download tests, on 127.0.0.1:8080 inside a private network.

Its page starts downloads (on a click, or one with no click): names that clash with the user's files and with each
other, names that climb out of the folder or hide the file, and one that breaks off half-way.
Usage: download_server.py <ready file> <mode: all | one>. Runs until killed.
"""
import sys
import urllib.parse

from private_server import QuietHandler, serve

ready_path, mode = sys.argv[1], sys.argv[2]

DOWNLOADS = {
    "all": [
        ("report.csv", "report a"),
        ("report.csv", "report b"),
        (".profile", "hidden"),
        ("../../evil.sh", "climbing"),
        ("broken.bin", None),
    ],
    "one": [("report.csv", "report a")],
}[mode]


def page():
    frames = "".join(
        '<iframe src="/file?n=%d"></iframe>' % i for i in range(len(DOWNLOADS)))
    if mode == "one":  # the one download a page may start on its own
        return ("<!doctype html><html><head><meta charset='utf-8'><title>store</title></head>"
                "<body style='margin:0;background:#8844aa'>%s</body></html>" % frames).encode()
    # Many at once come from the merchant's click (a page may start only one on its own). The last
    # download is the page's own top-level navigation, as `location = ...` does; it waits for the
    # frames' downloads to start, since leaving the page would stop their loads.
    script = ("addEventListener('click', () => { document.body.insertAdjacentHTML('beforeend', %r);"
              " setTimeout(() => { location = '/file?name=important.txt'; }, 1500); },"
              " {once: true});" % frames)
    return ("<!doctype html><html><head><meta charset='utf-8'><title>store</title></head>"
            "<body style='margin:0;height:100vh;background:#8844aa'><script>%s</script></body>"
            "</html>" % script).encode()


class Store(QuietHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/":
            return self.answer(page())
        if url.path != "/file":
            return self.send_error(404)
        if "name" in query:
            name, body = query["name"][0], "from the page"
        else:
            name, body = DOWNLOADS[int(query["n"][0])]
        quoted = urllib.parse.quote(name, safe="")
        disposition = "attachment; filename*=UTF-8''" + quoted
        if body is None:  # promises a megabyte, sends a little, hangs up
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", disposition)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        self.answer(body, "text/plain", [("Content-Disposition", disposition)])


serve(Store, ready_path)
