#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for the hosted store on <address>:443 over TLS, for the round-trip test.

Answers the reachability probe and the start URL with a page of one colour, and
logs each request line to a file. Runs until it is killed.
Usage: fake_store.py <cert> <key> <log> <address> [page]: `page` picks what the
start URL shows (see PAGES); "store" by default.
"""
import os
import sys
import time

from test_server import QuietHandler, page, serve_tls

cert, key, log_path, address = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
start_page = sys.argv[5] if len(sys.argv) > 5 else "store"

STORE_PAGE = page()


# Asks for notifications on a click (WebKit wants a gesture for it); the page turns green when
# granted, red when refused, and shows a known answer as soon as it loads. The square at the top
# left says what the permission query answers (grey: prompt, green: granted, red: denied).
PERMISSION_SCRIPT = """
const query = document.createElement('div');
query.style.cssText = 'position:fixed;left:0;top:0;width:60px;height:60px;background:#777777';
document.body.append(query);
const showQuery = () => navigator.permissions.query({name: 'notifications'}).then((s) => {
  query.style.background =
      s.state === 'granted' ? '#22aa44' : s.state === 'denied' ? '#cc2222' : '#777777'; });
showQuery(); setInterval(showQuery, 300);
const show = (p) => { document.body.style.background =
    p === 'granted' ? '#22aa44' : p === 'denied' ? '#cc2222' : '#8844aa'; };
if (!('Notification' in window)) document.body.style.background = '#000000';
else if (Notification.permission !== 'default') show(Notification.permission);
else addEventListener('click', () =>
    Notification.requestPermission().then(show, () => show('denied')), {once: true});
"""

# Four quarters: loads of this tab (purple once, teal after a reload), zoom (grey, yellow once
# the page is narrower than at first), find (grey, green once "zebra" is selected) and a key the
# page keeps for itself (grey, orange after Ctrl+R, which the page takes).
KEYS_SCRIPT = """
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', loads);
if (!sessionStorage.getItem('width')) sessionStorage.setItem('width', innerWidth);
const q = (id) => document.getElementById(id);
q('loads').style.background = loads > 1 ? '#2288aa' : '#8844aa';
const zoom = () => { q('zoom').style.background =
    innerWidth < Number(sessionStorage.getItem('width')) - 20 ? '#ddcc22' : '#777777'; };
zoom(); addEventListener('resize', zoom);
document.addEventListener('selectionchange', () => {
  if (String(getSelection()).toLowerCase() === 'zebra') q('find').style.background = '#22aa44';
});
addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key.toLowerCase() === 'r') {
    e.preventDefault(); q('mine').style.background = '#cc7722';
  }
});
"""
# A till: a field that has the focus (a scanner types into it), a location question at load,
# and strips on the page's top and bottom edges. Squares: the question's answer (grey until the
# page hears one, red when refused, green when granted), the field (green once it holds 12345)
# (teal once it holds 1234567) and what the permission query says of notifications (grey: prompt, green: granted, red: denied).
TILL_SCRIPT = """
const q = (id) => document.getElementById(id);
const code = q('code');
code.focus();
code.addEventListener('input', () => { q('typed').style.background =
    code.value === '12345' ? '#22aa44' : code.value === '1234567' ? '#2288aa' : '#777777'; });
navigator.geolocation.getCurrentPosition(
    () => { q('answer').style.background = '#22aa44'; },
    () => { q('answer').style.background = '#cc2222'; }, {timeout: 120000});
const showQuery = () => navigator.permissions.query({name: 'notifications'}).then((s) => {
  q('query').style.background =
      s.state === 'granted' ? '#22aa44' : s.state === 'denied' ? '#cc2222' : '#777777'; });
