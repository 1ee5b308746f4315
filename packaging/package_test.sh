#!/usr/bin/env bash
# The Debian package on this machine, end to end, in a scratch root (dpkg --root, the
# maintainer scripts run without chroot and see DPKG_ROOT):
#  1. scripts/package builds tolvan_<version>_<arch>.deb from the given build, lintian
#     finds no error;
#  2. it installs into the scratch root: the tree under /opt/Orvantis/Tolvan/, the units
#     (systemd-analyze verify) and the tray's autostart entry; the installer's default
#     rule set was built as root, and a fixture user (in a private mount namespace's
#     /etc/passwd, home on a scratch tmpfs) with a Firefox and a Thunderbird profile has
#     their bookmark and mail paths in it;
#  3. TolvanFilter and TolvanService from the installed tree protect that tmpfs: the
#     fixture user's unknown program writing to the bookmarks and to the mail folder is
#     asked about and blocked, a read by the same user of an unprotected file goes through;
#  4. dpkg --remove leaves the rules and the log, dpkg --purge removes them.
# Needs root, dpkg-deb and unshare; exits 77 (skipped) with the reason otherwise.
#
#   packaging/package_test.sh BUILD_DIR [DEB]   (DEB: test that package instead of building one)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (dpkg --root, a scratch tmpfs, fanotify)"
for tool in dpkg-deb dpkg unshare mount setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$build/bin/TolvanSetup" ] || skip "$build/bin/TolvanSetup is not built"

# Root-owned, not world-writable parents: the programs refuse anything else.
work=$(mktemp -d /run/tolvan-package-XXXXXX)
chmod 755 "$work"
root="$work/root"
homes="$work/homes"
run="$work/run"
mounted=
filter_pid=
service_pid=
watch_pid=
cleanup() {
  local status=$?
  set +e
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null
  fi
  if [ -n "$filter_pid" ] && kill -0 "$filter_pid" 2>/dev/null; then
    TOLVAN_RUNTIME_DIR="$run" "$root/opt/Orvantis/Tolvan/TolvanFilter" --unload --force >/dev/null 2>&1
    for _ in $(seq 30); do kill -0 "$filter_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$filter_pid" 2>/dev/null
  fi
  if [ $status -ne 0 ]; then
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "-- $log"; tail -n 30 "$log"; }; done
  fi
  [ -n "$mounted" ] && { umount "$homes" 2>/dev/null || umount -l "$homes"; }
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
step() { printf '\n== %s\n' "$*"; }

step "package"
if [ -n "${2:-}" ]; then
  deb=$2
  echo "testing $deb as given"
else
  "$top/scripts/package" --build "$build" --no-build --out "$work/out" >"$work/package.log" 2>&1 ||
    fail "scripts/package: $(tail -n 20 "$work/package.log")"
  deb=$(ls "$work"/out/tolvan_*_*.deb)
  grep -E '^E: ' "$work/package.log" && fail "lintian errors"
  echo "$(basename "$deb"); lintian: $(grep -c '^[WE]: ' "$work/package.log" || true) warnings, no errors"
fi

step "fixture user 'fixture' (uid 4242) on a scratch tmpfs: Firefox and Thunderbird profiles"
mkdir -p "$homes" "$run"
chmod 755 "$run"
mount -t tmpfs -o size=8m,mode=0755 tolvan-package "$homes"
mounted=1
home="$homes/fixture"
ff="$home/.mozilla/firefox"
tb="$home/.thunderbird"
mkdir -p "$ff/abcd.default-release/bookmarkbackups" "$tb/wxyz.default/Mail/Local Folders" \
  "$tb/wxyz.default/ImapMail/imap.example.org"
printf '[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n' >"$ff/profiles.ini"
printf '[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=wxyz.default\nDefault=1\n' >"$tb/profiles.ini"
echo "bookmarks" >"$ff/abcd.default-release/places.sqlite"
echo "backup" >"$ff/abcd.default-release/bookmarkbackups/bookmarks-2026-12-13.jsonlz4"
echo "mail" >"$tb/wxyz.default/Mail/Local Folders/Inbox"
echo "plain" >"$home/notes.txt"
chown -R 4242:4242 "$home"
chmod 700 "$home"
cp /etc/passwd "$work/passwd"
echo "fixture:x:4242:4242:Fixture:$home:/bin/bash" >>"$work/passwd"
# The machine's password hashes stay readable by root only.
install -m 600 /dev/null "$work/shadow"
[ -r /etc/shadow ] && cat /etc/shadow >>"$work/shadow"
echo 'fixture:$6$salt$hash:19000:0:99999:7:::' >>"$work/shadow"

