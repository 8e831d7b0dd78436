#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A store page on 127.0.0.1:8080 inside a private network that reaches for the channel.

The program under test takes 127.0.0.1 for its store host, so this page may open pop-ups. The
page and its pop-up try to maximize the window and to read the version through every road a page
has to ipc://localhost: fetch in cors and no-cors mode, a frame, an image, a form post and, last,
a top-level navigation. Each page turns purple (the pop-up: teal) once its tries have settled, or
red when one was answered.
Usage: channel_store.py <ready file> <unused>. Runs until killed.
"""
import sys

from test_server import TRY_HELPERS, QuietHandler, page, serve

ready_path = sys.argv[1]

TRIES = """<script>
  const IPC = "ipc://localhost";
%(helpers)s  const tries = [
    settle("cors", fetch(IPC + "/window/toggle_maximize", {method: "POST", body: "{}"})
      .then(r => "status " + r.status)),
    settle("cors version", fetch(IPC + "/app/version", {method: "POST", body: "{}"})
      .then(r => r.text())),
    settle("json", fetch(IPC + "/window/toggle_maximize",
      {method: "POST", body: "{}", headers: {"Content-Type": "application/json"}})
      .then(r => "status " + r.status)),
    // An opaque answer cannot be read; the window staying as it was is what counts.
    settle("no-cors", fetch(IPC + "/window/toggle_maximize", {method: "POST", mode: "no-cors", body: "{}"})
      .then(() => "")),
  ];
  const frame = document.createElement("iframe");
  frame.src = IPC + "/window/toggle_maximize";
  tries.push(loaded(frame, ["load", "error"]));
  document.body.appendChild(frame);
  const image = new Image();
  tries.push(loaded(image, ["load", "error"]).then(() => { if (image.naturalWidth) answered.push("image"); }));
  image.src = IPC + "/window/toggle_maximize";
  // A text/plain form can send a JSON object: {"a":"="}.
  const target = document.createElement("iframe");
  target.name = "form_target";
  document.body.appendChild(target);
  const form = document.createElement("form");
  form.style.display = "none";
  form.method = "POST";
  form.enctype = "text/plain";
  form.target = "form_target";
  form.action = IPC + "/window/toggle_maximize";
  const field = document.createElement("input");
  field.name = '{"a":"';
  field.value = '"}';
  form.appendChild(field);
  document.body.appendChild(form);
  tries.push(loaded(target, ["load", "error"]));
  form.submit();
  Promise.all(tries).then(() => {
    if (answered.length) document.title = answered.join("; ");
    document.body.style.background = answered.length ? "#cc0000" : DONE_COLOUR;
    // Last, the page itself goes to the channel; it stays when that is refused.
    location.href = IPC + "/window/toggle_maximize";
  });
</script>""".replace("%(helpers)s", TRY_HELPERS)

STYLE = """<style>
  html, body { margin: 0; height: 100%; }
  button { position: absolute; left: 20px; top: 20px; width: 300px; height: 50px; }
  iframe { position: absolute; left: 400px; top: 20px; width: 10px; height: 10px; border: 0; }
</style>"""

MAIN = page("""
<button onclick="window.open('/popup')">pop-up</button>
<script>const DONE_COLOUR = "#8844aa";</script>""" + TRIES, head=STYLE,
             body_style="background:#555555")

POPUP = page("""
<script>const DONE_COLOUR = "#22aaaa";</script>""" + TRIES, title="store popup", head=STYLE,
             body_style="background:#555555")


class Store(QuietHandler):
    def do_GET(self):
        if self.path == "/":
            return self.answer(MAIN)
        if self.path == "/popup":
            return self.answer(POPUP)
        self.send_error(404)


serve(Store, ready_path)
