#!/usr/bin/env bash
# Times two builds of quilt-bench side by side on this machine, the way the
# Ptex comparison with the reference library does: the two run in turn,
# ROUNDS times (default 3), each on the same core when taskset is there, and
# every benchmark is printed as: name, A items/s, B items/s, B/A. The last
# line is the worst and the median ratio. Absolute rates change from machine
# to machine and from run to run; compare only the ratios of one run.
#
#   bench/compare-builds.sh BUILD_A BUILD_B [FILTER]
#
# BUILD_A and BUILD_B are build folders (each with bench/quilt-bench), for
# example one of main and one of a branch, or one built with
# -DQUILT_PTEX=system against another Ptex. FILTER is a Google Benchmark
# filter (default: the one-thread shader-library and Ptex benchmarks). With
# PIN=0 nothing is pinned, for benchmarks that start threads of their own.
set -euo pipefail
usage() { echo "usage: bench/compare-builds.sh BUILD_A BUILD_B [FILTER]" >&2; exit 2; }
case "${1:-}" in -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
[ $# -ge 2 ] || usage
a="$1/bench/quilt-bench"
b="$2/bench/quilt-bench"
filter=${3:-'^(evaluate_sample/.*threads:1|ptex_filter|ptex_read|ptex_cache_get/.*threads:1)$'}
rounds=${ROUNDS:-3}
for exe in "$a" "$b"; do [ -x "$exe" ] || { echo "compare-builds.sh: no $exe" >&2; exit 2; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
pin=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null; then pin=(taskset -c "$(( $(nproc) - 1 ))"); fi
for i in $(seq "$rounds"); do
  for side in a b; do
    exe=$a; [ "$side" = b ] && exe=$b
    "${pin[@]}" "$exe" --benchmark_filter="$filter" --benchmark_format=json \
      --benchmark_out="$work/$side.$i.json" --benchmark_out_format=json >/dev/null
  done
done

python3 - "$work" <<'PY'
import glob, json, statistics, sys
work = sys.argv[1]
def load(side):
    rates = {}
    for path in sorted(glob.glob(f"{work}/{side}.*.json")):
        for b in json.load(open(path))["benchmarks"]:
            if b.get("run_type") == "aggregate" or "items_per_second" not in b: continue
            rates.setdefault(b["name"], []).append(float(b["items_per_second"]))
    return {k: statistics.median(v) for k, v in rates.items()}
A, B = load("a"), load("b")
ratios = []
width = max([len(n) for n in A] + [9])
print(f"{'benchmark':{width}s} {'A items/s':>12s} {'B items/s':>12s} {'B/A':>7s}")
for name in A:
    if name not in B: continue
    r = B[name] / A[name]; ratios.append(r)
    print(f"{name:{width}s} {A[name]:12.4g} {B[name]:12.4g} {r:7.2f}")
if ratios:
    print(f"B/A: worst {min(ratios):.2f}, median {statistics.median(ratios):.2f} over {len(ratios)} benchmarks")
PY
