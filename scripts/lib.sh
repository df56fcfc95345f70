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
