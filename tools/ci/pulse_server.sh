# Shared by the stages that play through the real ALSA device (sourced, not run): a private
# PulseAudio server with a null sink gives ALSA's default device a consumer that runs in real time.
# Needs: pulseaudio, pulseaudio-utils, libasound2-plugins.
#
# pulse_start SCRATCH: starts the server and a silent feeder stream; everything the server and its
#   clients read or write stays in SCRATCH, which the caller creates and removes. Exports HOME,
#   XDG_RUNTIME_DIR, XDG_CONFIG_HOME and PULSE_SERVER for the clients; sets pulse_pid.
# pulse_stop: ends the feeder and the server (safe to call twice, and after the server has died).
pulse_pid=""
pulse_feeder=""

pulse_start() {
  local scratch=$1
  export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  local socket="$scratch/pulse.socket"
  export PULSE_SERVER="unix:$socket"
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"

  # A per-user server (not the system one), also when CI runs as root.
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --disallow-exit \
    --use-pid-file=no --log-target=stderr --log-level=error \
    --load="module-null-sink sink_name=quillmere_null" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    2>"$scratch/pulseaudio.log" &
  pulse_pid=$!
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    if ! kill -0 "$pulse_pid" 2>/dev/null; then
      cat "$scratch/pulseaudio.log" >&2
      echo "the sound server did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "the sound server does not answer" >&2; return 1; }

  # A silent stream keeps the null sink running from the start, at a short latency.
  pacat --playback --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 </dev/zero \
    2>"$scratch/pacat.log" &
  pulse_feeder=$!
  sleep 1
}

pulse_stop() {
  if [ -n "$pulse_feeder" ]; then
    kill "$pulse_feeder" 2>/dev/null || true
    wait "$pulse_feeder" 2>/dev/null || true
    pulse_feeder=""
  fi
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
    pulse_pid=""
  fi
}
