#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Time to the store: exec until the store's first content is drawn, on a slow link.

In a private network and mount namespace (run as root) the store host is served by a local TLS
store (an app shell: page, style sheet, script that draws the content, a service worker and a
manifest, like a hosted store's) behind link.py, which adds the round trip to every chunk and to
every name lookup (the host is not in /etc/hosts: it is looked up on a name server one round
trip away). Under a private Xvfb, interleaved in rounds:
  kasbelo      the program (start page, reachability probe, then the store);
  chromium     Debian's chromium in app mode, --app= the store start URL directly;
  minibrowser  WebKitGTK's MiniBrowser on the store start URL.
Measured from outside with kasbelo_paint_probe:
  store   exec until the store's content (a block of #7b2d8e) is on screen, per round trip and
          with a cold profile (empty) and a warm one (a copy of a profile after one earlier
          visit: HTTP cache, service worker and its caches, the start page's opened flag);
  offline (Kasbelo) exec until the offline state's retry button is on screen, with the store
          black-holed (connections accepted, never answered), refused (nothing listens) and
          with no name resolution; and, warm and refused, exec until the saved copy is drawn
          after a click on the saved-copy button;
  timeline (Kasbelo, --timeline) when each process starts, the window is mapped, the logo and
          the store are drawn, the name is looked up, connections open and requests arrive.

Usage: python3 bench/store/run.py [--build build/bench] [--runs 5] [--rtt 0,50,150]
                                  [--parts store,offline,timeline] [--json out.json]
Needs: root (unshare, mount, ip), Xvfb, chromium, MiniBrowser, xdotool, openssl, python3.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import ssl
import stat
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench" / "startup"))
import run as startup  # noqa: E402  (process tree, Xvfb, probe, certificates)

HERE = Path(__file__).resolve().parent
STORE_HOST = startup.STORE_HOST
STORE_ADDRESS = "10.254.0.1"
BACKEND_PORT = 8443
START_URL = f"https://{STORE_HOST}/?source=desktop"
STORE_COLOUR = "7b2d8e"
# The start page's primary button (retry): a block of its ink colour.
RETRY_COLOUR = "123227"
RETRY_MIN_PIXELS = 1500
PROGRAMS = ("kasbelo", "chromium", "minibrowser")


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# The store


SHELL_PAGE = """<!doctype html>
<html lang="ar" dir="rtl"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>متجري</title>
<link rel="manifest" href="/manifest.webmanifest">
<link rel="stylesheet" href="/assets/app.css">
<script src="/assets/app.js" defer></script>
</head><body><div id="app"></div></body></html>
"""

STYLE = """body { margin: 0; font-family: sans-serif; background: #fff; color: #222 }
header { height: 56px; background: #eee; }
.content { height: 80vh; margin: 16px; border-radius: 12px; background: #7b2d8e; }
"""

# The shell draws the store only once its script has run, as a client-side app does; a block
# of filler stands for the rest of a bundle.
SCRIPT = """'use strict';
document.getElementById('app').innerHTML =
  '<header></header><section class="content"><h1>المتجر</h1></section>';
if ('serviceWorker' in navigator) {
  addEventListener('load', () => navigator.serviceWorker.register('/sw.js'));
}
""" + "/*" + "x" * 60000 + "*/\n"

SERVICE_WORKER = """'use strict';
const SHELL = ['/?source=desktop', '/assets/app.css', '/assets/app.js'];
self.addEventListener('install', (e) => {
  e.waitUntil(caches.open('shell-1').then((c) => c.addAll(SHELL)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  if (e.request.mode === 'navigate') {
    // Network first: the live store when it answers, the kept shell when it does not.
    e.respondWith(fetch(e.request).catch(() => caches.match('/?source=desktop')));
    return;
  }
  if (url.pathname.startsWith('/assets/')) {
    e.respondWith(caches.match(e.request).then((hit) => hit || fetch(e.request)));
  }
});
"""

MANIFEST = json.dumps({
    "name": "متجري", "short_name": "متجري", "start_url": "/?source=desktop",
    "display": "standalone", "background_color": "#ffffff", "theme_color": "#7b2d8e",
    "icons": [],
})

FILES = {
    "/": (SHELL_PAGE, "text/html; charset=utf-8", "no-cache"),
    "/assets/app.css": (STYLE, "text/css", "public, max-age=31536000, immutable"),
    "/assets/app.js": (SCRIPT, "text/javascript", "public, max-age=31536000, immutable"),
    "/sw.js": (SERVICE_WORKER, "text/javascript", "no-cache"),
    "/manifest.webmanifest": (MANIFEST, "application/manifest+json", "no-cache"),
}


class store_server:
    """The store behind the link, on loopback; notes when each request arrived."""

    def __init__(self, certs):
        self.requests = []
        self.lock = threading.Lock()
        owner = self

        class handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with owner.lock:
                    owner.requests.append((time.monotonic_ns(), self.path))
                path = self.path.split("?", 1)[0]
                body, kind, cache = FILES.get(path, ("not found", "text/plain", "no-store"))
                body = body.encode()
                self.send_response(200 if path in FILES else 404)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", cache)
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        class server(ThreadingHTTPServer):
            daemon_threads = True

        self.httpd = server(("127.0.0.1", BACKEND_PORT), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs / "store.pem", certs / "store.key")
        # The handshake runs in each connection's thread, not in the accepting one.
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True,
                                                do_handshake_on_connect=False)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def take(self):
        with self.lock:
            taken, self.requests = self.requests, []
        return taken


class link:
    """link.py in front of the store for one set-up; its notes are collected."""

    def __init__(self, rtt_ms, mode="delay", dns_mode="answer"):
        self.notes = []
        self.proc = subprocess.Popen(
            [sys.executable, str(HERE / "link.py"), "--listen", f"{STORE_ADDRESS}:443",
             "--to", f"127.0.0.1:{BACKEND_PORT}", "--rtt-ms", str(rtt_ms), "--mode", mode,
             "--dns", "127.0.0.1:53", "--name", f"{STORE_HOST}={STORE_ADDRESS}",
             "--dns-mode", dns_mode], stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("link.py did not start")
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            words = line.split()
            with self.lock:
                self.notes.append((int(words[1]), " ".join([words[0]] + words[2:])))

    def take(self):
        with self.lock:
            taken, self.notes = self.notes, []
        return taken

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)


# ---------------------------------------------------------------------------------------------
# The namespace


def enter_namespace(work):
    """Runs inside `unshare --net --mount`: loopback and a route (without one WebKit counts
    itself offline), the store's address, the name server in resolv.conf, our authority."""
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", "store0", "type", "veth", "peer", "name", "store1"],
                 ["ip", "addr", "add", f"{STORE_ADDRESS}/24", "dev", "store0"],
                 ["ip", "link", "set", "store0", "up"], ["ip", "link", "set", "store1", "up"],
                 ["ip", "route", "add", "default", "via", "10.254.0.2", "dev", "store0"],
                 ["mount", "--make-rprivate", "/"]):
        subprocess.run(argv, check=True)
    (work / "hosts").write_text("127.0.0.1 localhost\n")
    (work / "resolv.conf").write_text("nameserver 127.0.0.1\noptions timeout:2 attempts:2\n")
    (work / "ca-bundle.crt").write_text((work / "certs" / "ca.pem").read_text())
    for source, target in (("hosts", "/etc/hosts"), ("resolv.conf", "/etc/resolv.conf"),
                           ("ca-bundle.crt", "/etc/ssl/certs/ca-certificates.crt")):
        subprocess.run(["mount", "--bind", str(work / source), target], check=True)


