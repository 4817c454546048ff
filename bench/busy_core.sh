# Sourced by the benchmark scripts: busy_start keeps another core busy (stress-ng --cpu 1)
# until busy_end; busy_end is safe to call when none runs, as an EXIT trap does.
busy=
busy_start() {
  stress-ng --cpu 1 --quiet &
  busy=$!
}
busy_end() {
  if [ -n "$busy" ]; then
    kill -INT "$busy" 2>/dev/null || true # ends its workers too, which a plain kill leaves running
    wait "$busy" 2>/dev/null || true
    busy=
  fi
}
