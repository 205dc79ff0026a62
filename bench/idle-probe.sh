#!/usr/bin/env bash
# Idle cost of the running program: how often its threads wake and how much CPU it takes while nothing
# happens, counted from /proc: a wake-up is a voluntary context switch of any of its threads (it blocked,
# then woke; preemptions by a busy machine do not count), CPU time the sum of its threads' run times.
#
#   bash bench/idle-probe.sh [program] [settle seconds] [measured seconds] [runs]
#
# program: the optimised build's (build/release/src/halvane, as scripts/run.sh builds it) by default.
# Three runs, each in a private world (its own Xvfb with a window manager, its own preferences, runtime and
# state folders; every bus and the sound server pointed at nothing, as on a desk without them):
#   x11         the X11 desk, the usage-snapshot disclosure answered before;
#   x11-box     the X11 desk on a first run: the disclosure box waits for an answer all along;
#   sim         the simulated desk (--sim), its status printer included.
# Each run settles first (default 30 s: start-up, the simulated desk's pointer tour), then is measured
# (default 60 s). Prints one line per run: wake-ups a second and the share of one core, then the threads
# that woke. runs: the names of the runs to make, separated by commas (default all three).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/release/src/halvane}
settle=${2:-30}
measure=${3:-60}
runs=",${4:-x11,x11-box,sim},"
[[ -x $program ]] || { echo "no program at $program (build it: bash scripts/run.sh --help)" >&2; exit 64; }
for tool in Xvfb jwm; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 69; }
done

work=$(mktemp -d -t halvane-idle.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Context switches of all threads, and user + system ticks, of one process.
switches() {
    local total=0 n
    for status in /proc/"$1"/task/*/status; do
        n=$(awk '/^voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }' "$status" 2>/dev/null || echo 0)
        total=$((total + n))
    done
    echo "$total"
}
# "tid switches cpu-ns name" per thread, sorted by thread id (for join).
perThread() {
    local cpu
    for task in /proc/"$1"/task/*; do
        cpu=$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)
        awk -v tid="${task##*/}" -v cpu="${cpu:-0}" -v name="$(tr ' ' _ <"$task/comm" 2>/dev/null)" \
            '/^voluntary_ctxt_switches:/ { s += $2 } END { print tid, s + 0, cpu, name }' "$task/status" 2>/dev/null || true
    done | sort -k1,1
}

# Nanoseconds on a CPU, of all threads (the first field of each thread's schedstat).
cputime() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}

# Starts a private Xvfb and a window manager on it; sets $display.
startDesk() {
    local fifo="$work/displayfd.$1"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
    pids+=($!)
    read -r number <"$fifo"
    display=":$number"
    HOME="$work" jwm -display "$display" >/dev/null 2>&1 &
    pids+=($!)
}

# Runs the program in a world of its own and measures it; $1 names the run, the rest are its arguments.
probe() {
    local name=$1 preferences=$2
    shift 2
    local root="$work/$name"
    mkdir -p "$root"/{run,config,xdg,state,home,tmp}
    chmod 700 "$root"/run
    [[ -n $preferences ]] && printf '%s\n' "$preferences" >"$root/config/preferences.json"
    env DISPLAY="${display:-}" XDG_RUNTIME_DIR="$root/run" HALVANE_CONFIG_HOME="$root/config" \
        XDG_CONFIG_HOME="$root/xdg" XDG_STATE_HOME="$root/state" HOME="$root/home" TMPDIR="$root/tmp" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/no-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" \
        PULSE_SERVER="unix:$root/no-sound" \
        "$program" "$@" >"$root/log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep "$settle"
    kill -0 "$pid" 2>/dev/null || { echo "$name: the program ended early; its log:" >&2; cat "$root/log" >&2; exit 1; }
    local s0 c0 s1 c1
    perThread "$pid" >"$root/threads.before"
    s0=$(switches "$pid")
    c0=$(cputime "$pid")
    sleep "$measure"
    s1=$(switches "$pid")
    c1=$(cputime "$pid")
    perThread "$pid" >"$root/threads.after"
    kill "$pid"
    awk -v name="$name" -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t="$measure" 'BEGIN {
        printf "%-8s %6.2f wake-ups/s  %6.3f %% of a core  (%d switches, %.1f ms of CPU in %d s)\n",
               name, s / t, 100 * c / 1e9 / t, s, c / 1e6, t }'
    # The threads that woke, busiest first.
    # join: tid switches0 cpu0 name switches1 cpu1 name
    join "$root/threads.before" "$root/threads.after" |
        awk -v t="$measure" '$5 - $2 > 0 || $6 - $3 > 0 {
            printf "           thread %-8s %-16s %6.2f/s  %7.1f ms of CPU\n", $1, $4, ($5 - $2) / t, ($6 - $3) / 1e6 }' |
        sort -k4 -rn
}

answered='{"telemetryDisclosureSeen": true}'
if [[ $runs == *,x11,* ]]; then
    startDesk a
    probe x11 "$answered"
fi
if [[ $runs == *,x11-box,* ]]; then
    startDesk b
    probe x11-box ""
fi
if [[ $runs == *,sim,* ]]; then
    display=""
    probe sim "" --sim --seconds 100000
fi
