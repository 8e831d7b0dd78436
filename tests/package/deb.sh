#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks of the Debian package: tests/package/deb.sh DEB [CHECK...] (default: every check).
set -uo pipefail
source "$(dirname "$0")/checks.sh"

# The package's files (not folders), unpacked into a temporary folder: sets `tree`.
unpack() {
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$file" "$tree" || fail "dpkg-deb cannot unpack $file"
}

# What is installed where, with which modes and owner; the control fields a merchant's apt and
# the archive tools read; dependencies computed from the program (shlibdeps).
check_contents() {
  local want got
  want=$(cat <<LIST
-rwxr-xr-x root/root ./usr/bin/kasbelo
-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop
-rw-r--r-- root/root ./usr/share/doc/kasbelo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kasbelo/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/$app_id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/$app_id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/$app_id.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$app_id.svg
-rw-r--r-- root/root ./usr/share/man/man1/kasbelo.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml
LIST
)
  want=$(LC_ALL=C sort <<<"$want")
  got=$(dpkg-deb -c "$file" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "package files differ from the layout:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
  local field value
  while IFS='|' read -r field value; do
    got=$(dpkg-deb -f "$file" "$field")
    [[ $got =~ $value ]] || fail "control field $field is '$got', expected to match '$value'"
  done <<FIELDS
Package|^kasbelo$
Version|^${version//./\\.}$
Architecture|^amd64$
Section|^misc$
Maintainer|^[^<>]+ <[^@ ]+@[^@ ]+>$
Homepage|^https://
Description|^point of sale and online store for Algerian merchants
Depends|(^|, )libwebkit2gtk-4\.1-0 \(>= [^)]+\)(,|$)
Depends|(^|, )libgtk-3-0 \(>= [^)]+\)(,|$)
Depends|(^|, )libc6 \(>= [^)]+\)(,|$)
FIELDS
  unpack
  file "$tree/usr/bin/kasbelo" | grep -q 'ELF 64-bit.*x86-64.*, stripped' ||
    fail "usr/bin/kasbelo is not a stripped x86-64 program: $(file "$tree/usr/bin/kasbelo")"
}

# Every icon is the size its folder says; the scalable one is well-formed and loads no file.
check_icons() {
  unpack
  python3 - "$tree/usr/share/icons/hicolor" "$app_id" <<'PY' || exit 1
import re, struct, sys, xml.etree.ElementTree as ET
from pathlib import Path
hicolor, app_id = Path(sys.argv[1]), sys.argv[2]
for size in (32, 128, 256):
    data = (hicolor / f"{size}x{size}/apps/{app_id}.png").read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and (width, height) == (size, size), \
        f"{size}x{size}/apps/{app_id}.png is {width}x{height}"
svg = (hicolor / f"scalable/apps/{app_id}.svg").read_text()
root = ET.fromstring(svg)
assert root.tag == "{http://www.w3.org/2000/svg}svg", "the scalable icon is not an SVG"
for element in root.iter():
    for name, value in element.attrib.items():
        assert not (name.endswith("href") and not value.startswith("#")), \
            f"the scalable icon refers to {value}"
PY
}

# desktop-file-validate finds nothing, and the entry says what a launcher shows.
check_desktop_entry() {
  unpack
  local entry="$tree/usr/share/applications/$app_id.desktop" out line
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  for line in "Type=Application" "Name=Kasbelo" "Exec=kasbelo" "Icon=$app_id" \
    "Categories=Office;Finance;" "Terminal=false" "StartupWMClass=Kasbelo"; do
    grep -qxF "$line" "$entry" || fail "$app_id.desktop lacks the line $line"
  done
  for key in 'Name\[ar\]' 'Comment' 'Comment\[ar\]'; do
    grep -qE "^$key=.+" "$entry" || fail "$app_id.desktop has no $key"
  done
}

