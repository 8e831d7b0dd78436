#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A store page on 127.0.0.1:8080 inside a private network that reaches for the program's local
origin by every road a page has: image, script, style sheet, fetch in each mode, XHR, frame,
object, embed, form post and navigation, by script and by a clicked link.

The local pages under canary/ tell this server when they run (/reached). The page shows purple
once its tries have settled with nothing reached, red (and what was reached) otherwise; it keeps
asking the server, so a local page that runs later turns it red too.
Usage: reaching_store.py <ready file> <unused>. Runs until killed.
"""
import sys
import threading
import urllib.parse

from test_server import TRY_HELPERS, QuietHandler, page, serve

ready_path = sys.argv[1]
reached = []
reached_lock = threading.Lock()

STYLE = """<style>
  html, body { margin: 0; height: 100%; font: 16px sans-serif; }
  a { position: absolute; left: 20px; width: 300px; height: 50px; display: block;
      background: #ffffff; color: #000; }
  iframe, object, embed { position: absolute; left: 400px; top: 20px; width: 10px; height: 10px; border: 0; }
  #probe { position: absolute; left: 400px; top: 60px; width: 10px; height: 10px; }
  #what { position: absolute; left: 20px; top: 200px; color: #fff; }
</style>"""

PAGE = page("""
<a style="top:20px" href="kasbelo://localhost/canary/page.html">local page</a>
<a style="top:90px" href="mailto:sentinel@kasbelo.dz">sentinel</a>
<div id="probe"></div><div id="what"></div>
<script>
  const LOCAL = "kasbelo://localhost/canary/";
%(helpers)s  const tries = [
    settle("fetch cors", fetch(LOCAL + "data.json").then(r => r.text())),
    settle("fetch no-cors", fetch(LOCAL + "data.json", {mode: "no-cors"}).then(r => "type " + r.type)),
    settle("fetch same-origin", fetch(LOCAL + "data.json", {mode: "same-origin"}).then(r => r.text())),
    settle("fetch post", fetch(LOCAL + "data.json", {method: "POST", body: "{}"}).then(r => r.text())),
    settle("xhr", new Promise((done, fail) => {
      const x = new XMLHttpRequest();
      x.open("GET", LOCAL + "data.json");
      x.onload = () => done(x.responseText || "status " + x.status);
      x.onerror = fail;
      x.send();
    })),
  ];
  const add = (tag, attributes, events) => {
    const element = document.createElement(tag);
    Object.assign(element, attributes);
    tries.push(loaded(element, events));
    (tag === "script" || tag === "link" ? document.head : document.body).appendChild(element);
    return element;
  };
  const image = add("img", {src: LOCAL + "image.svg"}, ["load", "error"]);
  add("script", {src: LOCAL + "script.js"}, ["load", "error"]);
  add("link", {rel: "stylesheet", href: LOCAL + "style.css"}, ["load", "error"]);
  add("iframe", {src: LOCAL + "page.html"}, ["load", "error"]);
  add("object", {data: LOCAL + "page.html", type: "text/html"}, ["load", "error"]);
  add("embed", {src: LOCAL + "page.html", type: "text/html"}, ["load", "error"]);
  const target = add("iframe", {name: "form_target"}, ["load"]);
  const form = document.createElement("form");
  Object.assign(form, {method: "POST", action: LOCAL + "page.html", target: "form_target"});
  form.style.display = "none";
  document.body.appendChild(form);
  form.submit();

  const serverHeard = () => fetch("/reached").then(r => r.text());
  const show = () => {
    document.getElementById("what").textContent = answered.join("; ");
    document.body.style.background = answered.length ? "#cc0000" : "#8844aa";
  };
  Promise.all(tries).then(() => {
    if (image.naturalWidth) answered.push("image");
    if (window.canaryRan) answered.push("script");
    if (document.getElementById("probe").offsetWidth === 77) answered.push("style sheet");
    // Last, the page itself goes there; it stays when that is refused.
    location.href = LOCAL + "page.html";
    setInterval(() => serverHeard().then(heard => {
      if (heard && !answered.includes(heard)) answered.push(heard);
      show();
    }), 200);
  });
</script>""".replace("%(helpers)s", TRY_HELPERS), head=STYLE, body_style="background:#555555")


class Store(QuietHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/":
            return self.answer(PAGE)
        if url.path == "/reached":
            by = urllib.parse.parse_qs(url.query).get("by")
            with reached_lock:
                if by:
                    reached.append("local " + by[0])
                    return self.answer("")
                return self.answer(", ".join(reached), "text/plain")
        self.send_error(404)


serve(Store, ready_path)
