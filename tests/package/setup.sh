#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks of the Windows installer under Wine: tests/package/setup.sh SETUP.EXE [CHECK...]
# (default: every check, in order). The checks follow one merchant's machine: a fresh Wine
# prefix (build/package-wine/) gets a silent install, runs the installed program, is
# upgraded in place and uninstalled silently. Wine uses its X11 driver on a private Xvfb, so
# the program's missing-runtime dialog is a real window that xdotool can press.
set -uo pipefail
here=$(dirname "$0")
source "$here/checks.sh"
build=$root/build/windows
place=$root/build/package-wine
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"

# Wine's own folders for the user stand in its home (Desktop is a link to $HOME): a home of
# the checks' own keeps the shortcuts out of the real one.
export WINEPREFIX=$place/prefix HOME=$place/home WINEARCH=win64 WINEDEBUG=-all
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
user_dir() { echo "$WINEPREFIX/drive_c/users/$(id -un)"; }
install_dir() { echo "$(user_dir)/AppData/Local/Programs/Kasbelo"; }
windows_install_dir() { echo "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Kasbelo"; }
start_menu() { echo "$(user_dir)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"; }

# A running wineserver for this check on its own X server; both end with the check.
start_wine() {
  [ -e "$WINEPREFIX/.ready" ] || fail "no prefix: the check silent_install makes it"
  start_x
  trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; stop_x' EXIT
}

# Presses Return in a window of the process `pid` (its default button) until that process
# has ended, 10 tries at most: a key sent while the window manager moves the focus is lost.
press_return_until_ended() {
  local window=$1 pid=$2
  for _ in $(seq 10); do
    xdotool windowactivate --sync "$window" key --clearmodifiers Return 2>/dev/null
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  done
}

# The value of one of the uninstall key's values ("" when absent).
key_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}

# The installer itself: a 64-bit program with Kasbelo's icon and version resources in both
# languages, and small, no bigger than the program it carries.
check_installer_file() {
  python3 "$here/pe_resources.py" "$file" "$root/shell/icons/icon.ico" "$version" || exit 1
  local size program
  size=$(stat -c %s "$file") program=$(stat -c %s "$build/packaging/Kasbelo.exe")
  echo "installer $size bytes, Kasbelo.exe $program bytes"
  [ "$size" -le "$program" ] || fail "the installer ($size bytes) is bigger than Kasbelo.exe ($program)"
}

# A silent install into a fresh prefix puts the program, the notices and the uninstaller in
# %LOCALAPPDATA%\Programs\Kasbelo, the shortcuts in the Start menu and on the desktop (with the
# program's AppUserModelID), and an "Apps & features" key with every value Windows reads.
check_silent_install() {
  rm -rf "$place"
  mkdir -p "$HOME"
  start_x
  trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; stop_x' EXIT
  wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
  wineserver -w
  touch "$WINEPREFIX/.ready"

  wine "$file" /S || fail "setup /S ended with status $?"
  local dir f
  dir=$(install_dir)
  cmp -s "$dir/Kasbelo.exe" "$build/packaging/Kasbelo.exe" || fail "Kasbelo.exe is not the build's"
  for f in LICENSE NOTICE; do
    cmp -s "$dir/WebView2-$f.txt" "$build/shell/WebView2-$f.txt" || fail "WebView2-$f.txt is missing or wrong"
  done
  [ -s "$dir/uninstall.exe" ] || fail "no uninstall.exe"
  for f in "$(start_menu)/Kasbelo.lnk" "$(user_dir)/Desktop/Kasbelo.lnk"; do
    [ -s "$f" ] || fail "no shortcut $f"
    grep -aq 'Kasbelo\\Kasbelo.exe' "$f" || fail "$f does not point at Kasbelo.exe"
    # The id Kasbelo.exe sets for its process: one taskbar button for shortcut and window.
    [ "$(python3 "$here/lnk_app_id.py" "$f")" = "$app_id" ] || fail "$f does not carry the id $app_id"
  done

  local install quoted value name size kib
  install=$(windows_install_dir) quoted="\"$(windows_install_dir)\\uninstall.exe\""
  while IFS='|' read -r name value; do
    [ "$(key_value "$name")" = "$value" ] || fail "$name is '$(key_value "$name")', not '$value'"
  done <<VALUES
DisplayName|Kasbelo
DisplayVersion|$version
Publisher|Kasbelo
DisplayIcon|$install\\Kasbelo.exe,0
InstallLocation|$install
UninstallString|$quoted
QuietUninstallString|$quoted /S
NoModify|0x1
NoRepair|0x1
VALUES
  size=$(key_value EstimatedSize)
  kib=$(($(du -s -k --apparent-size "$dir" | cut -f1)))
  [ -n "$size" ] && [ $((size)) -ge $((kib * 9 / 10)) ] && [ $((size)) -le $((kib * 11 / 10 + 4)) ] ||
    fail "EstimatedSize is '$size' KiB, the folder holds $kib KiB"
}

