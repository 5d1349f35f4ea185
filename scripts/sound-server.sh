# Starts and ends a private sound server that speaks the PulseAudio protocol,
# with a null sink as its only output, for the tests and benchmarks. Sourced by
# scripts/with-pulse.sh, scripts/with-pipewire.sh and
# tests/common/pulse_supervisor.sh:
#   source scripts/sound-server.sh
#   sound_server_start KIND DIR SINK [RATE]
#                                      KIND: pulseaudio or pipewire; returns 0
#                                      once the server answers at
#                                      unix:DIR/pulse/native and SINK is its
#                                      default sink (monitor: SINK.monitor)
#                                      at RATE Hz (default VEXA_SOUND_RATE,
#                                      else 44100)
#   sound_server_signal KILL|TERM      signals every process of the server and
#                                      waits until they are gone
# Both keep stream levels per application or media role as a desktop does
# (PulseAudio's module-stream-restore, WirePlumber's restore-stream), in DIR.
# pipewire is what Debian 12's desktop runs: the pipewire daemon, the
# wireplumber session manager and pipewire-pulse, beside a dbus-daemon of
# their own (wireplumber does not start without a session bus). No sound card
# is touched: PulseAudio loads no device modules, WirePlumber's device monitors
# are turned off. PipeWire runs its graph at its own default of 48 kHz and
# resamples a 44.1 kHz sink into it, unless a RATE is given: then the graph
# runs at RATE too (default.clock.rate, as a sound card at that rate sets it)
# and the sink is a node of the graph's own rate. Logs go to DIR/*.log. The caller's environment is left as it
# was; its clients reach the server through PULSE_SERVER=unix:DIR/pulse/native.

sound_server_pids=()

# Runs "$@" in the background with the server's environment for DIR; its pid
# is appended to sound_server_pids.
_sound_server_spawn() {
  local dir=$1 log=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_CONFIG_DIR \
    XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/state" \
    XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" \
    PIPEWIRE_RUNTIME_DIR="$dir" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" HOME="$dir" \
    "$@" </dev/null >>"$dir/$log" 2>&1 &
  sound_server_pids+=($!)
}

# Waits up to about ten seconds for "$@" to succeed while every server
# process lives.
_sound_server_until() {
  local pid
  for _ in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    for pid in "${sound_server_pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || return 1
    done
    sleep 0.05
  done
  return 1
}

_sound_server_default_sink_is() {
  PULSE_SERVER=$1 pactl info 2>/dev/null | grep -qx "Default Sink: $2"
}

sound_server_start() {
  local kind=$1 dir=$2 sink=$3 rate=${4:-${VEXA_SOUND_RATE:-}}
  local server=unix:$dir/pulse/native
  sound_server_signal KILL
  mkdir -p "$dir/pulse" "$dir/state" "$dir/config" "$dir/data"
  if [[ -n $rate && ! $rate =~ ^[1-9][0-9]{3,5}$ ]]; then
    echo "sound server rate $rate: not a rate in Hz" >&2
    return 2
  fi
  rm -f "$dir/pulse/native" "$dir/bus" "$dir/pipewire-0" "$dir/pipewire-0.lock"
  case $kind in
    pulseaudio)
      # The sink first: once the socket answers, the sink is there.
      _sound_server_spawn "$dir" pulse.log \
        pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --use-pid-file=no --system=no --disable-shm=yes \
        -L "module-null-sink sink_name=$sink rate=${rate:-44100} channels=2" \
        -L "module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
        -L "module-always-sink" \
        -L "module-stream-restore"
      ;;
    pipewire)
      mkdir -p "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
      printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
        'libcamera_monitor.enabled = false' >"$dir/config/wireplumber/main.lua.d/51-no-devices.lua"
      echo 'bluez_monitor.enabled = false' \
        >"$dir/config/wireplumber/bluetooth.lua.d/51-no-devices.lua"
      rm -rf "$dir/config/pipewire"
      if [[ -n $rate ]]; then
        mkdir -p "$dir/config/pipewire/pipewire.conf.d"
        printf 'context.properties = {\n  default.clock.rate = %s\n  default.clock.allowed-rates = [ %s ]\n}\n' \
          "$rate" "$rate" >"$dir/config/pipewire/pipewire.conf.d/51-rate.conf"
      fi
      _sound_server_spawn "$dir" dbus.log \
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus"
      _sound_server_until test -S "$dir/bus" || return 1
      _sound_server_spawn "$dir" pipewire.log pipewire
      _sound_server_until test -S "$dir/pipewire-0" || return 1
      _sound_server_spawn "$dir" wireplumber.log wireplumber
      _sound_server_spawn "$dir" pipewire-pulse.log pipewire-pulse
      _sound_server_until env PULSE_SERVER="$server" pactl info || return 1
      PULSE_SERVER=$server pactl load-module module-null-sink \
        "sink_name=$sink" "rate=${rate:-44100}" channels=2 >/dev/null || return 1
      ;;
    *)
      echo "unknown sound server $kind (pulseaudio or pipewire)" >&2
      return 2
      ;;
  esac
  _sound_server_until env PULSE_SERVER="$server" pactl info || return 1
  PULSE_SERVER=$server pactl set-default-sink "$sink" >/dev/null 2>&1 || true
  _sound_server_until _sound_server_default_sink_is "$server" "$sink"
}

sound_server_signal() {
  local signal=$1 pid i
  # The protocol server first, so that its clients see it go at once; the
  # processes behind it after.
  for ((i = ${#sound_server_pids[@]} - 1; i >= 0; i--)); do
    kill -"$signal" "${sound_server_pids[i]}" 2>/dev/null || true
  done
  for pid in "${sound_server_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  sound_server_pids=()
  return 0
}
