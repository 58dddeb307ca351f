# Starts and stops a private MariaDB server under a folder of our own,
# listening on loopback only. Sourced by scripts/test and scripts/run.

# mariadb_start DIR PORT: initialises DIR on first use and starts the server.
mariadb_start() {
  local dir="$1" port="$2"
  mkdir -p "$dir"
  # Already running on this folder: a second server on the same data would
  # only fight the first for its files.
  if mariadb --no-defaults --socket="$dir/mysqld.sock" -u root -e "SELECT 1" >/dev/null 2>&1; then
    return 0
  fi
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  fi
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" --port="$port" \
    --bind-address=127.0.0.1 --user="$(id -un)" --pid-file="$dir/mysqld.pid" \
    --skip-log-bin --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 \
    --max-connections=500 --log-error="$dir/mysqld.err" &
  local i
  for i in $(seq 1 120); do
    if mariadb --no-defaults --socket="$dir/mysqld.sock" -u root -e "SELECT 1" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.5
  done
  echo "MariaDB did not start; see $dir/mysqld.err" >&2
  return 1
}

# mariadb_sql DIR SQL...: runs statements as root over the server's socket.
mariadb_sql() {
  local dir="$1"
  shift
  mariadb --no-defaults --socket="$dir/mysqld.sock" -u root "$@"
}

mariadb_stop() {
  local dir="$1"
  if [ -f "$dir/mysqld.pid" ]; then
    local pid
    pid="$(cat "$dir/mysqld.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.5
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

# A free TCP port on loopback.
free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}