# The system's language picks the installer's and the uninstaller's: Arabic (laid out right to
# left: the welcome page's picture on the right) on an Arabic system, English on others.
check_speaks_the_system_language() {
  start_wine
  local lang program want title window left running
  while IFS='|' read -r lang program want; do
    LANG=$lang LC_ALL=$lang wine "$program" &
    running=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name 'Kasbelo' 2>/dev/null | head -1)
    [ -n "$window" ] || fail "no window of $program appeared"
    title=$(xdotool getwindowname "$window" | sed 's/ *$//')
    [ "$title" = "$want" ] || fail "$program under $lang is titled '$title', not '$want'"
    if [[ $program == *setup* ]]; then
      # The welcome picture is dark; the page's text side is white.
      eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
      left=$(import -window root -crop "1x1+$((X + 40))+$((Y + HEIGHT / 3))" -depth 8 txt:- |
        grep -oE '#[0-9A-F]{6}' | head -1)
      if [[ $lang == ar* ]]; then
        [ "$left" = "#FFFFFF" ] || fail "the Arabic welcome page is not right to left (left side $left)"
      else
        [ "$left" != "#FFFFFF" ] || fail "the English welcome page has no picture on its left"
      fi
    fi
    wineserver -k
    wait "$running" || true
  done <<CASES
ar_DZ.UTF-8|$file|تنصيب Kasbelo
fr_FR.UTF-8|$file|Kasbelo Setup
en_US.UTF-8|$(windows_install_dir)\uninstall.exe|Kasbelo Uninstall
ar_DZ.UTF-8|$(windows_install_dir)\uninstall.exe|إزالة Kasbelo
CASES
}

# Kasbelo.exe started from the install folder finds no WebView2 Runtime (Wine has none), shows
# its dialog, and once it is pressed ends with status 101.
check_installed_program_runs() {
  start_wine
  wine "$(windows_install_dir)\\Kasbelo.exe" &
  local program=$! dialog status
  dialog=$(timeout 30 xdotool search --sync --name '^كاسبيلو$' 2>/dev/null | head -1)
  [ -n "$dialog" ] || fail "no dialog titled كاسبيلو appeared"
  press_return_until_ended "$dialog" "$program"
  wait "$program"
  status=$?
  [ "$status" -eq 101 ] || fail "Kasbelo.exe ended with status $status, not 101"
}

