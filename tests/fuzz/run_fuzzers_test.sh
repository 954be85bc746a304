#!/usr/bin/env bash
# scripts/run-fuzzers on a stand-in target that "finds" a crash: the run must fail, keep the
# reproducer where it printed it, and remove the folder of a target that passes.
#   run_fuzzers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/bin"
cat >"$build/bin/fuzz_crashes" <<'TARGET'
#!/usr/bin/env bash
for a in "$@"; do [[ $a == -artifact_prefix=* ]] && prefix=${a#-artifact_prefix=}; done
printf 'bad input' >"${prefix}crash-0123abcd"
echo "==1== ERROR: deadly signal" >&2
exit 1
TARGET
cat >"$build/bin/fuzz_passes" <<'TARGET'
#!/usr/bin/env bash
echo "Done 10 runs in 1 second(s)" >&2
TARGET
chmod +x "$build/bin/fuzz_crashes" "$build/bin/fuzz_passes"
cd "$source_dir"
status=0
out=$(scripts/run-fuzzers "$build" 1 2>&1) || status=$?
echo "$out"
[[ $status -ne 0 ]] || { echo "FAIL: a crash did not fail the run"; exit 1; }
kept=$(realpath "$build/fuzz-work/fuzz_crashes/crash-0123abcd")
[[ -f "$kept" ]] || { echo "FAIL: the reproducer was removed"; exit 1; }
grep -qF "$kept" <<<"$out" || { echo "FAIL: the reproducer's path was not printed"; exit 1; }
[[ ! -e "$build/fuzz-work/fuzz_passes" ]] || { echo "FAIL: a passing target's folder was kept"; exit 1; }
echo "PASS"
