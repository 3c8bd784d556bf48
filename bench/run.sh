#!/usr/bin/env bash
# Usage: bench/run.sh <build dir> [name...]
# Runs the benchmarks of an optimised build (all of them, or the ones named),
# each pinned with its reference tool to the cores in BENCH_CORES (default
# 2,3): the reference runs as a child of the benchmark and inherits them.
#   content_bench, store_db_bench   self-contained (Google Benchmark)
#   archive_backup_bench            self-contained: backup writer beside its
#                                   primitives alone
#   archive_import_bench            inside a private keyring: mbox import job
#                                   beside the store's own parse + seal + index;
#                                   IMPORT_COUNT messages (default 10000)
#   service_ops_bench               self-contained, beside the sqlcipher shell
#   imap_fetch_bench                against the test Dovecot, beside openssl s_client
#   sync_download_bench             against the test Dovecot inside a private
#                                   keyring, beside mbsync: SYNC_COUNT messages
#                                   (default 10000), SYNC_PAIRS interleaved pairs
#                                   (default 2), Dovecot and both clients pinned
#                                   to SYNC_CORES (default 0-3); its files go
#                                   under <build dir>/bench-work; SYNC_BEFORE=BIN
#                                   runs another build's sync_download_bench
#                                   client as a third side of every pair
#   search_bench                    inside a private keyring: SEARCH_COUNT seeded
#                                   messages (default 50000), five query classes
#                                   and the worst phrase
#                                   through the store's search, beside the bare
#                                   index lookup of the same query and its
#                                   stages; SEARCH_KEEP=1 keeps the seeded store
#                                   in <build dir>/bench-work and searches it
#                                   again on the next run with SEARCH_KEEP=1
# The test Dovecot is started for imap_fetch_bench and sync_download_bench (in
# <build dir>/test-peers)
# and stopped at the end. By hand, with the peer running:
#   <build>/bench/imap_fetch_bench <build>/test-peers/dovecot_full.json
#   tests/peers/with-keyring.sh <build>/bench/sync_download_bench <build>/test-peers/dovecot_full.json \
#     [--count N] [--pairs P] [--cores LIST] [--work DIR]
#   app_start_bench                 the desktop client's start with 50,000 messages, its
#                                   idle memory and command round trip, beside the bare
#                                   shell; inside a private keyring, on its own display
#   tests/peers/with-keyring.sh tests/peers/with-display.sh <build>/bench/app_start_bench
#   app_use_bench                   the desktop client in use with 50,000 corpus messages:
#                                   start to a usable window, opening messages, searching
#                                   as typed, memory after 500 random actions, each beside
#                                   a static page in the same shell; inside a private
#                                   keyring, on its own display
#   tests/peers/with-keyring.sh tests/peers/with-display.sh <build>/bench/app_use_bench
#   ui_list_bench                   the message list over 100,000 messages in the real
#                                   window: first rows, frame times while scrolling,
#                                   beside plain static rows; inside a private keyring,
#                                   on its own display
#   tests/peers/with-keyring.sh tests/peers/with-display.sh <build>/bench/ui_list_bench
#   remote_listener_bench           the remote access server's listener beside nginx
#                                   (TLS 1.3, P-256, the same hello body), both pinned
#                                   to BENCH_CORES; wrk and slowhttptest pinned to
#                                   REMOTE_CLIENT_CORES (default 4-7): handshakes,
#                                   keep-alive requests and p99, p99 beside 500 slow
#                                   connections, memory with 256 declared bodies
#   bench/remote_listener_bench.py --server <build>/bench/remote_bench_server \
#     --shim <build>/bench/libtw_bench_bind_source.so [--cores 2,3] [--client-cores 4-7]
#   remote_routes_bench             the running client's remote routes over a store of
#                                   50,000 messages, inside a private keyring, on its own
#                                   display: sign-in p99 with the password in the keyring;
#                                   a viewer's list p99 beside 2,000 failed sign-ins a
#                                   second from 200 addresses (host on REMOTE_LOCKOUT_CORES,
#                                   default 0,1); list_messages over the route beside the
#                                   desktop's dispatcher (host on REMOTE_HOST_CORES, default
#                                   0-3); wrk on REMOTE_CLIENT_CORES (default 4-7)
#   tests/peers/with-keyring.sh tests/peers/with-display.sh bench/remote_routes_bench.py \
#     --host <build>/bench/remote_routes_host --shim <build>/bench/libtw_bench_bind_source.so \
#     [--only sign-in|lockout|list] [--seconds 20]
#   remote_events_bench             the running client's events to 64 viewers' event streams
#                                   (64 sessions, TLS), 500 a second through the program's
#                                   own event sink for 20 s, inside a private keyring, on its
#                                   own display: p99 from sending to the viewer's read, beside
#                                   one stream and the same frames written to 64 local sockets
#                                   with no server; host on REMOTE_HOST_CORES (default 0-3),
#                                   readers on REMOTE_CLIENT_CORES (default 4-7)
#   tests/peers/with-keyring.sh tests/peers/with-display.sh bench/remote_events_bench.py \
#     --host <build>/bench/remote_routes_host [--event mail-changed|sync-status] [--seconds 20]
#   remote_files_bench              attachments down and files up through the running
#                                   client, inside a private keyring, on its own display,
#                                   host and nginx (TLS 1.3, P-256) on REMOTE_FILES_CORES
#                                   (default 0,1), curl on REMOTE_CLIENT_CORES: a 40 MB
#                                   attachment downloaded beside nginx's static file, 50 MiB
#                                   uploads beside nginx's WebDAV PUT and the sealing alone,
#                                   memory with 32 uploads at once; its files go under
#                                   <build dir>/bench-work
#   tests/peers/with-keyring.sh tests/peers/with-display.sh bench/remote_files_bench.py \
#     --host <build>/bench/remote_routes_host [--only download|upload|memory]
#   remote_viewer_bench             the viewer's remembered start to its first page of 50,000, and
#                                   forwarded list_messages beside curl direct to the same host
#   tests/peers/with-keyring.sh tests/peers/with-display.sh bench/remote_viewer_bench.py \
#     --host <build>/bench/remote_routes_host --viewer <build>/bench/viewer_bench
#   viewer_use_bench                the viewer's real window against a running Host (the whole
#                                   client, remote access on, 50,000 corpus messages) beside the
#                                   desktop client's own window over a copy of that store, in
#                                   interleaved rounds: start to a usable window with a remembered
#                                   Host, opening a message, searching as typed; the Host on
#                                   VIEWER_HOST_CORES (default 0,1), every window on BENCH_CORES;
#                                   VIEWER_USE_ROUNDS rounds of starts (default 8)
#   tests/peers/with-keyring.sh tests/peers/with-display.sh bench/viewer_use_bench.py \
#     --host <build>/bench/remote_routes_host --viewer-window <build>/bench/viewer_use_bench \
#     --viewer <build>/bench/viewer_bench --desktop <build>/bench/app_use_bench \
#     [--host-cores 0,1] [--cores 2,3] [--count N] [--rounds R] [--starts-only]
set -euo pipefail

