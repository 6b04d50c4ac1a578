#!/usr/bin/env bash
# Pictures of the program's windows in both shipped languages, on a virtual display:
# the main window, an HTML message, the view window, the source window, the account
# dialog and the about window, from a small fixed profile made here.
#   bench/screens.sh [BUILD_DIR] [OUT_DIR]      (defaults: build, BUILD_DIR/screens)
# Needs a build and Xvfb (scripts/setup.sh --tests). Prints the PNG files it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath -m "${2:-$build/screens}")
bin=$build/bin
for tool in "$bin/mirelo" "$bin/mirelo-cli"; do
  [ -x "$tool" ] || { echo "screens.sh: $tool is missing: build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "screens.sh: Xvfb is missing: scripts/setup.sh --tests" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The profile: one account and a few messages of the test fixtures.
profile=$work/Profile
printf 'email=ann@example.org\nperson=Ann Example\nreplyemail=ann@example.org\norganization=Example Ltd\npop3server=pop.example.org\npop3user=ann\nsmtpserver=smtp.example.org\n' \
  | "$bin/mirelo-cli" --profile "$profile" account-add Demo >/dev/null
"$bin/mirelo-cli" --profile "$profile" store Demo Inbox \
  tests/data/plain-utf8-encoded-subject.eml tests/data/koi8r-multipart-alternative.eml \
  tests/data/html-only-windows1251.eml tests/data/attachments-same-name.eml tests/data/nested-multipart.eml >/dev/null

# A display of its own; Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screens.sh: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(head -n1 "$work/display")

mkdir -p "$out"
rm -f "$out"/*.png
for lang in english ukrainian; do
  printf '[Options]\r\nLang=%s.lng\r\nNeed_Tray=0\r\n[Pos]\r\nLeft=0\r\nTop=0\r\nWidth=1100\r\nHeight=800\r\nMaxi=0\r\n' "$lang" \
    >"$profile/config"
  DISPLAY=$display QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" MIRELO_SCREENSHOTS="$out" MIRELO_SCREENSHOTS_PREFIX="$lang" \
    timeout 180 "$bin/mirelo" --profile "$profile" >"$work/$lang.out" 2>"$work/$lang.err" \
    || { echo "screens.sh: the $lang run failed:" >&2; cat "$work/$lang.err" >&2; exit 1; }
done
ls -1 "$out"/*.png