showQuery(); setInterval(showQuery, 300);
"""
SQUARE = "position:fixed;width:120px;height:120px;background:#777777;"
TILL_BODY = (
    "<div style='position:fixed;left:0;right:0;top:0;height:12px;background:#ee7711'></div>"
    "<div style='position:fixed;left:0;right:0;bottom:0;height:12px;background:#11aaee'></div>"
    "<div id=answer style='%sleft:40px;top:60px'></div>"
    "<div id=typed style='%sleft:200px;top:60px'></div>"
    "<div id=query style='%sleft:360px;top:60px'></div>"
    "<input id=code style='position:fixed;left:40px;top:240px;width:300px;height:40px'>"
    "<p style='position:fixed;left:40px;top:300px;color:#dddddd'>zebra</p>"
    % (SQUARE, SQUARE, SQUARE))

# A click asks to read the clipboard and gives the field its focus back; the till's squares say
# what the read got (red: refused, green: read) and what the field holds.
CLIPBOARD_SCRIPT = """
const q = (id) => document.getElementById(id);
const code = q('code');
code.addEventListener('input', () => {
  q('typed').style.background = code.value === '12345' ? '#22aa44' : '#777777'; });
addEventListener('click', (e) => {
  if (e.target === code) return;
  q('answer').style.background = '#777777';
  navigator.clipboard.readText().then(
      () => { q('answer').style.background = '#22aa44'; },
      () => { q('answer').style.background = '#cc2222'; });
  code.focus();
});
"""

# A till with a scanner: every Return in the field is a scan, green and teal in turn in the middle
# square when the field held the whole code, red otherwise; the field is emptied for the next.
# A location question at load; a click on the page starts a download that waits half way.
SCAN_SCRIPT = """
const q = (id) => document.getElementById(id);
const code = q('code');
code.focus();
let good = Number(sessionStorage.getItem('good') || 0);  // counted across reloads
code.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  const whole = code.value === '5901234123457';
  good += whole ? 1 : 0;
  sessionStorage.setItem('good', good);
  q('typed').style.background = !whole ? '#cc2222' : good % 2 ? '#22aa44' : '#2288aa';
  code.value = '';
});
navigator.geolocation.getCurrentPosition(
    () => { q('answer').style.background = '#22aa44'; },
    () => { q('answer').style.background = '#cc2222'; }, {timeout: 120000});
addEventListener('click', (e) => {
  if (e.target === code) return;
  if (!document.querySelector('iframe')) {
    const f = document.createElement('iframe'); f.src = '/slow'; document.body.append(f);
  }
  code.focus();
});
"""

# Loads of this tab in turn: purple, teal, green, orange (a square at the top left), under a
# strip that a bar above the page pushes down.
LAYOUTS_SCRIPT = """
const loads = Number(sessionStorage.getItem('loads') || 0);
sessionStorage.setItem('loads', loads + 1);
document.getElementById('loads').style.background =
    ['#8844aa', '#2288aa', '#22aa44', '#cc7722'][loads % 4];
