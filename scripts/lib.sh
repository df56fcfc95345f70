# Shared set-up for scripts/test and scripts/run; sourced, never run on its own.
# Installs what is missing, builds, and starts a private X display and sound server.

CAPVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CAPVANE_BUILD=${CAPVANE_BUILD:-$CAPVANE_ROOT/build}

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages of scripts/packages.txt (and of the lists named, in scripts/) that
# are missing; with none missing it touches neither apt's lists nor the network.
install_packages() {
    local wanted missing=() list lists=(packages.txt "$@")
    wanted=$(for list in "${lists[@]}"; do cat "$CAPVANE_ROOT/scripts/$list"; done |
        grep -v '^\s*#' | grep -v '^\s*$')
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# build [BUILD TYPE [CMAKE OPTION...]]: RelWithDebInfo with tests and benchmarks by default.
build() {
    local type=${1:-RelWithDebInfo}
    [ $# -eq 0 ] || shift
    log "building in $CAPVANE_BUILD"
    # Paths below the checkout are hashed relative to it, so every checkout shares the cache.
    export CCACHE_BASEDIR="$CAPVANE_ROOT"
    cmake -S "$CAPVANE_ROOT" -B "$CAPVANE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    # CAPVANE_TARGETS (an array) narrows the build to what a run needs.
    cmake --build "$CAPVANE_BUILD" -j2 ${CAPVANE_TARGETS:+--target "${CAPVANE_TARGETS[@]}"}
}

# The suites whose modules run threads of their own: the thread-sanitizer suite runs these
# (scripts/test --sanitize=thread). One "test program:suite name prefix" per line; a new
# threaded module adds its suites here.
CAPVANE_THREAD_SUITES=(
    network_tests:Router                 # the router's worker on libcurl's multi interface
    network_tests:StalledResolver        # a resolver that never answers, cancelled meanwhile
    engine_runtime_tests:Runner          # the recorder runner and its pipe readers
    engine_runtime_tests:SystemAudio     # system sound: the loopback stream and the FIFO writer
    engine_runtime_tests:ScreenFeed      # the screen feed's grab thread and its FIFO
    engine_runtime_tests:SoundSources    # the watch of the sound server's sources
    camera_tests:Camera                  # camera recorder, its preview and watermark
    camera_tests:LockedQueue             # the queue between the camera's threads
    capvane_tests:Facade                 # the engine host thread behind the facade
    capvane_tests:ThreadPipes            # the pipe reader thread
    capvane_tests:AutoResetEvent         # the events between the engine's threads
    capvane_tests:ScheduleThread         # the scheduler thread on a test clock
    capvane_tests:Schedule               # the scheduler thread starting the window's recordings
    capvane_tests:VideoList              # the recording list's media-information pool
    capvane_tests:Update                 # the download window's worker checking the package
    capvane_tests:BadPackages            # the same worker refusing packages
)

# sanitized_build address,undefined|thread: builds with the sanitizers (clang, -O1) into its own
# folder, build-asan or build-tsan, without the benchmarks. The address/undefined build also has
# the fuzz targets (fuzz/), and builds CAPVANE_TARGETS when set, else everything; the thread
# build only the programs of CAPVANE_THREAD_SUITES.
# Sets CAPVANE_BUILD and the sanitizers' run-time options for the tests.
sanitized_build() {
    local kind=$1 entry
    local options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        -DCAPVANE_SANITIZE="$kind" -DCAPVANE_BENCH=OFF)
    local suppressions="$CAPVANE_ROOT/scripts/sanitizers"
    # Each finding stops the program with its stack, so the test that met it fails.
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
    case "$kind" in
        thread)
            CAPVANE_BUILD=$CAPVANE_ROOT/build-tsan
            CAPVANE_TARGETS=()
            for entry in "${CAPVANE_THREAD_SUITES[@]}"; do
                CAPVANE_TARGETS+=("${entry%%:*}")
            done
            # The e2e suites run Probex and Capvane, built alongside.
            CAPVANE_TARGETS+=(Probex Capvane)
            # The system libraries (Qt, libdbus, glib, libpulse, FFmpeg, SDL2, Mesa, cpp-httplib's
            # server) are not built with the sanitizer: the atomics that order their own threads'
            # hand-offs are invisible to it, so what their threads allocate, free, lock and signal
            # among themselves would look raced. Their calls into the C library are not tracked
            # (ignore_noninstrumented_modules); every access our own code makes still is, whichever
            # library called it, so a race between our threads and the windows is reported.
            export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$suppressions/tsan.supp"
            ;;
        *)
            CAPVANE_BUILD=$CAPVANE_ROOT/build-asan
            options+=(-DCAPVANE_FUZZ=ON)
            export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
            export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
            ;;
    esac
    build RelWithDebInfo "${options[@]}"
}

