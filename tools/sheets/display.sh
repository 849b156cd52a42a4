# Sourced by the sheet scripts: when no display is set, starts a virtual screen of the given
# size (WxH) on a free display number, which the server reports when it is ready, and
# stops it when the script exits.
virtual_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  display_number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$display_number" >/dev/null 2>&1 &
  display_server=$!
  trap 'kill $display_server 2>/dev/null || true; rm -f "$display_number"' EXIT
  for _ in $(seq 100); do [ -s "$display_number" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_number")"
}
