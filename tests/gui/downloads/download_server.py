#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A hostile store for the download tests, on 127.0.0.1:8080 inside a private network.

Its page starts downloads (on a click, or one with no click): names that clash with the user's files and with each
other, names that climb out of the folder or hide the file, and one that breaks off half-way.
Usage: download_server.py <ready file> <mode: all | one>. Runs until killed.
"""
import sys
import urllib.parse

from test_server import QuietHandler, page, serve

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


def store_page():
    frames = "".join(
        '<iframe src="/file?n=%d"></iframe>' % i for i in range(len(DOWNLOADS)))
    if mode == "one":  # the one download a page may start on its own
        return page(frames)
    # Many at once come from the merchant's click (a page may start only one on its own). The last
    # download is the page's own top-level navigation, as `location = ...` does; it waits for the
    # frames' downloads to start, since leaving the page would stop their loads.
    return page(script="addEventListener('click', () => {"
                " document.body.insertAdjacentHTML('beforeend', %r);"
                " setTimeout(() => { location = '/file?name=important.txt'; }, 1500); },"
                " {once: true});" % frames)


class Store(QuietHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/":
            return self.answer(store_page())
        if url.path != "/file":
            return self.send_error(404)
        if "name" in query:
            name, body = query["name"][0], "from the page"
        else:
            name, body = DOWNLOADS[int(query["n"][0])]
        quoted = urllib.parse.quote(name, safe="")
        disposition = "attachment; filename*=UTF-8''" + quoted
        if body is None:  # promises two kilobytes, sends one, hangs up
            return self.answer_half_download(disposition, 2000)
        self.answer(body, "text/plain", [("Content-Disposition", disposition)])


serve(Store, ready_path)
