#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A merchant's day at the till, scaled down, against the real program: does it grow?

The program runs against a local TLS store (the store round trip's private network and mount
namespace: the store host resolves to 10.254.0.1, a test authority is trusted) under a private
Xvfb with openbox, and does, spread over the run:
  --navigations N   navigations between store pages (the page follows the bench's commands);
  --popups N        pop-ups opened by a real click (window.open) that close themselves;
  --handoffs N      links handed to the desktop by a real click (WhatsApp, Telegram, maps, mail),
                    received by a recording handler registered as the default one;
  --crashes N       web processes killed (SIGKILL) and recovered. The crash budget lets three
                    crashes within a minute recover (two reloads, then the start page, which
                    goes back to the store); a fourth would stop, so crashes are at least
                    --crash-spacing seconds apart (21 s: never more than three in a minute).
At the start (store page shown, settled) and at the end (settled again) it reads the Pss sum of
the program's whole process tree, and the open file descriptors and threads of the shell
process; between rounds it samples them too, to show a trend.

Usage (as root, for the namespaces):
  python3 bench/soak/soak.py [--build build/dev] [--json out.json]
Needs: the target kasbelo built, Xvfb, openbox, xdotool, openssl, unshare, nsenter.
"""

import argparse
import json
import os
import queue
import random
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench" / "startup"))
sys.path.insert(0, str(REPO / "tests" / "gui" / "support"))
import run as startup  # noqa: E402  (process tree, Pss, Xvfb)
from test_server import QuietHandler  # noqa: E402

STORE_NAMESPACE = REPO / "tests" / "gui" / "store_round_trip" / "store_namespace.sh"
STORE_ADDRESS = "10.254.0.1"
STORE_HOST = "kasbelo.dz"
HANDOFF_TARGETS = [
    "https://wa.me/213555000{n}?text=receipt%20{n}",
    "https://t.me/kasbelo_{n}",
    "https://www.google.com/maps/place/Alger+{n}",
    "mailto:orders{n}@example.com?subject=order%20{n}",
]


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# The store: pages that take the bench's commands


STORE_PAGE = """<!doctype html><html lang="ar" dir="rtl"><head><meta charset="utf-8">
<title>store {n}</title><style>
body {{ margin: 0; height: 100vh; background: #8844aa; font-family: sans-serif; color: #fff }}
table {{ border-collapse: collapse; margin: 24px }} td {{ padding: 2px 8px; border: 1px solid #a6c }}
</style></head><body><h1>صفحة {n}</h1><table>{rows}</table>
<script>
const token = Math.random().toString(36).slice(2);
const say = (what) => fetch(what + (what.includes('?') ? '&' : '?') + 'token=' + token,
                            {{cache: 'no-store'}});
let clicked = null;
addEventListener('click', () => {{ const f = clicked; clicked = null; if (f) f(); }});
async function follow() {{
  for (;;) {{
    let c;
    try {{
      const r = await fetch('/cmd?token=' + token, {{cache: 'no-store'}});
      if (r.status === 410) return;  // a newer page follows the commands
      if (r.status !== 200) continue;
      c = await r.json();
    }} catch (e) {{ await new Promise((ok) => setTimeout(ok, 100)); continue; }}
    if (c.do === 'go') {{ location.href = c.to; return; }}
    if (c.do === 'popup') clicked = () => {{
      const w = window.open('/receipt?n=' + c.n, 'receipt' + c.n, 'width=420,height=600');
      const t = setInterval(() => {{
        if (!w || w.closed) {{ clearInterval(t); say('/popup-closed?n=' + c.n); }}
      }}, 25);
    }};
    if (c.do === 'handoff') clicked = () => {{ location.href = c.to; }};
    say('/armed?n=' + c.n);
  }}
}}
say('/loaded?n={n}').then(follow, follow);
</script></body></html>"""

RECEIPT_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>receipt</title></head>
<body style="margin:0;height:100vh;background:#fff"><pre>receipt {n}</pre><script>
fetch('/popup-loaded?n={n}', {{cache: 'no-store'}}).finally(() => setTimeout(() => close(), 50));
</script></body></html>"""


def store_page(n):
    rows = "".join(f"<tr><td>{i}</td><td>منتج {i}</td><td>{(i * 37) % 1000} دج</td></tr>"
                   for i in range(60))
    return STORE_PAGE.format(n=n, rows=rows)


class store:
    """The store on STORE_ADDRESS:443. Pages report what they did (events); the bench gives the
    newest page its next command."""

    def __init__(self, certs):
        self.events = queue.Queue()
        self.lock = threading.Condition()
        self.command = None
        self.newest = None  # the token of the page that follows the commands
        owner = self

        class handler(QuietHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                parts = urlsplit(self.path)
                query = {k: v[0] for k, v in parse_qs(parts.query).items()}
                path = parts.path
                if path == "/manifest.webmanifest":
                    return self.answer('{"name":"Kasbelo"}', "application/manifest+json")
                if path in ("/", "/page"):
                    return self.answer(store_page(int(query.get("n", 0))),
                                       headers=[("Cache-Control", "no-store")])
                if path == "/receipt":
                    return self.answer(RECEIPT_PAGE.format(n=int(query.get("n", 0))))
                if path == "/cmd":
                    return self.give_command(query.get("token"))
                if path in ("/loaded", "/armed", "/popup-closed", "/popup-loaded"):
                    if path == "/loaded":
                        with owner.lock:
                            owner.newest = query.get("token")
                            owner.lock.notify_all()
                    owner.events.put((path[1:], query.get("n"), time.monotonic()))
                    return self.answer("")
                self.send_error(404)

            def give_command(self, token):
                deadline = time.monotonic() + 10
                with owner.lock:
                    while True:
                        if token != owner.newest:
                            self.send_response(410)
                            self.send_header("Content-Length", "0")
                            self.end_headers()
                            return
                        if owner.command is not None:
                            command, owner.command = owner.command, None
                            break
                        left = deadline - time.monotonic()
                        if left <= 0:
                            self.send_response(204)
                            self.end_headers()
                            return
                        owner.lock.wait(left)
                try:
                    self.answer(json.dumps(command), "application/json")
                except OSError:
                    # The page dropped the request (WebKit sometimes ends a waiting fetch):
                    # the command waits for the next one.
                    with owner.lock:
                        if owner.command is None:
                            owner.command = command
                            owner.lock.notify_all()

        self.httpd = ThreadingHTTPServer((STORE_ADDRESS, 443), handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs / "store.crt", certs / "store.key")
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def give(self, command):
        with self.lock:
            self.command = command
            self.lock.notify_all()

    def order(self, command, kind, timeout=30.0):
        """Gives `command` until its page reports `kind` for it (a command taken by a request the
        page had already dropped is lost, so it is given again)."""
        deadline = time.monotonic() + timeout
        while True:
            self.give(command)
            try:
                seen = self.wait_for(kind, command["n"], timeout=3.0)
                with self.lock:
                    if self.command is command:
                        self.command = None
                return seen
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise

    def wait_for(self, kind, n=None, timeout=20.0):
        """The time of the next event of `kind` (for `n` when given); events before it are
        dropped. Raises TimeoutError."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {kind} {n if n is not None else ''} in {timeout} s")
            try:
                what, number, at = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if what == kind and (n is None or number == str(n)):
                return at, number

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()


# ---------------------------------------------------------------------------------------------
# The desktop around the program


def register_link_recorder(home):
    """The default handler of web and mail links is a script that appends each URL to
    <home>/recorded.txt (as the GUI tests' recorder does)."""
    recorder = home / "recorder.sh"
    recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{home}/recorded.txt'\n")
    recorder.chmod(0o755)
    schemes = ("http", "https", "mailto", "tel")
    apps = home / "data" / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "kasbelo-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\n"
        f"Exec={recorder} %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes)
        + "\nNoDisplay=true\n")
    (home / "config").mkdir(parents=True, exist_ok=True)
    (home / "config" / "mimeapps.list").write_text(
        "[Default Applications]\n"
        + "".join(f"x-scheme-handler/{s}=kasbelo-recorder.desktop\n" for s in schemes))


def recorded(home):
    try:
        return (home / "recorded.txt").read_text().splitlines()
    except OSError:
        return []


def click(display, x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"],
                   env=dict(os.environ, DISPLAY=display), check=True)


def click_until(shop, display, at, command, done, counts, tries=4):
    """Arms the page with `command`, clicks, and waits for `done`; a click that did nothing
    (the machine was too busy for the window to take it, say) is made again after re-arming."""
    for attempt in range(tries):
        shop.order(command, "armed")
        click(display, *at)
        try:
            return done()
        except TimeoutError:
            if attempt + 1 == tries:
                raise
            counts["clicks_repeated"] += 1
            log(f"{command['do']} {command['n']}: nothing after the click, again")


def web_processes(shell):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = startup.read_stat(int(entry))
        try:
            name = Path(f"/proc/{entry}/comm").read_text().strip()
        except OSError:
            continue
        if stat and stat[0] == shell and name == "WebKitWebProces" \
                and not startup.is_zombie(int(entry)):
            found.append(int(entry))
    return found


def private_kib(pid):
    """Memory the process wrote and holds alone (Private_Dirty, plus what of it went to swap):
    unlike Pss (and Private_Clean) it does not move when other programs map or stop mapping the
    same libraries."""
    total = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(("Private_Dirty:", "Swap:")):
                total += int(line.split()[1])
    except OSError:
        pass
    return total


def sample(shell, label, started):
    """Pss of the whole tree, and descriptors and threads of the shell process."""
    mib, count = startup.tree_pss_mib(shell)
    private = sum(private_kib(p) for p in startup.process_tree(shell)) / 1024
    fds = len(os.listdir(f"/proc/{shell}/fd"))
    threads = 0
    for line in Path(f"/proc/{shell}/status").read_text().splitlines():
        if line.startswith("Threads:"):
            threads = int(line.split()[1])
    by_name = {k: round(v, 1) for k, v in startup.pss_by_name(shell).items()}
    # What the descriptors are (sockets, pipes, files by kind), to tell what a change is.
    kinds = {}
    for fd in os.listdir(f"/proc/{shell}/fd"):
        try:
            target = os.readlink(f"/proc/{shell}/fd/{fd}")
        except OSError:
            continue
        kind = target.split(":")[0] if ":" in target and not target.startswith("/") else target
        kinds[kind] = kinds.get(kind, 0) + 1
    s = {"at": label, "seconds": round(time.monotonic() - started, 1), "pss_mib": round(mib, 1),
         "private_mib": round(private, 1),
         "processes": count, "fds": fds, "threads": threads, "pss_by_name": by_name,
         "fd_kinds": kinds}
    log(json.dumps(s))
    return s


def spread_evenly(total, parts):
    """`total` split into `parts` whole numbers differing by at most one."""
    return [total // parts + (1 if i < total % parts else 0) for i in range(parts)]


# ---------------------------------------------------------------------------------------------
# The day


def day(args, certs, work):
    display = startup.xvfb()
    env_display = display.display
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=env_display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = work / "home"
    env = startup.fresh_environment(env_display, home)
    env["GIO_USE_VFS"] = "local"
    register_link_recorder(home)
    # fresh_environment names the folders; the recorder lives in the data and config ones.
    env["XDG_DATA_HOME"] = str(home / "data")
    env["XDG_CONFIG_HOME"] = str(home / "config")
    shop = store(certs)
    output = open(work / "kasbelo.log", "wb")
    proc = subprocess.Popen([str(args.kasbelo)], env=env, stdout=output, stderr=output,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    shell = proc.pid
    started = time.monotonic()
    samples, counts = [], {"navigations": 0, "popups": 0, "handoffs": 0, "crashes": 0,
                           "start_page_recoveries": 0, "clicks_repeated": 0}
    centre = (startup.SCREEN[0] // 2, startup.SCREEN[1] // 2)
    try:
        shop.wait_for("loaded", timeout=60)
        time.sleep(args.settle)
        samples.append(sample(shell, "start", started))

        rounds = max(args.crashes, 1)
        navigations = spread_evenly(args.navigations, rounds)
        popups = spread_evenly(args.popups, rounds)
        handoffs = spread_evenly(args.handoffs, rounds)
        page = 0
        last_crash = None
        for r in range(rounds):
            for _ in range(navigations[r]):
                page += 1
                shop.order({"do": "go", "to": f"/page?n={page}", "n": page}, "loaded")
                counts["navigations"] += 1
            for _ in range(popups[r]):
                n = counts["popups"] + 1
                click_until(shop, env_display, centre, {"do": "popup", "n": n},
                            lambda: shop.wait_for("popup-loaded", n, timeout=5), counts)
                shop.wait_for("popup-closed", n)
                counts["popups"] += 1
            for _ in range(handoffs[r]):
                n = counts["handoffs"] + 1
                target = HANDOFF_TARGETS[n % len(HANDOFF_TARGETS)].format(n=n)
                before = len(recorded(home))
                def handed_over():
                    deadline = time.monotonic() + 5
                    while len(recorded(home)) == before:
                        if time.monotonic() > deadline:
                            raise TimeoutError(f"hand-off {n} ({target}) not received")
                        time.sleep(0.02)

                click_until(shop, env_display, centre, {"do": "handoff", "to": target, "n": n},
                            handed_over, counts)
                counts["handoffs"] += 1
            if r < args.crashes:
                if last_crash is not None:
                    time.sleep(max(0.0, last_crash + args.crash_spacing - time.monotonic()))
                alive = web_processes(shell)
                if len(alive) != 1:
                    raise RuntimeError(f"expected one web process, found {alive}")
                shop.drain()
                os.kill(alive[0], signal.SIGKILL)
                last_crash = time.monotonic()
                counts["crashes"] += 1
                # Recovered: a store page is loaded again (the last one, or the store's start
                # after the start page).
                _, shown = shop.wait_for("loaded", timeout=60)
                if shown == "0":
                    counts["start_page_recoveries"] += 1
                log_text = (work / "kasbelo.log").read_text(errors="replace")
                if "not reloading it again" in log_text:
                    raise RuntimeError("the crash budget stopped the recovery")
            samples.append(sample(shell, f"round {r + 1}", started))
        time.sleep(args.settle)
        samples.append(sample(shell, "end", started))
    finally:
        startup.end_tree(proc)
        output.close()
        shop.httpd.shutdown()
        wm.terminate()
        wm.wait()
        display.close()
    text = (work / "kasbelo.log").read_text(errors="replace")
    warnings = [line for line in text.splitlines()
                if "CRITICAL **" in line or "WARNING **" in line]
    return {"counts": counts, "samples": samples, "warnings": warnings[:20],
            "warning_count": len(warnings), "recorded": len(recorded(home))}


def report(result):
    first, last = result["samples"][0], result["samples"][-1]
    warm = result["samples"][1] if len(result["samples"]) > 2 else first
    growth = (last["pss_mib"] - first["pss_mib"]) / first["pss_mib"] * 100
    lines = [
        "done: " + ", ".join(f"{k} {v}" for k, v in result["counts"].items()),
        f"Pss of the tree: {first['pss_mib']:.1f} -> {last['pss_mib']:.1f} MiB "
        f"({growth:+.1f} %, goal <= +10 %); private dirty memory "
        f"{first['private_mib']:.1f} -> {last['private_mib']:.1f} MiB",
        f"shell descriptors: {first['fds']} -> {last['fds']}; threads: {first['threads']} -> "
        f"{last['threads']} (goal: no growth)",
        # What the first pop-up, hand-off and crash set up once is not growth over the day.
        f"from the end of the first round: Pss {warm['pss_mib']:.1f} -> {last['pss_mib']:.1f} MiB, "
        f"private dirty {warm['private_mib']:.1f} -> {last['private_mib']:.1f} MiB, descriptors "
        f"{warm['fds']} -> {last['fds']}, threads {warm['threads']} -> {last['threads']}",
        "per process at start / end (MiB): " + ", ".join(
            f"{n} {first['pss_by_name'].get(n, 0):.0f} / {last['pss_by_name'].get(n, 0):.0f}"
            for n in sorted(set(first["pss_by_name"]) | set(last["pss_by_name"]))),
        "trend (s: Pss MiB / private dirty MiB / fds / threads): " + "; ".join(
            f"{s['seconds']:.0f}: {s['pss_mib']:.0f} / {s['private_mib']:.0f} / {s['fds']} / "
            f"{s['threads']}"
            for s in result["samples"]),
        "descriptors that changed (start -> end): " + (", ".join(
            f"{k} {first['fd_kinds'].get(k, 0)} -> {last['fd_kinds'].get(k, 0)}"
            for k in sorted(set(first["fd_kinds"]) | set(last["fd_kinds"]))
            if first["fd_kinds"].get(k, 0) != last["fd_kinds"].get(k, 0)) or "none"),
        f"GLib/GTK/WebKit warnings printed: {result['warning_count']}",
    ]
    return "\n".join(lines)


def make_certificates(folder):
    def openssl(*argv):
        subprocess.run(["openssl", *argv], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
            "ca.crt", "-days", "2", "-subj", "/CN=Kasbelo soak authority", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "store.key", "-out", "store.csr",
            "-subj", f"/CN={STORE_HOST}")
    (folder / "server.ext").write_text(
        f"subjectAltName=DNS:{STORE_HOST}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "store.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "store.crt", "-days", "2", "-extfile", "server.ext")
    (folder / "hosts").write_text(f"127.0.0.1 localhost\n{STORE_ADDRESS} {STORE_HOST}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build" / "dev")
    parser.add_argument("--kasbelo", type=Path, help="default: <build>/shell/kasbelo")
    parser.add_argument("--navigations", type=int, default=500)
    parser.add_argument("--popups", type=int, default=100)
    parser.add_argument("--handoffs", type=int, default=50)
    parser.add_argument("--crashes", type=int, default=20)
    parser.add_argument("--crash-spacing", type=float, default=21.0)
    parser.add_argument("--settle", type=float, default=10.0,
                        help="seconds of quiet before the first and the last reading")
    parser.add_argument("--json", type=Path)
    parser.add_argument("--inside", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.kasbelo = (args.kasbelo or args.build / "shell" / "kasbelo").resolve()
    # Stopped from outside, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))

    if args.inside:
        work = args.inside
        result = day(args, work / "certs", work)
        (work / "result.json").write_text(json.dumps(result))
        return

    if os.geteuid() != 0:
        sys.exit("run as root: the store lives in private network and mount namespaces")
    if not args.kasbelo.exists():
        sys.exit(f"missing {args.kasbelo}: build the target kasbelo")
    work = Path(tempfile.mkdtemp(prefix="kasbelo-soak-"))
    namespace = None
    try:
        (work / "certs").mkdir()
        make_certificates(work / "certs")
        namespace = subprocess.Popen([str(STORE_NAMESPACE), str(work / "certs" / "hosts"),
                                      str(work / "certs" / "ca.crt")], stdout=subprocess.PIPE,
                                     text=True)
        if namespace.stdout.readline().strip() != "ready":
            sys.exit("the store's namespace did not start")
        argv = ["nsenter", "--target", str(namespace.pid), "--net", "--mount", "--",
                sys.executable, str(Path(__file__).resolve()), "--inside", str(work),
                "--kasbelo", str(args.kasbelo)]
        for name in ("navigations", "popups", "handoffs", "crashes", "crash_spacing", "settle"):
            argv += [f"--{name.replace('_', '-')}", str(getattr(args, name))]
        subprocess.run(argv, check=True)
        result = json.loads((work / "result.json").read_text())
        print(report(result))
        if args.json:
            args.json.write_text(json.dumps(result, indent=2))
    finally:
        if namespace:
            namespace.terminate()
            namespace.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