def spki_hash(certs):
    """The store certificate's public-key hash, which chromium is told to accept (its own trust
    store does not read the system bundle)."""
    key = subprocess.run(["openssl", "x509", "-in", str(certs / "store.pem"), "-pubkey",
                          "-noout"], check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         check=True, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()


# ---------------------------------------------------------------------------------------------
# Runs


def command(program, args, root):
    if program.startswith("kasbelo"):
        return [str(args.executables.get(program, args.kasbelo))]
    if program == "chromium":
        x = (startup.SCREEN[0] - startup.WINDOW[0]) // 2
        y = (startup.SCREEN[1] - startup.WINDOW[1]) // 2
        return [startup.CHROMIUM, f"--app={START_URL}", f"--user-data-dir={root / 'chromium'}",
                f"--ignore-certificate-errors-spki-list={args.spki}", *startup.CHROMIUM_FLAGS,
                f"--window-size={startup.WINDOW[0]},{startup.WINDOW[1]}",
                f"--window-position={x},{y}"]
    if program == "minibrowser":
        return [startup.MINIBROWSER, START_URL]
    raise ValueError(program)


def special_files(folder, names):
    """Sockets and pipes a program left in its profile, which a copy cannot take."""
    return [n for n in names if not os.path.islink(os.path.join(folder, n)) and
            not stat.S_ISREG(os.lstat(os.path.join(folder, n)).st_mode) and
            not stat.S_ISDIR(os.lstat(os.path.join(folder, n)).st_mode)]


class session:
    """One program started in a profile folder (made empty, or a copy of `template`)."""

    def __init__(self, program, args, template=None):
        self.root = Path(tempfile.mkdtemp(prefix=f"{program}-", dir=args.work))
        if template:
            shutil.rmtree(self.root)
            shutil.copytree(template, self.root, symlinks=True, ignore=special_files)
            env = {name: value.replace(str(template), str(self.root)) for name, value in
                   json.loads((self.root / "env.json").read_text()).items()}
        else:
            env = startup.fresh_environment(args.display, self.root)
            (self.root / "env.json").write_text(json.dumps(env))
        self.program, self.args, self.env = program, args, env
        self.proc = None

    def start(self):
        self.output = open(self.root / "output.log", "wb")
        self.started = time.monotonic_ns()
        self.proc = subprocess.Popen(command(self.program, self.args, self.root), env=self.env,
                                     stdout=self.output, stderr=self.output,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        return self.started

    def stop(self, keep=False):
        if self.proc:
            startup.end_tree(self.proc)
            self.output.close()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


def probe(args, colour, min_pixels=800):
    proc = subprocess.Popen(
        [str(args.probe), "--timeout-ms", str(args.timeout * 1000), "--colour", colour,
         "--min-pixels", str(min_pixels)],
        env=dict(os.environ, DISPLAY=args.display), stdout=subprocess.PIPE, text=True)
    if proc.stdout.readline().strip() != "ready":
        raise RuntimeError("the paint probe did not start")
    return proc


def painted(proc):
    """(ns, words of the painted line) once the probe saw its colour, or (None, None)."""
    for line in proc.stdout:
        words = line.split()
        if words and words[0] == "painted":
            proc.wait()
            return int(words[1]), words
        if words and words[0] == "timeout":
            break
    proc.wait()
    return None, None


def to_store(program, args, template=None):
    """exec until the store's content is drawn."""
    s = session(program, args, template)
    watcher = probe(args, STORE_COLOUR)
    args.server.take()
    try:
        started = s.start()
        at, _ = painted(watcher)
        result = {"program": program}
        if at is None:
            result["error"] = "the store was not drawn in time"
        else:
            result["store_ms"] = (at - started) / 1e6
        result["requests"] = len(args.server.take())
        return result
    finally:
        if watcher.poll() is None:
            watcher.kill()
        s.stop()


def warm_template(program, args):
    """A profile after one visit at once: the store drawn, its service worker given time to
    install and fill its cache, the program ended."""
    current = link(0)
    try:
        s = session(program, args)
        watcher = probe(args, STORE_COLOUR)
        s.start()
        at, _ = painted(watcher)
        if at is None:
            raise RuntimeError(f"{program}: the store was not drawn on the first visit")
        time.sleep(args.warm_settle)
        s.stop(keep=True)
        return s.root
    finally:
        current.close()


def to_offline(args, template=None):
    """exec until the retry button is on screen (Kasbelo)."""
    s = session("kasbelo", args, template)
    watcher = probe(args, RETRY_COLOUR, RETRY_MIN_PIXELS)
    try:
        started = s.start()
        at, words = painted(watcher)
        if at is None:
            return {"error": "the offline state was not seen"}, s, started, None
        return {"offline_ms": (at - started) / 1e6}, s, started, words
    except BaseException:
        s.stop()
        raise
    finally:
        if watcher.poll() is None:
            watcher.kill()


def offline_once(args, template=None):
    result, s, _, _ = to_offline(args, template)
    s.stop()
    return result


def saved_copy_once(args, template):
    """Warm, store refused: exec until the saved copy is drawn after a click on its button."""
    result, s, started, words = to_offline(args, template)
    try:
        if words is None:
            return result
        x, _, width, _, _, bottom = (int(w) for w in words[2:8])
        watcher = probe(args, STORE_COLOUR)
        # The saved-copy button lies under the retry button, 10 px apart, about 46 px high.
        env = dict(os.environ, DISPLAY=args.display)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(bottom + 10 + 23),
                        "click", "1"], env=env, check=True)
        at, _ = painted(watcher)
        if at is None:
            result["error"] = "the saved copy was not drawn after the click"
        else:
            result["saved_ms"] = (at - started) / 1e6
        return result
    finally:
        s.stop()


