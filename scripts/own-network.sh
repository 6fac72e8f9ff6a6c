#!/bin/sh
# Runs a test program in a network namespace of its own with only loopback up: programs that
# start the refresh service find every peer on their ports, so tests run side by side would
# otherwise reload each other's lists. Without the right to make a namespace (not root) the
# program runs as it is.
if [ "$(id -u)" = 0 ]; then
    exec unshare --net sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
exec "$@"
