#!/usr/bin/env bash
# A private CA and a server certificate for 127.0.0.1 / localhost, shared by every TLS peer;
# beside it the same key in faulty certificates (faulty_certs.py).
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/tls
mkdir -p "$d"
make_faulty() {
  [ -f "$d/wrongname.pem" ] || "$ZENDPOST_PYTHON" "$here/faulty_certs.py" --ca "$d/ca.pem" \
    --ca-key "$d/ca.key" --key "$d/server.key" --out "$d"
}
if [ -f "$d/server.pem" ]; then make_faulty; exit 0; fi
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zendpost test CA" \
  -keyout "$d/ca.key" -out "$d/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > "$d/ext.cnf"
openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
  -days 2 -extfile "$d/ext.cnf" -out "$d/server.pem" 2>/dev/null
cat "$d/server.pem" "$d/server.key" > "$d/server-combined.pem"
chmod 644 "$d"/*.pem "$d"/*.key
make_faulty