# ---------------------------------------------------------------------------------------------
# The timeline


def watch_processes(leader, stop, seen):
    """Notes when each process of the tree first appears (polled every 2 ms)."""
    known = set()
    while not stop.is_set():
        for pid in startup.process_tree(leader):
            if pid not in known:
                known.add(pid)
                try:
                    name = Path(f"/proc/{pid}/comm").read_text().strip()
                except OSError:
                    name = "?"
                seen.append((time.monotonic_ns(), f"process {name}"))
        time.sleep(0.002)


def timeline_once(args, rtt, template=None):
    current = link(rtt)
    s = session("kasbelo", args, template)
    logo = probe(args, "06281e")
    store = probe(args, STORE_COLOUR)
    args.server.take()
    events, stop = [], threading.Event()
    try:
        started = s.start()
        watcher = threading.Thread(target=watch_processes, args=(s.proc.pid, stop, events))
        watcher.start()
        results = {}

        def wait(name, proc):
            results[name] = painted(proc)[0]

        waiters = [threading.Thread(target=wait, args=(n, p)) for n, p in
                   (("logo drawn", logo), ("store drawn", store))]
        for w in waiters:
            w.start()
        for w in waiters:
            w.join()
        stop.set()
        watcher.join()
        time.sleep(0.2)
        events += [(at, name) for name, at in results.items() if at]
        events += [(at, f"link {what}") for at, what in current.take()]
        events += [(at, f"store got {path}") for at, path in args.server.take()]
        return [((at - started) / 1e6, what) for at, what in sorted(events)]
    finally:
        for p in (logo, store):
            if p.poll() is None:
                p.kill()
        s.stop()
        current.close()


