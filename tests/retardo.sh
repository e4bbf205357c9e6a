#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bench's delaying proxy (bench/retardo.cpp) in front of the throwaway server: what
# psql sends and receives through it arrives whole and in order, connections at once
# each get their own answers, and the round trips it counts are those of PostgreSQL's
# protocol. No time is asserted. Given the program, also that `telquin consultar`
# through it takes the round trips psql takes for one query: libpq's opening, the
# query and the goodbye, and not one statement of its own.
#   retardo.sh PROXY [TELQUIN]   (TELQUIN_SERVIDOR: the server's folder, as
#                                 servidor-prueba made it)
set -uo pipefail
retardo=$1
programa=${2:-}
set -a
# shellcheck disable=SC1091
. "$TELQUIN_SERVIDOR/urls.env"
set +a

fallos=0
bien() { echo "ok: $*"; }
mal() {
  echo "FALLA: $*"
  fallos=$((fallos + 1))
}
igual() { # igual WHAT EXPECTED GOT
  if [[ "$3" == "$2" ]]; then bien "$1"; else mal "$1: se esperaba «$2», llegó «$3»"; fi
}

dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
# proxy NAME: a proxy of its own counting into $dir/cuentas-NAME; sets pid and puerto.
proxy() {
  "$retardo" --socket "$PGHOST/.s.PGSQL.$PGPORT" --rtt-ms 2 --cuentas "$dir/cuentas-$1" >"$dir/salida-$1" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q '^puerto ' "$dir/salida-$1" && break
    sleep 0.05
  done
  puerto=$(awk '$1 == "puerto" {print $2}' "$dir/salida-$1")
}
proxy psql
if [[ -z $puerto ]]; then
  mal "el proxy no dijo su puerto: $(cat "$dir/salida-psql")"
  exit 1
fi
# Without TLS or GSSAPI: the connection is then the startup message and SCRAM's two
# client messages, three round trips, the Terminate one more.
conexion="host=127.0.0.1 port=$puerto sslmode=disable gssencmode=disable"

igual "una consulta a través del proxy" 1 "$(psql -X -At -d "$conexion" -c 'select 1')"
# Two statements, one after the other's answer: one round trip more.
igual "dos consultas seguidas" $'1\n2' "$(psql -X -At -d "$conexion" -c 'select 1' -c 'select 2')"
# A megabyte each way, over many reads: it must come out whole and in order.
grande=$(head -c 400000 /dev/urandom | od -An -tx1 -v | tr -d ' \n' | head -c 1000000)
igual "un megabyte hacia el servidor y de vuelta" "$(printf %s "$grande" | md5sum)" \
  "$(printf "select '%s'" "$grande" | psql -X -At -d "$conexion" | tr -d '\n' | md5sum)"
# Connections at once: the slow one does not hold up the other's answer.
psql -X -At -d "$conexion" -c 'select pg_sleep(0.5), 7' >"$dir/lenta" &
lenta=$!
igual "una conexión mientras otra espera" 8 "$(psql -X -At -d "$conexion" -c 'select 8')"
if [[ -f "$dir/lenta" ]] && ! kill -0 "$lenta" 2>/dev/null; then
  mal "la consulta lenta terminó antes que la rápida"
fi
wait "$lenta"
igual "la conexión lenta" "|7" "$(cat "$dir/lenta")"

kill -TERM "$pid"
wait "$pid"
igual "el proxy termina con SIGTERM" 0 "$?"
pid=
igual "idas y vueltas por conexión" "$(printf '1\t5\n2\t6\n3\t5\n4\t5\n5\t5')" "$(grep '^[0-9]' "$dir/cuentas-psql")"
igual "el total" "$(printf 'total\t26')" "$(grep '^total' "$dir/cuentas-psql")"

# The program's lookup, on a proxy of its own: as many round trips as psql's one query
# above (5: the startup message, SCRAM's two, the query, the Terminate).
if [[ -n "$programa" ]]; then
  proxy telquin
  DAM_DATABASE_URL="postgresql://$PGUSER:$PGPASSWORD@127.0.0.1:$puerto/$PGDATABASE?sslmode=disable&gssencmode=disable" \
    "$programa" consultar 8901.10.00.000L >"$dir/consulta" 2>&1
  igual "telquin consultar a través del proxy" "8901.10.00.000L" "$(cut -f1 "$dir/consulta")"
  kill -TERM "$pid"
  wait "$pid"
  pid=
  igual "idas y vueltas de telquin consultar" "$(printf '1\t5')" "$(grep '^[0-9]' "$dir/cuentas-telquin")"

  # A change: the opening (3), BEGIN with the transaction's number, the lookup, the
  # update, COMMIT and the Terminate. The unit is put back afterwards, directly.
  original=$(cut -f2 "$dir/consulta")
  nueva=01
  [[ $original != 01 ]] || nueva=02
  proxy cambio
  XDG_STATE_HOME="$dir/estado" \
    DAM_DATABASE_URL="postgresql://$PGUSER:$PGPASSWORD@127.0.0.1:$puerto/$PGDATABASE?sslmode=disable&gssencmode=disable" \
    "$programa" cambiar 8901.10.00.000L "$nueva" >"$dir/cambio" 2>&1
  igual "telquin cambiar a través del proxy" 0 "$?"
  kill -TERM "$pid"
  wait "$pid"
  pid=
  igual "idas y vueltas de telquin cambiar" "$(printf '1\t8')" "$(grep '^[0-9]' "$dir/cuentas-cambio")"
  XDG_STATE_HOME="$dir/estado" DAM_DATABASE_URL="$TELQUIN_PG_URL" "$programa" cambiar 8901.10.00.000L "$original" \
    >/dev/null 2>&1
  igual "la unidad vuelve a ser la de antes" 0 "$?"
fi

echo "$fallos fallas"
[[ $fallos -eq 0 ]]