# A ctest name pattern that selects the suites of CAPVANE_THREAD_SUITES.
thread_suites_pattern() {
    local entry names=()
    for entry in "${CAPVANE_THREAD_SUITES[@]}"; do
        names+=("${entry#*:}")
    done
    local IFS='|'
    echo "(^|[:/])(${names[*]})[A-Za-z0-9_]*\."
}

CAPVANE_PIDS=()
CAPVANE_TMP=""

stop_services() {
    local pid
    for pid in "${CAPVANE_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${CAPVANE_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    CAPVANE_PIDS=()
    # ctest stops the Wayland test session after its last test; a run cut short leaves it here.
    stop_wayland_session "$CAPVANE_BUILD/tests/wayland/session"
    if [ -n "$CAPVANE_TMP" ]; then
        rm -rf "$CAPVANE_TMP"
        CAPVANE_TMP=""
    fi
}

make_private_tmp() {
    [ -n "$CAPVANE_TMP" ] || CAPVANE_TMP=$(mktemp -d /tmp/capvane-env.XXXXXX)
}

# A private X display on a free number, 1920x1080 like a common desktop.
start_display() {
    make_private_tmp
    local fdfile="$CAPVANE_TMP/display" i
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" \
        >"$CAPVANE_TMP/xvfb.log" 2>&1 &
    CAPVANE_PIDS+=($!)
    for i in $(seq 100); do
        if [ -s "$fdfile" ]; then
            export DISPLAY=":$(tr -d '\n' <"$fdfile")"
            if xdpyinfo >/dev/null 2>&1; then
                log "private display $DISPLAY"
                return 0
            fi
        fi
        sleep 0.1
    done
    cat "$CAPVANE_TMP/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    return 1
}

# A private PulseAudio server in its own runtime folder: a null sink as the speakers and a
# microphone fed from a second null sink, so tests can play into either. It never touches the
# user's own sound server.
start_sound() {
    make_private_tmp
    local rt="$CAPVANE_TMP/runtime" i
    mkdir -p "$rt/pulse" "$CAPVANE_TMP/pulse-home"
    chmod 700 "$rt"
    HOME="$CAPVANE_TMP/pulse-home" XDG_RUNTIME_DIR="$rt" PULSE_RUNTIME_PATH="$rt/pulse" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes --log-target=file:"$CAPVANE_TMP/pulse.log" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$rt/pulse/native" \
        -L "module-null-sink sink_name=capvane_speaker sink_properties=device.description=Speaker" \
        -L "module-null-sink sink_name=capvane_mic_feed sink_properties=device.description=MicFeed" \
        -L "module-remap-source master=capvane_mic_feed.monitor source_name=capvane_mic source_properties=device.description=Microphone" \
        -L "module-always-sink" \
        >/dev/null 2>&1 &
    CAPVANE_PIDS+=($!)
    export XDG_RUNTIME_DIR="$rt"
    export PULSE_SERVER="unix:$rt/pulse/native"
    for i in $(seq 100); do
        if pactl info >/dev/null 2>&1; then
            pactl set-default-sink capvane_speaker
            pactl set-default-source capvane_mic
            # A null sink nobody plays to renders in two-second blocks, so a new recording stream
            # on it (or on its monitor) waits up to two seconds for its first sound. A sound card
            # on a desktop runs in short periods; a silent low-latency player on each null sink
            # makes them behave like one.
            local sink other id
            for sink in capvane_speaker capvane_mic_feed; do
                pacat --playback --device="$sink" --latency-msec=20 --format=s16le \
                    --rate=48000 --channels=2 --stream-name="keep-running $sink" </dev/zero &
                CAPVANE_PIDS+=($!)
            done
            # A stream the server placed follows the default sink when that changes (a test
            # changes it), which would leave the microphone's sink without its player. A stream
            # moved by hand keeps its sink: each player is moved away and back.
            for i in $(seq 50); do
                [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] && break
                sleep 0.1
            done
            pactl list sink-inputs | awk -F'"' '
                /^Sink Input #/ { split($0, w, "#"); id = w[2] }
                /media.name = "keep-running / { split($2, n, " "); print id, n[2] }' |
                while read -r id sink; do
                    other=capvane_speaker
                    [ "$sink" = capvane_speaker ] && other=capvane_mic_feed
                    pactl move-sink-input "$id" "$other"
                    pactl move-sink-input "$id" "$sink"
                done
            log "private sound server $PULSE_SERVER"
            return 0
        fi
        sleep 0.1
    done
    cat "$CAPVANE_TMP/pulse.log" >&2 2>/dev/null
    echo "PulseAudio did not start" >&2
    return 1
}