# ---------------------------------------------------------------------------------------------
# Figures


def spread(values):
    if not values:
        return None
    return {"min": min(values), "median": statistics.median(values), "max": max(values),
            "n": len(values)}


def fmt(s):
    if s is None:
        return "n/a"
    return f"{s['min']:.0f} / **{s['median']:.0f}** / {s['max']:.0f}"


def inside(args):
    work = args.work
    enter_namespace(work)
    args.spki = spki_hash(work / "certs")
    display = startup.xvfb()
    args.display = display.display
    args.server = store_server(work / "certs")
    out = {"store": [], "offline": [], "timeline": []}
    parts = args.parts.split(",")
    programs = [p for p in args.programs.split(",") if p]
    try:
        templates = {}
        if "store" in parts or "offline" in parts or "timeline" in parts:
            for program in programs if "store" in parts else ["kasbelo"]:
                templates[program] = warm_template(program, args)
                log(f"warm profile of {program} ready")
        if "store" in parts:
            for rtt in args.rtts:
                current = link(rtt)
                try:
                    for round_number in range(args.runs):
                        shift = round_number % len(programs)
                        for program in programs[shift:] + programs[:shift]:
                            for warmth in ("cold", "warm"):
                                r = to_store(program, args,
                                             templates[program] if warmth == "warm" else None)
                                r.update(rtt=rtt, warmth=warmth)
                                log(f"store: {json.dumps(r)}")
                                out["store"].append(r)
                finally:
                    current.close()
        if "offline" in parts:
            setups = {"black-holed": ("blackhole", "answer"), "refused": ("off", "answer"),
                      "no name resolution": ("delay", "fail")}
            for round_number in range(args.runs):
                for name, (mode, dns_mode) in setups.items():
                    current = link(0, mode, dns_mode)
                    try:
                        r = offline_once(args)
                    finally:
                        current.close()
                    r["setup"] = name
                    log(f"offline: {json.dumps(r)}")
                    out["offline"].append(r)
                current = link(0, "off")
                try:
                    r = saved_copy_once(args, templates["kasbelo"])
                finally:
                    current.close()
                r["setup"] = "saved copy (warm, refused)"
                log(f"offline: {json.dumps(r)}")
                out["offline"].append(r)
        if "timeline" in parts:
            for warmth in ("cold", "warm"):
                events = timeline_once(args, args.timeline_rtt,
                                       templates["kasbelo"] if warmth == "warm" else None)
                out["timeline"].append({"warmth": warmth, "rtt": args.timeline_rtt,
                                        "events": events})
        print(json.dumps(out))
    finally:
        display.close()


