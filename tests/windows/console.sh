#!/bin/bash
# The console front end as cmd.exe or a script runs it: what it prints and the exit status.
# usage: console.sh RUNNER TAVRIN_COM   (RUNNER runs a Windows program, e.g. the build's wine-run)
set -u
run=$1 tavrin=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0 passes=0

# expect NAME STATUS PATTERN ARGUMENTS...: the exit status is STATUS and the output (standard
# output and error together) matches the extended regular expression PATTERN.
expect() {
    local name=$1 status=$2 pattern=$3
    shift 3
    local output code
    # Through a file: a process the run leaves behind (Wine's server) must not hold a pipe.
    (cd "$folder" && "$run" "$tavrin" "$@" >"$folder/output" 2>&1 </dev/null)
    code=$?
    output=$(tr -d '\r' <"$folder/output")
    if [ "$code" = "$status" ] && grep -qE "$pattern" <<<"$output"; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL %s: exit %s (expected %s), output:\n%s\n' "$name" "$code" "$status" "$output"
    fi
}

expect help 0 '^Usage:' --help
expect version 0 '^tavrin [0-9]+\.[0-9]+\.[0-9]+$' --version
expect ports 0 '^Com1  COM1$' ports
expect "an absent port" 4 'COM9' read --port COM9 cells.bin
head -c 64 /dev/zero >"$folder/image.bin"
expect "an absent port, as a device path" 4 'COM9' verify --port '\\.\COM9' image.bin
expect "a missing image" 5 'missing\.bin' write --port 3 missing.bin
expect "a usage error" 2 'unknown command' frobnicate
# The line's client: its DLLs load, and its refusals are ours, in Windows's places.
if [ "${TAVRIN_HAS_LINE:-OFF}" = ON ]; then
    expect "the line: a password in the argument" 2 'put it in %APPDATA%\\postgresql\\pgpass\.conf' \
        line report 'postgresql://bench:secret@127.0.0.1:1/line1'
    expect "the line: no server" 2 'line database cannot be reached' write --port 3 image.bin \
        --serial-at 0x3C --line 'host=127.0.0.1 port=1 connect_timeout=5' --sequence line1 \
        --spool spool.jsonl
fi
[ ! -e "$folder/cells.bin" ] || { failures=$((failures + 1)); echo "FAIL: a failed read left cells.bin"; }
echo "console: $passes passed, $failures failed"
[ "$failures" = 0 ]