# A silent install over a running Kasbelo finds it by its single-instance window and asks its
# windows to close; one that stays (here: at its missing-runtime dialog, which has no such
# window) makes the installer give up with status 4 before it touches anything. Once the
# program has ended, the same install goes through.
check_install_waits_for_running_program() {
  start_wine
  wine reg add "$key" /v DisplayVersion /d 1.0.0 /f >/dev/null 2>&1
  wine "$(windows_install_dir)\\Kasbelo.exe" &
  local program=$! dialog status
  dialog=$(timeout 30 xdotool search --sync --name '^كاسبيلو$' 2>/dev/null | head -1)
  [ -n "$dialog" ] || fail "no dialog titled كاسبيلو appeared"
  SECONDS=0
  wine "$file" /S
  status=$?
  [ "$status" -eq 4 ] || fail "setup /S over a running Kasbelo ended with status $status, not 4"
  [ "$SECONDS" -ge 10 ] || fail "setup /S gave up after ${SECONDS}s without waiting for Kasbelo to close"
  [ "$(key_value DisplayVersion)" = 1.0.0 ] || fail "setup /S went on while Kasbelo was running"
  press_return_until_ended "$dialog" "$program"
  wait "$program"
  wine "$file" /S || fail "setup /S after Kasbelo ended: status $?"
  [ "$(key_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is $(key_value DisplayVersion)"
}

# Installing over an older version replaces it in place: the program, the key's version and
# the shortcuts are this version's again, and still one key.
check_reinstall_upgrades() {
  start_wine
  local dir
  dir=$(install_dir)
  echo "an older Kasbelo.exe" >"$dir/Kasbelo.exe"
  rm -f "$(start_menu)/Kasbelo.lnk"
  wine reg add "$key" /v DisplayVersion /d 1.0.0 /f >/dev/null 2>&1
  wine "$file" /S || fail "setup /S over the installed one ended with status $?"
  cmp -s "$dir/Kasbelo.exe" "$build/packaging/Kasbelo.exe" || fail "Kasbelo.exe was not replaced"
  [ "$(key_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is $(key_value DisplayVersion)"
  [ -s "$(start_menu)/Kasbelo.lnk" ] || fail "the Start-menu shortcut was not made again"
  [ "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -cE '^ +DisplayName +REG_SZ +Kasbelo$')" -eq 1 ] ||
    fail "not exactly one uninstall entry shows Kasbelo"
}

# The key's QuietUninstallString removes the program, its folder, shortcuts and key, and
# leaves the merchant's profile (%LOCALAPPDATA%\dz.kasbelo.store) as it was.
check_silent_uninstall() {
  start_wine
  local profile command f
  profile="$(user_dir)/AppData/Local/$app_id"
  mkdir -p "$profile"
  echo "the merchant's saved store" >"$profile/planted.txt"
  command=$(key_value QuietUninstallString)
  [[ $command == \"*\"\ /S ]] || fail "QuietUninstallString is '$command'"
  eval "wine $command" || fail "the uninstaller ended with status $?"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  for _ in $(seq 120); do
    [ -e "$(install_dir)" ] || break
    sleep 0.25
  done
  [ ! -e "$(install_dir)" ] || fail "the install folder is still there: $(ls "$(install_dir)")"
  for f in "$(start_menu)/Kasbelo.lnk" "$(user_dir)/Desktop/Kasbelo.lnk"; do
    [ ! -e "$f" ] || fail "$f is still there"
  done
  ! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall key is still there"
  [ "$(cat "$profile/planted.txt" 2>/dev/null)" = "the merchant's saved store" ] ||
    fail "the profile was touched"
}

# Installed again, the uninstaller run by hand removes the profile too when the merchant ticks
# "Also remove my data" (confirm page: Next; components page: tick; Uninstall; Close).
check_uninstall_removes_data_when_asked() {
  start_wine
  wine "$file" /S || fail "setup /S ended with status $?"
  local profile window
  profile="$(user_dir)/AppData/Local/$app_id"
  mkdir -p "$profile/sub"
  echo "the merchant's saved store" >"$profile/sub/planted.txt"
  wine "$(windows_install_dir)\\uninstall.exe" &
  local uninstaller=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kasbelo Uninstall' 2>/dev/null | head -1)
  [ -n "$window" ] || fail "the uninstaller's window did not appear"
  # Next; on the components page the list has the keyboard: the tick goes to its second item.
  xdotool windowactivate --sync "$window" sleep 0.5 key Return sleep 1.5 key Down space \
    sleep 0.5 key Return
  for _ in $(seq 120); do
    [ -e "$(install_dir)" ] || [ -e "$profile" ] || break
    sleep 0.25
  done
  [ ! -e "$profile" ] || fail "the profile is still there after ticking 'Also remove my data'"
  [ ! -e "$(install_dir)" ] || fail "the install folder is still there"
  ! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall key is still there"
  xdotool key Return
  wait "$uninstaller"
}

# Starts the installer by hand and goes through Welcome (Next) and the components (Install);
# once the files are in, waits a little for a second window of the installer's, a message:
# sets `message` to its window, or to "" when none came.
install_by_hand() {
  local windows
  rm -f "$(user_dir)/Desktop/Kasbelo.lnk"
  wine "$file" &
  installer=$!
  windows=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kasbelo Setup' 2>/dev/null)
  [ -n "$windows" ] || fail "the installer's window did not appear"
  xdotool windowactivate --sync "$(head -1 <<<"$windows")" sleep 0.5 key Return sleep 1.5 key Return
  # The desktop shortcut is made just before the runtime is looked for.
  for _ in $(seq 120); do [ -e "$(user_dir)/Desktop/Kasbelo.lnk" ] && break; sleep 0.25; done
  [ -e "$(user_dir)/Desktop/Kasbelo.lnk" ] || fail "the install by hand did not finish"
  message=
  for _ in $(seq 16); do
    windows=$(xdotool search --onlyvisible --name '^Kasbelo Setup' 2>/dev/null)
    if [ "$(wc -l <<<"$windows")" -ge 2 ]; then message=$(tail -1 <<<"$windows"); break; fi
    sleep 0.25
  done
}

# Without the WebView2 Runtime (Wine has none) an install by hand says so once the files are in
# place, and its Yes opens Microsoft's download page in the browser (a recorder here).
check_missing_runtime_offers_download() {
  start_wine
  local opened=$place/opened.txt installer message
  rm -f "$opened"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$opened" >"$place/browser.sh"
  chmod +x "$place/browser.sh"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$place/browser.sh" /f >/dev/null 2>&1
  install_by_hand
  [ -n "$message" ] || fail "no message about the missing runtime appeared"
  # Yes is the message's default button.
  xdotool windowactivate --sync "$message" sleep 0.5 key Return
  for _ in $(seq 60); do [ -s "$opened" ] && break; sleep 0.25; done
  [ "$(cat "$opened" 2>/dev/null)" = "https://developer.microsoft.com/microsoft-edge/webview2/" ] ||
    fail "the browser was handed '$(cat "$opened" 2>/dev/null)', not the download page"
  wineserver -k
  wait "$installer" || true
}

# The runtime's client key counts wherever Microsoft documents it: the machine's 64-bit and
# 32-bit registry views and the user's hive; a version of 0.0.0.0 means it was removed.
check_finds_the_runtime() {
  start_wine
  local client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  local hive view pv want installer message
  while IFS='|' read -r hive view pv want; do
    wine reg add "$hive\\$client" /v pv /d "$pv" /f "/reg:$view" >/dev/null 2>&1 ||
      fail "cannot write the runtime's key under $hive ($view-bit view)"
    install_by_hand
    wineserver -k
    wait "$installer" || true
    wine reg delete "$hive\\$client" /f "/reg:$view" >/dev/null 2>&1
    if [ "$want" = found ]; then
      [ -z "$message" ] || fail "pv $pv under $hive ($view-bit view) was not taken for a runtime"
    else
      [ -n "$message" ] || fail "pv $pv under $hive ($view-bit view) was taken for a runtime"
    fi
  done <<CASES
HKLM\\SOFTWARE|64|131.0.2903.112|found
HKLM\\SOFTWARE|32|131.0.2903.112|found
HKCU\\Software|64|131.0.2903.112|found
HKLM\\SOFTWARE|32|0.0.0.0|missing
CASES
}

limits=(installer_file:30 silent_install:180 speaks_the_system_language:90 installed_program_runs:90
  install_waits_for_running_program:90 reinstall_upgrades:90 silent_uninstall:90
  uninstall_removes_data_when_asked:120 missing_runtime_offers_download:120
  finds_the_runtime:180)
main "$@"
