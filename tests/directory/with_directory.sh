#!/usr/bin/env bash
# Runs CMD... with the directory endpoints the directory tests talk to, all on
# 127.0.0.1 and free high ports, and stops every one of them when CMD ends
# (or this script is stopped); exits with CMD's status.
#
#   VMRN_LDAP_PORT             slapd with the gateway's schema and data
#                              (gateway.schema, gateway.ldif and 100 people
#                              of make_people_ldif.py), anonymous binds
#   VMRN_LDAP_LIMITED_PORT     the same data, at most 4 entries per search
#                              (more: sizeLimitExceeded)
#   VMRN_LDAP_NOMAIL_PORT      the same data; mail can be searched for but
#                              is not returned with the entries
#   VMRN_LDAP_OTHERCASE_PORT   slapd whose names come back in mixed case
#                              (core, cosine, inetorgperson, othercase.schema)
#   VMRN_LDAP_REFUSING_PORT    slapd with the gateway's data that refuses
#                              anonymous binds
#   VMRN_LDAP_TLS_PORT         slapd with the gateway's data, a certificate
#                              made here (VMRN_LDAP_TLS_CA: its authority, a
#                              PEM file) and StartTLS; only bound users read
#                              (anonymous binds succeed and see nothing); the
#                              one bind DN is VMRN_LDAP_TLS_BINDDN with the
#                              password VMRN_LDAP_TLS_PASSWORD
#   VMRN_LDAPS_PORT            the same slapd's ldaps:// listener
#   VMRN_LDAP_TLS_LOG          that slapd's log (connections, operations):
#                              every bind it saw
#   VMRN_LDAP_SILENT_PORT      accepts connections and never answers
#   VMRN_LDAP_SILENT5_PORT     accepts connections, never answers, and closes
#                              each 5 seconds after accepting it
#   VMRN_LDAP_REFERRING_PORT   slapd with the gateway's data and a referral
#                              object (cn=elsewhere under the base) whose
#                              ref is VMRN_LDAP_SILENT5_PORT: every subtree
#                              search of the base returns, beside its
#                              entries, a reference to a server that never
#                              answers (as Active Directory refers a search
#                              at a domain's root to its other partitions);
#                              a client that chases it is let go after 5 s
#   VMRN_LDAP_BIND_SILENT_PORT answers the bind, then nothing else
#   VMRN_LDAP_BIND_CLOSE_PORT  answers the bind, then closes the connection
#   VMRN_LDAP_CLOSED_PORT      nothing listens there
#   VMRN_LDAP_BASE             search base of the gateway and refusing ones
#   VMRN_LDAP_OTHERCASE_BASE   search base of the mixed-case one
#   VMRN_LDAP_EXTRA_PORT       only when VMRN_LDAP_EXTRA_LDIF names a file:
#                              slapd with the gateway's schema and that data
#                              (its suffix the gateway's base)
#
# Each server is also bounded on its own: none outlives
# VMRN_DIRECTORY_LIFETIME seconds (default 1500, CTest's default time-out),
# even if this script is killed without the chance to stop them.
set -u

here=$(cd "$(dirname "$0")" && pwd)
lifetime=${VMRN_DIRECTORY_LIFETIME:-1500}

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi
for tool in slapd slapadd ldapsearch python3 timeout openssl; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "with_directory: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
PATH=$PATH:/usr/sbin

work=$(mktemp -d "${TMPDIR:-/tmp}/vmrn-directory.XXXXXX") || exit 1
pids=()

# stop PID...: TERM, then KILL for any still there after 5 seconds.
stop() {
  local p i
  for p in "$@"; do kill -TERM "$p" 2>/dev/null; done
  for p in "$@"; do
    for i in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
  done
  wait "$@" 2>/dev/null
}

