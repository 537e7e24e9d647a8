# Shared by the tests of real X input: sourced, not run.
#
# start_xvfb DIR: a virtual X server on a free display, chosen by the server itself; exports
# DISPLAY and sets xvfb_pid. Returns 1 (its log printed) when the server does not start.
start_xvfb() {
  exec 3>"$1/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  [ -s "$1/display" ] || { cat "$1/xvfb.log"; return 1; }
  export DISPLAY=:$(head -1 "$1/display")
}

# await_window PID XDOTOOL-SEARCH-ARGS...: the window the search finds, once it has stayed the same
# for two looks (SDL may replace its first window), focused and given time to paint; sets window.
# Gives up after a minute or when PID has ended; returns 1 then.
await_window() {
  local pid=$1 seen=
  shift
  window=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible "$@" 2>/dev/null | tail -1)
    [ -n "$window" ] && [ "$window" = "$seen" ] && break
    seen=$window
    window=
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || return 1
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.5  # the dialog paints once its loop waits for input
}
