#!/usr/bin/env bash
# The prefix's Wine (as $WINE) for a race of two stores: runs Wine's `wine`
# with the registry program, passing its requests on line by line. While
# $GATE/armed exists, a store's first write (the first after its lock, so
# between its compare and its write) waits until the other store has come as
# far: its own write waiting too (stores that do not take turns), or half a
# second after its lock (one that waits for ours), 10 s at most. Marks in
# $GATE (lock.PID, write.PID) say where each program got to.
# usage: WINE=store-gate-wine.sh GATE=DIR ...
id=$$

count() {
    local n=0 f
    for f in "$GATE/$1".*; do
        [ -e "$f" ] && n=$((n + 1))
    done
    echo $n
}

hold() {
    local i after=0
    for ((i = 0; i < 1000; ++i)); do
        [ -e "$GATE/go" ] && return
        [ "$(count write)" -ge 2 ] && break
        if [ "$(count lock)" -ge 2 ]; then
            after=$((after + 1))
            [ $after -ge 50 ] && break
        fi
        sleep 0.01
    done
    : >"$GATE/go"
}

passOn() {
    local line held=
    while IFS= read -r line; do
        case $line in
        "lock "*) : >"$GATE/lock.$id" ;;
        "write "*)
            if [ -z "$held" ] && [ -e "$GATE/lock.$id" ] && [ -e "$GATE/armed" ]; then
                held=1
                : >"$GATE/write.$id"
                hold
            fi
            ;;
        esac
        printf '%s\n' "$line"
    done
}

passOn | wine "$@"
