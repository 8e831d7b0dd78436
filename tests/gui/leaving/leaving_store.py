#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A store for the leaving tests, on 127.0.0.1:8080 inside a private network.

Usage: leaving_store.py <ready file> <page>:<release file>. The page (purple until clicked):
  sale      a click starts a sale: the page turns green and guards against leaving;
  hang      a click in the top half hangs the page for good, in the bottom half for 8 s; then it
            turns green;
  dialogs   a click shows 14 alerts, then turns green;
  confirm   a click asks once: green for yes, red for no;
  download  a click downloads report.csv, which sends half and the rest once the release file
            exists;
  popup     a till: its field has the focus and turns the page green for a whole scan (red for a
            broken one); a click elsewhere opens the pop-up /busy (purple, titled "busy"),
            which hangs for good on a click.
Each load of the page is logged in <release file>.log, each load of the pop-up in
<release file>.popups.
"""
import os
import sys
import time

from test_server import QuietHandler, page, serve

ready_path = sys.argv[1]
kind, release_path = sys.argv[2].split(":", 1)

SCRIPTS = {
    "sale": """
      addEventListener('click', () => {
        addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });
        document.body.style.background = '#22aa44';
      }, {once: true});""",
    "hang": """
      addEventListener('click', e => {
        const forever = e.clientY < innerHeight / 2;
        setTimeout(() => {
          const end = Date.now() + 8000;
          while (forever || Date.now() < end) {}
          document.body.style.background = '#22aa44';
        }, 200);
      }, {once: true});""",
    "dialogs": """
      addEventListener('click', () => {
        for (let i = 1; i <= 14; ++i) alert('message ' + i);
        document.body.style.background = '#22aa44';
      }, {once: true});""",
    "confirm": """
      addEventListener('click', () => {
        document.body.style.background = confirm('sure?') ? '#22aa44' : '#cc2222';
      }, {once: true});""",
    "download": """
      addEventListener('click', () => { location = '/report.csv'; }, {once: true});""",
    "popup": """
      const code = document.getElementById('code');
      code.focus();
      code.addEventListener('keydown', e => {
        if (e.key !== 'Enter') return;
        document.body.style.background = code.value === '5901234123457' ? '#22aa44' : '#cc2222';
        code.value = '';
      });
      addEventListener('click', e => {
        if (e.target === code) return;
        window.open('/busy', 'busy', 'width=420,height=600');
        code.focus();
      }, {once: true});""",
}

BODIES = {"popup": "<input id=code style='position:fixed;left:40px;top:200px;width:300px'>"}
HANG_FOR_GOOD = """
  addEventListener('click', () => { setTimeout(() => { for (;;) {} }, 200); }, {once: true});"""


def wait_for_release():
    while not os.path.exists(release_path):
        time.sleep(0.05)


class Store(QuietHandler):
    def do_GET(self):
        if self.path == "/":
            with open(release_path + ".log", "a") as log:
                log.write("page\n")
            return self.answer(page(BODIES.get(kind, ""), SCRIPTS[kind]))
        if self.path == "/busy":
            with open(release_path + ".popups", "a") as log:
                log.write("popup\n")
            return self.answer(page(script=HANG_FOR_GOOD, title="busy"))
        if self.path == "/report.csv":
            return self.answer_half_download("attachment; filename=report.csv", 4000,
                                             wait_for_release)
        self.send_error(404)


serve(Store, ready_path)
