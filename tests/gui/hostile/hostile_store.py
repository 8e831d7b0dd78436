#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A hostile store for the link-routing tests, on 127.0.0.1:8080 inside a private network.

The program under test takes 127.0.0.1 for its store host, so this server's pages may open
pop-ups. On load, the page tries to reach the desktop's handlers with no click at all; its
buttons then try to get more than one thing out of one click.
Usage: hostile_store.py <ready file> <unused>. Runs until killed.
"""
import sys
import urllib.parse

from test_server import QuietHandler, page, serve

ready_path = sys.argv[1]

STYLE = """<style>
  html, body { margin: 0; height: 100%; font: 16px sans-serif; }
  a, button { position: absolute; left: 20px; width: 300px; height: 50px; display: block;
              background: #ffffff; color: #000; border: 0; text-align: left; }
  iframe { position: absolute; left: 400px; width: 10px; height: 10px; border: 0; }
</style>"""

# Buttons at fixed places (centre x 170; y 45, 115, 185, 255, 325, 395).
MAIN = page("""
<button style="top:20px" onclick="for (let i = 0; i < 50; i++) window.open('https://outside.example/burst/' + i); document.body.style.background = '#aa4488'">burst</button>
<button style="top:90px" onclick="for (let i = 0; i < 20; i++) window.open('/popup')">pop-ups</button>
<a style="top:160px" href="/redirect?to=https://wa.me/213555000111">redirected to WhatsApp</a>
<button style="top:230px" onclick="const w = window.open('about:blank'); w.location = 'https://evil.test/'">blank sent away</button>
<button style="top:300px" onclick="window.open('/redirect?to=https://evil.test/r')">pop-up redirected away</button>
<a style="top:370px" href="mailto:sentinel@kasbelo.dz">sentinel</a>
<script>
  // No click: frames made by script, a timer and pop-ups all reach for the handlers.
  for (let i = 0; i < 10; i++) {
    const f = document.createElement("iframe");
    f.style.top = (20 + i * 12) + "px";
    f.src = "tel:+2135550000" + i;
    document.body.appendChild(f);
  }
  window.open("https://outside.example/no-click");
  let n = 0;
  const timer = setInterval(() => {
    location = "mailto:timer" + n + "@outside.example";
    if (++n === 5) {
      clearInterval(timer);
      setTimeout(() => { document.body.style.background = "#8844aa"; }, 300);
    }
  }, 100);
</script>""", head=STYLE, body_style="background:#555555")

# A store pop-up whose links must leave just as the main window's do.
POPUP = page("""
<a style="top:20px" href="https://wa.me/213555000222">WhatsApp</a>
<a style="top:90px" href="mailto:popup@kasbelo.dz">mail</a>
""", title="store popup", head=STYLE, body_style="background:#22aa66")


class Store(QuietHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/":
            return self.answer(MAIN)
        if url.path == "/popup":
            return self.answer(POPUP)
        if url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.parse_qs(url.query)["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_error(404)


serve(Store, ready_path)