if [ "$#" -lt 1 ]; then
  echo "usage: $0 <build dir> [name...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
shift
names=("$@")
[ "${#names[@]}" -gt 0 ] || names=(content_bench store_db_bench service_ops_bench archive_backup_bench archive_import_bench
  imap_fetch_bench sync_download_bench search_bench app_start_bench app_use_bench ui_list_bench
  remote_listener_bench remote_routes_bench remote_events_bench remote_files_bench remote_viewer_bench
  viewer_use_bench)
pin=(taskset -c "${BENCH_CORES:-2,3}")
peers="$build/test-peers"
dovecot=(/usr/bin/python3 "$root/tests/peers/dovecot.py")

peer_started=0
start_peer() {
  [ "$peer_started" = 1 ] && return
  mkdir -p "$peers"
  "${dovecot[@]}" start "$peers" --profile full
  peer_started=1
  trap '"${dovecot[@]}" stop "$peers" --profile full' EXIT
}

for name in "${names[@]}"; do
  echo "== $name"
  case "$name" in
    content_bench | store_db_bench | archive_backup_bench | service_ops_bench)
      "${pin[@]}" "$build/bench/$name" ;;
    archive_import_bench)
      "$root/tests/peers/with-keyring.sh" "${pin[@]}" "$build/bench/$name" "${IMPORT_COUNT:-10000}" ;;
    imap_fetch_bench)
      start_peer
      "${pin[@]}" "$build/bench/$name" "$peers/dovecot_full.json" ;;
    sync_download_bench)
      start_peer
      mkdir -p "$build/bench-work"
      "$root/tests/peers/with-keyring.sh" "$build/bench/$name" "$peers/dovecot_full.json" \
        --count "${SYNC_COUNT:-10000}" --pairs "${SYNC_PAIRS:-2}" --cores "${SYNC_CORES:-0-3}" \
        --work "$build/bench-work" ${SYNC_BEFORE:+--before "$SYNC_BEFORE"} ;;
    search_bench)
      mkdir -p "$build/bench-work"
      "$root/tests/peers/with-keyring.sh" "${pin[@]}" "$build/bench/$name" --count "${SEARCH_COUNT:-50000}" \
        --work "$build/bench-work" ${SEARCH_KEEP:+--keep} ;;
    app_start_bench | app_use_bench)
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" "${pin[@]}" "$build/bench/$name" ;;
    ui_list_bench)
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" "${pin[@]}" "$build/bench/$name" ;;
    remote_listener_bench)
      /usr/bin/python3 "$root/bench/remote_listener_bench.py" --server "$build/bench/remote_bench_server" \
        --shim "$build/bench/libtw_bench_bind_source.so" --cores "${BENCH_CORES:-2,3}" \
        --client-cores "${REMOTE_CLIENT_CORES:-4-7}" ;;
    remote_routes_bench)
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" /usr/bin/python3 \
        "$root/bench/remote_routes_bench.py" --host "$build/bench/remote_routes_host" \
        --shim "$build/bench/libtw_bench_bind_source.so" --cores "${REMOTE_HOST_CORES:-0-3}" \
        --lockout-cores "${REMOTE_LOCKOUT_CORES:-0,1}" --client-cores "${REMOTE_CLIENT_CORES:-4-7}" ;;
    remote_events_bench)
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" /usr/bin/python3 \
        "$root/bench/remote_events_bench.py" --host "$build/bench/remote_routes_host" \
        --cores "${REMOTE_HOST_CORES:-0-3}" --client-cores "${REMOTE_CLIENT_CORES:-4-7}" ;;
    remote_files_bench)
      mkdir -p "$build/bench-work"
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" /usr/bin/python3 \
        "$root/bench/remote_files_bench.py" --host "$build/bench/remote_routes_host" \
        --cores "${REMOTE_FILES_CORES:-0,1}" --client-cores "${REMOTE_CLIENT_CORES:-4-7}" \
        --work "$build/bench-work" ;;
    remote_viewer_bench)
      "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" /usr/bin/python3 \
        "$root/bench/remote_viewer_bench.py" --host "$build/bench/remote_routes_host" \
        --viewer "$build/bench/viewer_bench" --cores "${REMOTE_HOST_CORES:-0-3}" \
        --client-cores "${REMOTE_VIEWER_CORES:-4,5}" ;;
    viewer_use_bench)
      # The display and the keyring on the benchmark's cores too, away from other work.
      taskset -c "${VIEWER_ALL_CORES:-0-3}" "$root/tests/peers/with-keyring.sh" "$root/tests/peers/with-display.sh" \
        /usr/bin/python3 \
        "$root/bench/viewer_use_bench.py" --host "$build/bench/remote_routes_host" \
        --viewer-window "$build/bench/viewer_use_bench" --viewer "$build/bench/viewer_bench" \
        --desktop "$build/bench/app_use_bench" --host-cores "${VIEWER_HOST_CORES:-0,1}" \
        --cores "${BENCH_CORES:-2,3}" --rounds "${VIEWER_USE_ROUNDS:-8}" ;;
    *)
      echo "no benchmark named $name" >&2
      exit 2 ;;
  esac
done
