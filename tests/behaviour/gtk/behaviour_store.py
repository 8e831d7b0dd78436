#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The store for one row of behaviours.json, on 127.0.0.1:8080 inside a private network.

Its page does the row's action: on the button (centre 170, 45) when the merchant clicks, or at
once from its own script. Each visit that came from the start page adds a line to the log file.
Usage: behaviour_store.py <ready file> <log file>|<action as JSON>. Runs until killed."""
import json
import sys
import urllib.parse

from test_server import QuietHandler, page, serve

ready_path = sys.argv[1]
log_path, action_text = sys.argv[2].split("|", 1)
action = json.loads(action_text)

STYLE = """<style>
  a, button { position: absolute; left: 20px; top: 20px; width: 300px; height: 50px;
              display: block; background: #ffffff; color: #000; border: 0; }
</style>"""


def act():
    """The action as script."""
    uri = json.dumps(action.get("uri", ""))
    if action["kind"] == "link":
        return "location.href = %s;" % uri
    if action["kind"] == "pop_up":
        return "for (let i = 0; i < %d; i++) window.open(%s);" % (action.get("count", 1), uri)
    if action["kind"] == "unreachable_link":
        return 'location.href = "http://127.0.0.1:8081/";'  # nothing listens there
    return ""


def store_page():
    if action.get("gesture", "click") != "click":
        return page(script=act(), head=STYLE)
    if action["kind"] == "link":
        target = '<a href="%s">action</a>' % action["uri"]
    elif action["kind"] == "unreachable_link":
        target = '<a href="http://127.0.0.1:8081/">action</a>'
    else:
        target = '<button onclick=\'%s\'>action</button>' % act()
    return page(target, head=STYLE)


class Store(QuietHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/":
            if "via=start" in url.query:
                with open(log_path, "a") as log:
                    log.write("start\n")
            return self.answer(store_page())
        if url.path == "/receipt":
            return self.answer(page(title="store popup", body_style="margin:0;height:100vh;background:#22aa66"))
        self.send_error(404)


serve(Store, ready_path)
