#!/bin/bash
# wrk against the live-preview receiver on 127.0.0.1: "/ping" and 100 KB animation posts, then "/ping"
# again while 60 other connections hold heads they never finish; 2 threads, 16 connections, 10 s each.
# Usage: bench/net/wrk.sh build/default/bench/net/bench_live_preview
set -e
server=${1:-build/default/bench/net/bench_live_preview}
port=${2:-18080}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/ping.lua" <<'LUA'
wrk.method = "POST"
LUA
cat > "$dir/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"v":1.005,"duration":2,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"' ..
  string.rep("n", 102400) .. '"},{"n":"w","t":5,"v":100},{"n":"h","t":5,"v":100}]}}'
LUA
"$server" serve "$port" 40 &
pid=$!
sleep 1
wrk -t2 -c16 -d10s --latency -s "$dir/ping.lua" "http://127.0.0.1:$port/ping"
wrk -t2 -c16 -d10s --latency -s "$dir/post.lua" "http://127.0.0.1:$port/animation"
echo "-- with 60 slow heads open"
slow=()
for i in $(seq 60); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n' >&$fd
  slow+=("$fd")
done
wrk -t2 -c16 -d10s --latency -s "$dir/ping.lua" "http://127.0.0.1:$port/ping" || true
for fd in "${slow[@]}"; do exec {fd}>&-; done
wait "$pid"
