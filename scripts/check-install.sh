#!/usr/bin/env bash
# Checks the installed program as a Linux desktop sees it: builds the package (scripts/package.sh),
# installs into a DESTDIR and validates the desktop entry, the AppStream metadata, the manual pages
# and the project file type; runs lintian on the package; then installs the package on this machine,
# runs the installed program once, purges it and checks that nothing of it is left under /usr.
# Needs root (or sudo) for the last step; install-deps.sh --test installs the tools.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"

fail() { echo "check-install: $*" >&2; exit 1; }
step() { echo "== $*"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step "package"
bash scripts/package.sh build-package
deb="$(ls build-package/gatherly_*.deb)"

step "install into a DESTDIR"
dest="$work/dest"
DESTDIR="$dest" cmake --install build-package >/dev/null
share="$dest/usr/share"
for f in usr/bin/gatherly usr/share/applications/kr.gatherly.Gatherly.desktop \
  usr/share/metainfo/kr.gatherly.Gatherly.metainfo.xml usr/share/mime/packages/kr.gatherly.Gatherly.xml \
  usr/share/icons/hicolor/scalable/apps/kr.gatherly.Gatherly.svg \
  usr/share/icons/hicolor/48x48/apps/kr.gatherly.Gatherly.png \
  usr/share/man/man1/gatherly.1.gz usr/share/man/ko/man1/gatherly.1.gz \
  usr/share/gatherly/Project/Example.gly usr/share/doc/gatherly/copyright; do
  [[ -e "$dest/$f" ]] || fail "not installed: /$f"
done

step "desktop-file-validate"
desktop-file-validate "$share/applications/kr.gatherly.Gatherly.desktop"

step "appstreamcli validate"
appstreamcli validate --no-net "$share/metainfo/kr.gatherly.Gatherly.metainfo.xml"

step "manual pages (groff -ww)"
for page in "$share/man/man1/gatherly.1.gz" "$share/man/ko/man1/gatherly.1.gz"; do
  # -k: the pages are UTF-8 (Korean); -Tutf8: a device that has Hangul glyphs.
  warnings="$(zcat "$page" | groff -k -Tutf8 -man -ww -z 2>&1)"
  [[ -z "$warnings" ]] || fail "$page: $warnings"
done

step "project file type"
XDG_DATA_DIRS="$share:/usr/share" update-mime-database "$share/mime"
touch "$work/예제.gly"
type="$(XDG_DATA_HOME="$work/nohome" XDG_DATA_DIRS="$share:/usr/share" XDG_CURRENT_DESKTOP="" \
  xdg-mime query filetype "$work/예제.gly")"
[[ "$type" == "application/x-gatherly-project" ]] || fail "xdg-mime says $type for a .gly file"

step "lintian"
lintian --fail-on error --info "$deb"

step "apt-get install"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
files="$(dpkg -L gatherly)"
version="$(/usr/bin/gatherly --version)"
[[ "$version" == "Gatherly $(sed -n 's/^project(Gatherly VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)" ]] ||
  fail "installed gatherly --version says: $version"
cp -r /usr/share/gatherly "$work/example"
/usr/bin/gatherly --run "$work/example/Project/Example.gly" --out "$work/result.xlsx" >"$work/run.log" ||
  { cat "$work/run.log"; fail "the installed program's batch run failed"; }
[[ -s "$work/result.xlsx" ]] || fail "the batch run saved no result"

step "apt-get purge"
$SUDO apt-get purge -y -qq gatherly >/dev/null
left=""
while IFS= read -r f; do
  [[ -f "$f" || -L "$f" ]] && left+="$f"$'\n'
done <<<"$files"
# The package installs under /usr alone; /usr/local holds what the tests installed for themselves.
left+="$(find /usr -path /usr/local -prune -o -iname '*gatherly*' -print 2>/dev/null || true)"
[[ -z "${left//$'\n'/}" ]] || fail "left under /usr after purge: $left"
echo "check-install: all checks passed"