step "dpkg --root install (maintainer scripts without chroot, the fixture user in the account database)"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/usr/lib/systemd"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The machine's own units (targets) for systemd-analyze below.
ln -s /usr/lib/systemd/system "$root/usr/lib/systemd/system"
dpkg_root() {
  unshare --mount --propagation private -- sh -c '
    mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/shadow && shift 2 && exec "$@"' \
    sh "$work/passwd" "$work/shadow" \
    dpkg --root="$root" --force-script-chrootless --force-depends "$@"
}
dpkg_root -i "$deb" >"$work/dpkg-install.log" 2>&1 || fail "dpkg -i: $(tail -n 30 "$work/dpkg-install.log")"
grep -E '\[[0-9]+/14\]|skipped|rule "' "$work/dpkg-install.log" | sed 's/^/  /'

step "the tree"
p="$root/opt/Orvantis/Tolvan"
for f in TolvanService TolvanFilter TolvanRegistry TolvanCtl TolvanReg TolvanTray TolvanSetup \
         libTolvanBstr.so Template/LeakGuard/browser/favorites/Brinmoor.so \
         Template/LeakGuard/mail/mailbox/Mossel.so Template/SystemGuard/self/tolvanguard/TolvanGuard.so; do
  [ -e "$p/$f" ] || fail "missing $p/$f"
done
for f in usr/share/man/man1/TolvanCtl.1.gz usr/share/man/man1/TolvanReg.1.gz \
         usr/share/man/man8/TolvanService.8.gz usr/share/man/man8/TolvanFilter.8.gz \
         usr/share/doc/tolvan/copyright etc/xdg/autostart/TolvanTray.desktop \
         etc/systemd/system/Orvantis_TolvanFilter.service etc/systemd/system/Orvantis_TolvanService.service \
         etc/systemd/system/Orvantis_TolvanRegistry.service etc/tmpfiles.d/Orvantis_TolvanService.conf \
         etc/systemd/system/multi-user.target.wants/Orvantis_TolvanService.service \
         var/lib/Orvantis/Tolvan/Setting.xml; do
  # The enablement links point at the units as the installed machine sees them.
  [ -e "$root/$f" ] || [ -L "$root/$f" ] || fail "missing $root/$f"
done
grep -q "^Exec=\"/opt/Orvantis/Tolvan/TolvanTray\"$" "$root/etc/xdg/autostart/TolvanTray.desktop" || fail "autostart entry"
grep -h '^ExecStart=' "$root"/etc/systemd/system/Orvantis_*.service | sed 's/^/  /'
grep -h '^ExecStart=' "$root"/etc/systemd/system/Orvantis_*.service | grep -v '=/opt/Orvantis/Tolvan/' &&
  fail "a unit runs something outside the installed tree"
echo "tree, man pages, units, autostart entry, Setting.xml: present"

step "systemd-analyze verify and security of the units"
if command -v systemd-analyze >/dev/null; then
  for unit in Orvantis_TolvanFilter Orvantis_TolvanService Orvantis_TolvanRegistry; do
    file="$root/etc/systemd/system/$unit.service"
    systemd-analyze verify --man=no --root="$root" "$file" >"$work/verify.log" 2>&1 || true
    grep -q "$unit.service" "$work/verify.log" && fail "verify $unit: $(cat "$work/verify.log")"
    exposure=$(systemd-analyze security --offline=true --root="$root" "$file" 2>/dev/null |
               sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    echo "  $unit: verify clean, exposure $exposure"
  done
else
  echo "  systemd-analyze is not installed: not checked"
fi

step "the default rule set holds the fixture user's bookmark and mail paths"
setting="$root/var/lib/Orvantis/Tolvan/Setting.xml"
for want in "$ff/abcd.default-release/places.sqlit*" "$ff/abcd.default-release/bookmarkbackups" \
            "$tb/wxyz.default/Mail" "$tb/wxyz.default/ImapMail"; do
  grep -qF "$want" "$setting" || fail "Setting.xml lacks $want: $(grep -n 'ProtectPathList_' "$setting" | head -20)"
  echo "  $want"
done

step "TolvanFilter and TolvanService from the installed tree protect the tmpfs"
export TOLVAN_DATA_DIR="$root/var/lib" TOLVAN_RUNTIME_DIR="$run" TOLVAN_FILTER_MOUNTS="$homes"
"$p/TolvanFilter" --mount "$homes" 2>"$work/filter.log" &
filter_pid=$!
for _ in $(seq 100); do [ -S "$run/TolvanCommunicationPort_0100" ] && break; sleep 0.1; done
[ -S "$run/TolvanCommunicationPort_0100" ] || fail "the filter did not listen"
"$p/TolvanService" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 150); do "$p/TolvanCtl" status >/dev/null 2>&1 && break; sleep 0.1; done
"$p/TolvanCtl" status || fail "the service does not protect"
"$p/TolvanCtl" watch --json >"$work/watch.json" 2>/dev/null &
watch_pid=$!
sleep 0.5

