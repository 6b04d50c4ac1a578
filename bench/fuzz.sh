#!/usr/bin/env bash
# Fuzzes every reader of outside bytes: bench/fuzz.sh SECONDS [TARGET...]
# Configures and builds build-fuzz/ (clang, ASan, UBSan, libFuzzer), then runs
# each target for SECONDS of CPU time, one after the other, seeded from
# tests/data and tests/fuzz/seeds. Prints per target the runs, the rate and
# the crash files; exits non-zero when any target found one.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:-60}
shift || true
BUILD=${MIRELO_FUZZ_BUILD:-$ROOT/build-fuzz}

ALL=(fuzz_message_headers fuzz_message_whole fuzz_inifile fuzz_contactline fuzz_lang fuzz_pop3_reply fuzz_smtp_reply fuzz_search_query)
if [ $# -gt 0 ]; then TARGETS=("$@"); else TARGETS=("${ALL[@]}"); fi

bash scripts/setup.sh --fuzz || exit 2
mkdir -p "$BUILD"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELO_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" >"$BUILD/configure.log" 2>&1 \
  || { cat "$BUILD/configure.log"; exit 2; }
cmake --build "$BUILD" -j"${MIRELO_FUZZ_JOBS:-2}" --target "${TARGETS[@]}" || exit 2

# Seeds per target: the sample mail for the message readers, small hand-made
# files for the others (the shipped language files for the language reader).
seeds() {
  case "$1" in
    fuzz_message_headers|fuzz_message_whole) echo "$ROOT/tests/data" ;;
    fuzz_inifile) echo "$ROOT/tests/fuzz/seeds/inifile" ;;
    fuzz_contactline) echo "$ROOT/tests/fuzz/seeds/contactline" ;;
    fuzz_lang) echo "$ROOT/tests/fuzz/seeds/lang $ROOT/Lang" ;;
    fuzz_pop3_reply) echo "$ROOT/tests/fuzz/seeds/pop3_reply" ;;
    fuzz_smtp_reply) echo "$ROOT/tests/fuzz/seeds/smtp_reply" ;;
    fuzz_search_query) echo "$ROOT/tests/fuzz/seeds/search_query" ;;
  esac
}

# Waits while process PID runs; past LIMIT seconds of its CPU time (user + system)
# interrupts it. Prints the CPU seconds it had.
cpu_seconds_until() {
  local pid=$1 limit=$2 tck cpu=0 ticks
  tck=$(getconf CLK_TCK)
  while kill -0 "$pid" 2>/dev/null; do
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || break
    [ -n "$ticks" ] || break
    cpu=$((ticks / tck))
    if [ "$cpu" -ge "$limit" ]; then
      # libFuzzer prints its statistics on either; a job started with & may ignore SIGINT.
      kill -INT "$pid" 2>/dev/null
      kill -TERM "$pid" 2>/dev/null
      break
    fi
    sleep 1
  done
  echo "$cpu"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

summary=()
total_crashes=0
for t in "${TARGETS[@]}"; do
  corpus=$BUILD/corpus/$t
  crashes=$BUILD/crashes/$t
  mkdir -p "$corpus" "$crashes"
  log=$BUILD/$t.log
  # Stopped by its CPU time, not the clock: on a busy machine the clock says little.
  # shellcheck disable=SC2046
  "$BUILD/fuzz/$t" "$corpus" $(seeds "$t") -max_total_time="$((SECONDS_EACH * 50))" -timeout=10 \
    -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1 &
  pid=$!
  cpu=$(cpu_seconds_until "$pid" "$SECONDS_EACH")
  wait "$pid"
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  total_crashes=$((total_crashes + found))
  line=$(printf '%-22s CPU %5s s  runs %10s  %7s exec/s  crash files %d  (exit %d)' "$t" "$cpu" "${runs:-?}" "${rate:-?}" "$found" "$rc")
  echo "$line"
  find "$crashes" -type f | sed 's/^/    /'
  summary+=("$line")
done
echo
echo "fuzz summary: ${#TARGETS[@]} targets, ${SECONDS_EACH} CPU-s each, $total_crashes crash files (logs and crashes in $BUILD)"
[ "$total_crashes" -eq 0 ]