# The Wayland test session, for the tests labelled `wayland` (tests/wayland): a headless sway,
# PipeWire with WirePlumber and its pulse server, and the real xdg-desktop-portal front end over
# our stand-in ScreenCast and GlobalShortcuts backend (tests/wayland/standin), which answers the
# share dialog at once, grants the shortcuts asked for, and names a PipeWire node showing a test
# pattern of known colours (pattern-source there).
# wlroots' own portal backend cannot cast without a DRM device, which a test machine has not; the
# stand-in replaces only the user's click on "Share".
#
# Everything runs as an unprivileged user (sway refuses root) in its own runtime folder and on a
# private session bus, but the portal front end (see there). The tests, run as root, reach it
# through the variables of STATE/env.
CAPVANE_WAYLAND_USER=capvane-wayland
CAPVANE_PATTERN_SIZE=(1280 720)

# The start of a command line that runs a program of the session as its user, with the session's
# variables and nothing else (as root, or as the session's user: AS_ROOT=1).
session_command() {
    local who=(runuser -u "$CAPVANE_WAYLAND_USER" --)
    [ "${AS_ROOT:-0}" = 1 ] && who=()
    [ "$(id -u)" -eq 0 ] || who=(sudo "${who[@]}")
    CAPVANE_SESSION_COMMAND=("${who[@]}" env -i
        PATH=/usr/local/bin:/usr/bin:/bin HOME="$CAPVANE_WAYLAND_HOME" LANG=C.UTF-8
        XDG_RUNTIME_DIR="$CAPVANE_WAYLAND_RUNTIME"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$CAPVANE_WAYLAND_RUNTIME/bus"
        XDG_CURRENT_DESKTOP=capvane XDG_SESSION_TYPE=wayland)
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds.
wait_for() {
    local what=$1 tries=$(($2 * 10)) i
    shift 2
    for i in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "$what did not start; logs in $CAPVANE_WAYLAND_RUNTIME/logs" >&2
    tail -n 20 "$CAPVANE_WAYLAND_RUNTIME"/logs/* >&2 || true
    return 1
}

bus_has_name() {
    dbus-send --bus="unix:path=$CAPVANE_WAYLAND_RUNTIME/bus" --print-reply \
        --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        "string:$1" | grep -q 'boolean true'
}

# start_wayland_session STATE BACKEND PATTERN: starts the session, writes STATE/env and
# STATE/pids. BACKEND is the stand-in backend program, PATTERN the test pattern's.
start_wayland_session() {
    local state=$1 backend=$2 pattern=$3 log pid
    mkdir -p "$state"
    id -u "$CAPVANE_WAYLAND_USER" >/dev/null 2>&1 ||
        as_root useradd --system --user-group --create-home \
            --home-dir "/var/lib/$CAPVANE_WAYLAND_USER" --shell /usr/sbin/nologin \
            "$CAPVANE_WAYLAND_USER"
    CAPVANE_WAYLAND_HOME=/var/lib/$CAPVANE_WAYLAND_USER
    CAPVANE_WAYLAND_RUNTIME=$(mktemp -d /tmp/capvane-wayland.XXXXXX)
    local rt=$CAPVANE_WAYLAND_RUNTIME
    mkdir -p "$rt/logs" "$rt/standin" "$rt/portals" "$rt/config/xdg-desktop-portal" "$rt/bin"
    # The build tree may sit where the session's user cannot read.
    cp "$backend" "$rt/bin/screencast-standin"
    cp "$pattern" "$rt/bin/pattern-source"
    cat >"$rt/portals/capvane.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.capvane
Interfaces=org.freedesktop.impl.portal.ScreenCast;org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=capvane
PORTAL
    # Front ends from 1.18 on choose backends by this file rather than by UseIn.
    printf '[preferred]\ndefault=capvane\n' >"$rt/config/xdg-desktop-portal/capvane-portals.conf"
    # The tests connect as root: the bus lets every user in.
    cat >"$rt/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$rt/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
    printf 'output HEADLESS-1 resolution %sx%s\nxwayland disable\n' "${CAPVANE_PATTERN_SIZE[@]}" \
        >"$rt/sway.conf"
    chmod 700 "$rt"
    as_root chown -R "$CAPVANE_WAYLAND_USER:" "$rt"
    : >"$state/pids"
    # launch LOG PROGRAM...: started straight from here, so that its id is the one recorded.
    launch() {
        log=$1
        shift
        session_command
        "${CAPVANE_SESSION_COMMAND[@]}" "$@" >"$rt/logs/$log.log" 2>&1 &
        echo $! >>"$state/pids"
    }
    launch bus dbus-daemon --nofork --nopidfile --config-file="$rt/bus.conf"
    wait_for "the session bus" 10 test -S "$rt/bus"
    launch pipewire pipewire
    wait_for PipeWire 10 test -S "$rt/pipewire-0"
    launch wireplumber wireplumber
    launch pipewire-pulse pipewire-pulse
    export PULSE_SERVER="unix:$rt/pulse/native"
    wait_for "PipeWire's pulse server" 10 pactl info
    # The same speakers and microphone as the X11 tests' sound server (start_sound).
    pactl load-module module-null-sink sink_name=capvane_speaker \
        sink_properties=device.description=Speaker >/dev/null
    pactl load-module module-null-sink sink_name=capvane_mic_feed \
        sink_properties=device.description=MicFeed >/dev/null
    pactl load-module module-remap-source master=capvane_mic_feed.monitor \
        source_name=capvane_mic source_properties=device.description=Microphone >/dev/null
    pactl set-default-sink capvane_speaker
    pactl set-default-source capvane_mic
    launch sway env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$rt/sway.conf"
    wait_for sway 20 test -S "$rt/wayland-1"
    # It names its node in standin/node, where the stand-in backend reads it; it takes sway's
    # output in place of its pattern when asked.
    launch pattern env CAPVANE_STANDIN_DIR="$rt/standin" WAYLAND_DISPLAY=wayland-1 \
        "$rt/bin/pattern-source" "${CAPVANE_PATTERN_SIZE[@]}"
    wait_for "the test pattern's node" 20 test -s "$rt/standin/node"
    launch standin env CAPVANE_STANDIN_DIR="$rt/standin" "$rt/bin/screencast-standin"
    wait_for "the stand-in ScreenCast backend" 10 bus_has_name \
        org.freedesktop.impl.portal.desktop.capvane
    # The front end looks into /proc/PID/root of each caller to tell sandboxed apps from the
    # host's; the tests call as root, so it runs as root too (its backends stay the user's).
    AS_ROOT=1 launch portal env XDG_DESKTOP_PORTAL_DIR="$rt/portals" \
        XDG_CONFIG_HOME="$rt/config" /usr/libexec/xdg-desktop-portal --replace
    wait_for "the desktop portal" 20 bus_has_name org.freedesktop.portal.Desktop
    cat >"$state/env" <<ENV
XDG_RUNTIME_DIR=$rt
WAYLAND_DISPLAY=wayland-1
XDG_SESSION_TYPE=wayland
DBUS_SESSION_BUS_ADDRESS=unix:path=$rt/bus
PULSE_SERVER=unix:$rt/pulse/native
PIPEWIRE_RUNTIME_DIR=$rt
CAPVANE_STANDIN_DIR=$rt/standin
ENV
    echo "$rt" >"$state/runtime"
    log "Wayland test session in $rt"
}

# stop_wayland_session STATE: stops what start_wayland_session started there; idempotent.
stop_wayland_session() {
    local state=$1 pid
    [ -f "$state/pids" ] || return 0
    # launch() recorded each runuser, which passes the signal on to its program and waits for it;
    # the programs the bus started for the session (the permission store) end with the bus.
    for pid in $(tac "$state/pids"); do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $(cat "$state/pids"); do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -f "$state/runtime" ] && as_root rm -rf "$(cat "$state/runtime")"
    rm -f "$state/pids" "$state/env" "$state/runtime"
}