# The fixture user's unknown program writes. The rule either asks (the question is answered
# "block" by root, an administrator) or blocks by itself; either way the write fails and
# the file is unchanged.
blocked_write() {
  local target=$1 id writer how
  setpriv --reuid=4242 --regid=4242 --clear-groups sh -c 'echo leaked >>"$1"' sh "$target" 2>/dev/null &
  writer=$!
  id=
  how="blocked by the rule without asking"
  for _ in $(seq 300); do
    # The question waiting now, as an administrator sees it.
    id=$("$p/TolvanCtl" alerts --json 2>/dev/null | grep -o '"ID":"[0-9]*"' | head -n 1 | tr -dc 0-9 || true)
    [ -n "$id" ] && break
    kill -0 "$writer" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$id" ]; then
    "$p/TolvanCtl" answer "$id" ALERT_TEMPORARY_BLOCK_FILE >/dev/null || fail "answer $id"
    how="asked (alert $id), answered block"
  elif kill -0 "$writer" 2>/dev/null; then
    kill "$writer" 2>/dev/null || true
    fail "the write to $target neither asked nor ended; waiting now: $("$p/TolvanCtl" alerts 2>&1)"
  fi
  if wait "$writer"; then fail "the write to $target went through"; fi
  grep -q leaked "$target" && fail "$target was changed"
  echo "  blocked: $target ($how)"
}
blocked_write "$ff/abcd.default-release/bookmarkbackups/bookmarks-2026-12-13.jsonlz4"
blocked_write "$tb/wxyz.default/Mail/Local Folders/Inbox"
setpriv --reuid=4242 --regid=4242 --clear-groups sh -c 'echo fine >>"$1"' sh "$home/notes.txt" ||
  fail "an unprotected file could not be written"
echo "  allowed: $home/notes.txt (no rule covers it)"
grep -q 'Block' "$root/var/lib/Orvantis/Tolvan/TolvanLog.log" && echo "  the event log has the blocks"
kill "$watch_pid"; wait "$watch_pid" 2>/dev/null || true; watch_pid=
kill -TERM "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=
for _ in $(seq 50); do kill -0 "$filter_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$filter_pid" 2>/dev/null && TOLVAN_RUNTIME_DIR="$run" "$p/TolvanFilter" --unload --force >/dev/null 2>&1
wait "$filter_pid" 2>/dev/null || true; filter_pid=
unset TOLVAN_DATA_DIR TOLVAN_RUNTIME_DIR TOLVAN_FILTER_MOUNTS

step "dpkg --remove keeps the rules and the log"
dpkg_root --remove tolvan >"$work/dpkg-remove.log" 2>&1 || fail "dpkg --remove: $(tail -n 20 "$work/dpkg-remove.log")"
[ -e "$p/TolvanService" ] && fail "the programs stayed"
for f in etc/systemd/system/Orvantis_TolvanService.service etc/systemd/system/Orvantis_TolvanFilter.service \
         etc/xdg/autostart/TolvanTray.desktop; do
  [ -e "$root/$f" ] && fail "$f stayed"
done
[ -e "$setting" ] || fail "remove deleted Setting.xml"
[ -e "$root/var/lib/Orvantis/Tolvan/TolvanLog.log" ] || fail "remove deleted the log"
echo "  programs, units and autostart entry gone; Setting.xml and TolvanLog.log kept"

step "dpkg --purge removes them"
dpkg_root --purge tolvan >"$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge: $(tail -n 20 "$work/dpkg-purge.log")"
[ -e "$root/var/lib/Orvantis" ] && fail "purge left $(find "$root/var/lib/Orvantis")"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./usr/lib/systemd -prune -o \
       \( -type f -o -type l \) -print | grep -v '^./var/lib/dpkg' | grep -v '^./usr/lib/systemd' || true)
[ -z "$left" ] || fail "purge left files: $left"
echo "  nothing of the package is left"
echo
echo "PASSED"