stop_all() {
  local f p
  [ ${#pids[@]} -gt 0 ] && stop "${pids[@]}"
  # A slapd whose timeout was killed hard would be left: end it by the pid
  # it wrote, if that is still one of ours.
  for f in "$work"/*/slapd.pid; do
    [ -f "$f" ] || continue
    p=$(cat "$f")
    grep -qF "$work/" "/proc/$p/cmdline" 2>/dev/null && kill -KILL "$p"
  done
  rm -rf "$work"
}

cmd_pid=
# On a signal, stop CMD too, then the servers (EXIT).
on_signal() {
  [ -n "$cmd_pid" ] && stop "$cmd_pid"
  exit "$1"
}
trap stop_all EXIT
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

fail() {
  echo "with_directory: $*" >&2
  local log
  for log in "$work"/*/log "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

free_port() {
  python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ldapsearch's exit status is the LDAP result code (255: no server there;
# 124: no answer in time).
probe() {
  timeout 5 ldapsearch -x -H "ldap://127.0.0.1:$1" -o nettimeout=2 -l 2 \
    -b "" -s base "(objectClass=*)" 1.1 >/dev/null 2>&1
}

# start_slapd NAME SUFFIX LDIF EXPECTED-PROBE-STATUS CONFIG-LINES...
# Loads LDIF into a new mdb database and starts slapd on a free port;
# sets the variable port to that port. With ldaps=1 it listens on a second
# free port for ldaps:// too (the variable ldaps_port); debug sets slapd's
# log level (default 0: nothing); db_lines are lines for the database's own
# section (the CONFIG-LINES come before it, in the global one).
start_slapd() {
  local name=$1 suffix=$2 ldif=$3 expect=$4; shift 4
  local dir=$work/$name try i rc
  mkdir -p "$dir/db"
  {
    printf '%s\n' "$@"
    cat <<EOF
pidfile $dir/slapd.pid
argsfile $dir/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
database mdb
suffix "$suffix"
directory $dir/db
maxsize 10485760
EOF
    [ -n "${db_lines:-}" ] && printf '%s\n' "$db_lines"
  } >"$dir/slapd.conf"
  slapadd -q -f "$dir/slapd.conf" -l "$ldif" >"$dir/log" 2>&1 \
    || fail "slapadd of $ldif failed"
  for try in 1 2 3 4 5; do
    port=$(free_port) || fail "no free port"
    local urls="ldap://127.0.0.1:$port/"
    if [ "${ldaps:-0}" = 1 ]; then
      ldaps_port=$(free_port) || fail "no free port"
      # Also on 127.0.0.2, a name the certificate does not hold.
      urls="$urls ldaps://127.0.0.1:$ldaps_port/ ldaps://127.0.0.2:$ldaps_port/"
    fi
    # -d: stays in the foreground, so that timeout and we keep hold of it.
    timeout "$lifetime" slapd -d "${debug:-0}" -f "$dir/slapd.conf" \
      -h "$urls" </dev/null >>"$dir/log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    for i in $(seq 100); do
      probe "$port"; rc=$?
      if [ "$rc" -ne 255 ]; then
        # Something answered. A slapd that could not take the port (someone
        # else's server answered) ends within moments of starting.
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || break
        [ "$rc" -eq "$expect" ] && return 0
        fail "slapd $name answered with status $rc, wanted $expect"
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
  fail "slapd $name did not come up (last probe status $rc, wanted $expect)"
}

# start_silent MODE: sets port to the port of a new silent endpoint.
start_silent() {
  local file=$work/silent-$1.port i
  python3 "$here/silent_server.py" "$1" "$lifetime" "$file" \
    </dev/null >"$work/silent-$1.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for i in $(seq 100); do
    if [ -s "$file" ]; then port=$(cat "$file"); return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "silent server ($1) did not come up"
}

base=o=velmoran
otherbase=o=othercase
schemas=/etc/ldap/schema

gateway=$work/gateway.ldif
{ cat "$here/gateway.ldif"; echo; python3 "$here/make_people_ldif.py" --no-suffix 100; } >"$gateway" \
  || fail "cannot write the gateway's data"

start_slapd gateway "$base" "$gateway" 0 \
  "include $here/gateway.schema"
export VMRN_LDAP_PORT=$port

start_slapd limited "$base" "$gateway" 0 \
  "include $here/gateway.schema" "sizelimit 4"
export VMRN_LDAP_LIMITED_PORT=$port

# search: the filters may use mail, but no entry shows its values.
start_slapd nomail "$base" "$gateway" 0 \
  "include $here/gateway.schema" "access to attrs=mail by * search" \
  "access to * by * read"
export VMRN_LDAP_NOMAIL_PORT=$port

start_slapd othercase "$otherbase" "$here/othercase.ldif" 0 \
  "include $schemas/core.schema" "include $schemas/cosine.schema" \
  "include $schemas/inetorgperson.schema" "include $here/othercase.schema"
export VMRN_LDAP_OTHERCASE_PORT=$port

# TLS: a certificate authority and a server certificate for 127.0.0.1 and
# localhost, made for this run.
tls=$work/tls
mkdir -p "$tls"
{
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vmrn test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server.key" -out "$tls/server.csr" &&
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    "basicConstraints=CA:FALSE" "keyUsage=digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" >"$tls/server.ext" &&
  openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/ca.pem" \
    -CAkey "$tls/ca.key" -CAcreateserial -extfile "$tls/server.ext" \
    -out "$tls/server.pem"
} >"$work/openssl.log" 2>&1 || fail "openssl could not make the certificates"

tls_binddn="cn=reader,$base"
tls_password="Reader-Secret-7"
# The root DN is the one account: it binds without an entry of its own.
# 256: slapd's "stats" log, one line per connection and operation.
ldaps=1 debug=256 db_lines="rootdn \"$tls_binddn\"
rootpw $tls_password" start_slapd tls "$base" "$gateway" 0 \
  "include $here/gateway.schema" \
  "TLSCACertificateFile $tls/ca.pem" "TLSCertificateFile $tls/server.pem" \
  "TLSCertificateKeyFile $tls/server.key" \
  "access to dn.base=\"\" by * read" "access to * by users read by * none"
export VMRN_LDAP_TLS_PORT=$port VMRN_LDAPS_PORT=$ldaps_port
export VMRN_LDAP_TLS_LOG=$work/tls/log VMRN_LDAP_TLS_CA=$tls/ca.pem
export VMRN_LDAP_TLS_BINDDN=$tls_binddn VMRN_LDAP_TLS_PASSWORD=$tls_password

# 48: inappropriateAuthentication, the answer to the refused anonymous bind.
start_slapd refusing "$base" "$here/gateway.ldif" 48 \
  "include $here/gateway.schema" "disallow bind_anon"
export VMRN_LDAP_REFUSING_PORT=$port

start_silent accept
export VMRN_LDAP_SILENT_PORT=$port
start_silent accept-for:5
export VMRN_LDAP_SILENT5_PORT=$port

# After the silent endpoint that its referral names.
referring=$work/referring.ldif
{
  cat "$gateway"
  printf '%s\n' "" "dn: cn=elsewhere,$base" "objectClass: referral" \
    "objectClass: extensibleObject" "cn: elsewhere" \
    "ref: ldap://127.0.0.1:$VMRN_LDAP_SILENT5_PORT/cn=elsewhere,$base"
} >"$referring" || fail "cannot write the referring directory's data"
start_slapd referring "$base" "$referring" 0 "include $here/gateway.schema"
export VMRN_LDAP_REFERRING_PORT=$port

start_silent bind-then-silent
export VMRN_LDAP_BIND_SILENT_PORT=$port
start_silent bind-then-close
export VMRN_LDAP_BIND_CLOSE_PORT=$port

if [ -n "${VMRN_LDAP_EXTRA_LDIF:-}" ]; then
  start_slapd extra "$base" "$VMRN_LDAP_EXTRA_LDIF" 0 \
    "include $here/gateway.schema"
  export VMRN_LDAP_EXTRA_PORT=$port
fi

export VMRN_LDAP_CLOSED_PORT=$(free_port)
export VMRN_LDAP_BASE=$base
export VMRN_LDAP_OTHERCASE_BASE=$otherbase

# CMD runs in the background (keeping our standard input) so that a signal
# to this script is handled at once, not only once CMD has ended.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
exit $?