def report(out, rtts, programs):
    lines = []
    if out["store"]:
        lines += ["| round trip | profile | " + " | ".join(programs) +
                  " | Kasbelo / app mode |", "| --- | --- |" + " --- |" * (len(programs) + 1)]
        for rtt in rtts:
            for warmth in ("cold", "warm"):
                cells, medians = [], {}
                for program in programs:
                    mine = [r for r in out["store"] if r["program"] == program and
                            r["rtt"] == rtt and r["warmth"] == warmth]
                    s = spread([r["store_ms"] for r in mine if "store_ms" in r])
                    failed = sum(1 for r in mine if "error" in r)
                    cells.append(fmt(s) + (f" ({failed} failed)" if failed else ""))
                    if s:
                        medians[program] = s["median"]
                ratio = (f"{medians['kasbelo'] / medians['chromium']:.2f}"
                         if "kasbelo" in medians and "chromium" in medians else "n/a")
                lines.append(f"| {rtt:g} ms | {warmth} | " + " | ".join(cells) + f" | {ratio} |")
        lines.append("(exec until the store's content is drawn, ms: min / median / max)")
    if out["offline"]:
        lines += ["", "| Kasbelo, store unreachable | exec until | ms |", "| --- | --- | --- |"]
        for setup in dict.fromkeys(r["setup"] for r in out["offline"]):
            mine = [r for r in out["offline"] if r["setup"] == setup]
            key = "saved_ms" if any("saved_ms" in r for r in mine) else "offline_ms"
            what = "saved copy drawn" if key == "saved_ms" else "retry button shown"
            failed = sum(1 for r in mine if "error" in r)
            lines.append(f"| {setup} | {what} | {fmt(spread([r[key] for r in mine if key in r]))}"
                         + (f" ({failed} failed)" if failed else "") + " |")
    for t in out["timeline"]:
        lines += ["", f"Timeline, Kasbelo, {t['warmth']}, {t['rtt']:g} ms round trip:"]
        lines += [f"  {at:8.1f} ms  {what}" for at, what in t["events"]]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build" / "bench")
    parser.add_argument("--kasbelo", type=Path, help="default: <build>/shell/kasbelo")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rtt", default="0,50,150", help="round trips in ms, comma-separated")
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--parts", default="store,offline,timeline")
    parser.add_argument("--timeline-rtt", type=float, default=150.0)
    parser.add_argument("--warm-settle", type=float, default=4.0,
                        help="seconds the first visit lasts after the store is drawn")
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--json", type=Path)
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=PATH",
                        help="also run another build of the program as kasbelo-NAME in the same "
                             "rounds (to try a change side by side); repeatable")
    parser.add_argument("--inside", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.kasbelo = (args.kasbelo or args.build / "shell" / "kasbelo").resolve()
    args.probe = (args.build / "bench" / "startup" / "kasbelo_paint_probe").resolve()
    args.rtts = [float(r) for r in args.rtt.split(",") if r]
    args.executables = {"kasbelo-" + name: Path(path).resolve() for name, path in
                        (v.split("=", 1) for v in args.variant)}
    asked_programs = args.programs
    if args.executables:
        args.programs += "," + ",".join(args.executables)
    if args.inside:
        args.work = args.inside
        return inside(args)

    for needed in (args.kasbelo, args.probe):
        if not needed.exists():
            sys.exit(f"missing {needed}: build the targets kasbelo and kasbelo_paint_probe")
    work = Path(tempfile.mkdtemp(prefix="kasbelo-store-bench-"))
    try:
        (work / "certs").mkdir()
        startup.make_certificates(work / "certs")
        argv = ["unshare", "--net", "--mount", "--propagation", "private", "--",
                sys.executable, str(Path(__file__).resolve()), "--inside", str(work)]
        for name in ("build", "runs", "rtt", "parts", "timeline_rtt", "warm_settle", "timeout",
                     "kasbelo"):
            argv += ["--" + name.replace("_", "-"), str(getattr(args, name))]
        argv += ["--programs", asked_programs]
        for variant in args.variant:
            argv += ["--variant", variant]
        done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("the bench failed inside its namespace (it needs root)")
        out = json.loads(done.stdout)
        print(report(out, args.rtts, [p for p in args.programs.split(",") if p]))
        if args.json:
            args.json.write_text(json.dumps(out, indent=2))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
