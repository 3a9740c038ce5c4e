#!/usr/bin/env bash
# Runs every fuzz target on its seed corpus for a bounded time and says how many inputs each
# tried. New inputs go to a scratch folder, never into the committed corpus; a crashing input is
# kept in BIN_DIR/../fuzz-artifacts.
#   bash fuzz/run.sh BIN_DIR [SECONDS_PER_TARGET]    (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:?usage: fuzz/run.sh BIN_DIR [SECONDS]}" && pwd)
seconds=${2:-5}
targets="fuzz_identify fuzz_attributes fuzz_nvme fuzz_self_test_log fuzz_error_log
  fuzz_nvme_self_test_log fuzz_format fuzz_settings fuzz_mount_table fuzz_helper_request"
artifacts="$bin/../fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in $targets; do
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if "$bin/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$work/$target" "$top/fuzz/corpus/$target" \
    >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "   $target: ${runs:-?} inputs in $seconds s, no failure"
  else
    echo "   $target: FAILED (input kept in $artifacts)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