# appstreamcli finds nothing (not even pedantic notes), and the metadata agrees with the
# package: its launchable is the desktop entry, its newest release is this version, and the
# texts a software centre shows exist in Arabic too.
check_metainfo() {
  unpack
  local metainfo="$tree/usr/share/metainfo/$app_id.metainfo.xml" out
  out=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
  [[ $out == *"Validation was successful"* && $out != *"I: "* && $out != *"P: "* ]] ||
    fail "appstreamcli validate: $out"
  python3 - "$metainfo" "$app_id" "$version" <<'PY' || exit 1
import sys, xml.etree.ElementTree as ET
path, app_id, version = sys.argv[1:]
c = ET.parse(path).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
assert c.findtext("id") == app_id, f"id {c.findtext('id')}"
assert c.findtext("launchable[@type='desktop-id']") == app_id + ".desktop", "launchable"
release = c.find("releases/release")
assert release.get("version") == version, f"newest release {release.get('version')}, not {version}"
assert release.get("date"), "the release has no date"
for path in ("name", "summary", "description/p", "screenshots/screenshot/caption"):
    langs = {e.get(lang) for e in c.findall(path)}
    assert {None, "ar"} <= langs, f"{path} in {langs}, not in English and Arabic"
image = c.findtext("screenshots/screenshot[@type='default']/image") or ""
assert image.startswith("https://") and image.endswith(".png"), f"screenshot {image!r}"
assert c.find("content_rating[@type='oars-1.1']") is not None, "no content rating"
PY
}

# lintian reports no error and no warning (its informational tags are printed).
check_lintian() {
  local out
  out=$(lintian --info --suppress-tags=running-with-root-privileges "$file" 2>&1 |
    grep -v '^running with root privileges')
  [ -z "$out" ] || echo "$out"
  ! grep -qE '^[EW]: ' <<<"$out" || fail "lintian reported errors or warnings"
}

# The package installs with apt, the installed program opens its start page in a window whose
# WM_CLASS is the desktop entry's StartupWMClass, and apt-get remove leaves none of its files
# behind while the merchant's profile stays.
check_install_run_remove() {
  [ "$(id -u)" -eq 0 ] || skip "not root: installing a package needs root (CI runs as root)"
  command -v apt-get >/dev/null || skip "no apt-get on this machine"
  if dpkg-query -W -f='${db:Status-Abbrev}' kasbelo 2>/dev/null | grep -q '^ii'; then
    skip "kasbelo is already installed here; the check installs and removes it itself"
  fi
  local home pid window wm_class startup_class files logo f
  home=$(mktemp -d)
  trap 'stop_x; [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null; rm -rf "$home";
        dpkg-query -W kasbelo >/dev/null 2>&1 && apt-get remove -y -qq kasbelo >/dev/null 2>&1' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "$(realpath "$file")" >/dev/null || fail "apt-get install failed"
  [ "$(dpkg-query -W -f='${Version}' kasbelo)" = "$version" ] || fail "kasbelo $version is not installed"
  files=$(dpkg-query -L kasbelo | while read -r f; do [ -d "$f" ] || echo "$f"; done)
  [ "$(command -v kasbelo)" = /usr/bin/kasbelo ] || fail "kasbelo is not on PATH as /usr/bin/kasbelo"

  start_x
  mkdir -m 0700 "$home/runtime"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    XDG_RUNTIME_DIR=$home/runtime kasbelo >"$home/kasbelo.log" 2>&1 &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "no window of kasbelo appeared"
  wm_class=$(xprop -id "$window" WM_CLASS)
  startup_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/$app_id.desktop)
  [[ $wm_class == *", \"$startup_class\"" || $wm_class == *"= \"$startup_class\","* ]] ||
    fail "the window's $wm_class does not carry StartupWMClass=$startup_class"
  # The start page is drawn once its logo tile (#06281e) covers a good part of its square.
  for _ in $(seq 100); do
    logo=$(import -window "$window" png:- 2>/dev/null |
      convert png:- -fuzz 3% -fill black -opaque '#06281e' -fill white +opaque black \
        -format '%[fx:round((1-mean)*w*h)]' info: 2>/dev/null)
    [ "${logo:-0}" -ge 2000 ] && break
    sleep 0.2
  done
  [ "${logo:-0}" -ge 2000 ] || { cat "$home/kasbelo.log"; fail "the start page's logo did not show"; }
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
  stop_x

  echo "the merchant's" >"$home/data/$app_id/planted"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kasbelo >/dev/null || fail "apt-get remove failed"
  ! dpkg-query -W -f='${db:Status-Abbrev}' kasbelo 2>/dev/null | grep -qv '^un' ||
    fail "dpkg still knows kasbelo: $(dpkg-query -W -f='${db:Status-Abbrev}' kasbelo)"
  for f in $files; do [ ! -e "$f" ] || fail "apt-get remove left $f"; done
  [ "$(cat "$home/data/$app_id/planted")" = "the merchant's" ] || fail "the profile was touched"
}

limits=(contents:30 icons:30 desktop_entry:30 metainfo:30 lintian:120 install_run_remove:240)
main "$@"