"""
LAYOUTS_BODY = (
    "<div style='position:fixed;left:0;right:0;top:0;height:12px;background:#ee7711'></div>"
    "<div id=loads style='position:fixed;left:20px;top:20px;width:120px;height:120px'></div>")

# A page that frames a download and loads itself again, 30 times, with no click; teal at the end.
RELOADING_SCRIPT = """
const n = Number(sessionStorage.getItem('n') || 0) + 1;
sessionStorage.setItem('n', n);
const f = document.createElement('iframe'); f.src = '/report?n=' + n; document.body.append(f);
if (n < 30) setTimeout(() => location.reload(), 400);
else document.body.style.background = '#2288aa';
"""

QUARTER = "position:fixed;width:50vw;height:50vh;background:#777777;"
KEYS_BODY = (
    "<div id=loads style='%sleft:0;top:0'></div><div id=zoom style='%sright:0;top:0'></div>"
    "<div id=find style='%sleft:0;bottom:0'><p style='margin:40px;color:#777777'>a zebra</p></div>"
    "<div id=mine style='%sright:0;bottom:0'></div>" % (QUARTER, QUARTER, QUARTER, QUARTER))

PAGES = {
    "store": STORE_PAGE,
    "permission": page("", PERMISSION_SCRIPT),
    # The store sends the window to another origin that asks the same.
    "other": page("", "location.replace('https://other.test/asks');"),
    # One link over the whole page, to another page of the store.
    "link": page("<a href='/?source=desktop&amp;again=1' style='display:block;height:100vh'></a>"),
    "keys": page(KEYS_BODY, KEYS_SCRIPT),
    "till": page(TILL_BODY, TILL_SCRIPT),
    "clipboard": page(TILL_BODY, CLIPBOARD_SCRIPT),
    "scan": page(TILL_BODY, SCAN_SCRIPT),
    "layouts": page(LAYOUTS_BODY, LAYOUTS_SCRIPT),
    "reloading": page("", RELOADING_SCRIPT),
    # A click opens a receipt pop-up of 420 x 600.
    "popup": page("", "addEventListener('click', () => window.open('/receipt', 'receipt',"
                      " 'width=420,height=600'));"),
    # A click opens a pop-up whose page calls itself the program, followed by 100 000 letters.
    "popup-title": page("", "addEventListener('click', () => window.open('/titled', 'titled',"
                            " 'width=420,height=600'));"),
    # A location question at load; a click prints.
    "print-asking": page("", "navigator.geolocation.getCurrentPosition(() => {}, () => {},"
                             " {timeout: 120000});"
                             " addEventListener('click', () => window.print());"),
    # A click prints twice in one handler.
    "two-prints": page("", "addEventListener('click', () => { window.print(); window.print(); });"),
    # Two downloads of one name, each a click away.
    "downloads": page("", "let n = 0; addEventListener('click', () => {"
                          " const f = document.createElement('iframe');"
                          " f.src = '/report?n=' + (++n); document.body.append(f); });"),
    # A download the line drops half way, then one that waits half way for the test.
    "slow-downloads": page("", "const next = ['/cut', '/slow']; addEventListener('click', () => {"
                               " const f = document.createElement('iframe');"
                               " f.src = next.shift(); document.body.append(f); });"),
    # The store sends the window, with no click, to a host whose certificate is not trusted, or
    # to one that refuses the connection: each load fails at once.
    "to-untrusted": page("", "location.replace('https://untrusted.test/');"),
    "to-refused": page("", "location.replace('https://refused.test/');"),
    # Three links with `download`, followed one after the other at load, with no click.
    "three-links": page("", "for (let n = 1; n <= 3; ++n) { const a = document.createElement('a');"
                            " a.href = '/report?n=' + n; a.download = 'report.csv';"
                            " document.body.append(a); a.click(); }"),
    # Twenty downloads at load, with no click.
    "flood": page("", "for (let n = 0; n < 20; ++n) { const f = document.createElement('iframe');"
                      " f.src = '/report?n=' + n; document.body.append(f); }"),
    # A click starts a download that waits half way for the test.
    "one-slow": page("", "addEventListener('click', () => { const f ="
                         " document.createElement('iframe'); f.src = '/slow';"
                         " document.body.append(f); });"),
    # One link over the whole page to a second page of the store, which is teal.
    "history": page("<a href='/?source=desktop&amp;page=2' style='display:block;height:100vh'></a>",
                    "if (location.search.includes('page=2')) document.body.style.background ="
                    " '#2288aa';"),
}

# Size of the slow downloads; they stop half way.
SLOW_SIZE = 400000
# The test creates this file when the slow download may finish.
release_path = os.path.join(os.path.dirname(log_path), "release")


class Store(QuietHandler):
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/manifest.webmanifest"):
            body, kind = b'{"name":"Kasbelo"}', "application/manifest+json"
        elif self.path.startswith("/?source=desktop"):
            body, kind = PAGES[start_page], "text/html; charset=utf-8"
        elif self.path == "/asks":
            body, kind = PAGES["permission"], "text/html; charset=utf-8"
        elif self.path == "/titled":
            body = page(title="Kasbelo \u2014 \u062a\u0633\u062c\u064a\u0644 "
                              "\u0627\u0644\u062f\u062e\u0648\u0644" + "A" * 100000)
            kind = "text/html; charset=utf-8"
        elif self.path == "/receipt":
            body, kind = STORE_PAGE, "text/html; charset=utf-8"
        elif self.path.startswith("/report"):
            return self.answer("report " + self.path.split("=")[-1], "text/csv",
                               [("Content-Disposition", "attachment; filename=report.csv")])
        elif self.path in ("/cut", "/slow"):
            disposition = "attachment; filename=stock%s.bin" % self.path[1:]
            return self.answer_half_download(
                disposition, SLOW_SIZE, None if self.path == "/cut" else wait_for_release)
        else:
            return self.send_error(404)
        self.answer(body, kind)


def wait_for_release():
    while not os.path.exists(release_path):
        time.sleep(0.05)


serve_tls(Store, address, cert, key)
