#!/bin/sh
# Runs a test in a network namespace of its own with only its loopback, up, for tests that serve
# the program's fixed ports (the API's 12345, the web panel's 8090..8099): they find them free
# whatever else runs on this machine, the program itself included, and reach nothing beyond it.
# Where no namespace can be made (not root, no `ip`), the test runs as it is, unless --required:
# a build configured where namespaces could be made runs such tests side by side, and there two
# of them on the machine's own network would take each other's ports.
#
#     ownnetwork.sh [--required] <command> [arguments...]
required=""
if [ "${1:-}" = --required ]; then
    required=1
    shift
fi
ip=$(PATH=/usr/sbin:/sbin:$PATH command -v ip)
if [ -n "$ip" ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '"$0" link set lo up && exec "$@"' "$ip" "$@"
fi
if [ -n "$required" ]; then
    echo "ownnetwork.sh: cannot make a network namespace here (as root, with ip), which this build's tests" \
         "were configured to run in side by side; configure the build again where they run" >&2
    exit 1
fi
exec "$@"
