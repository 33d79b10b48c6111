#!/usr/bin/env bash
# Signs Windows programs in place (Authenticode, SHA-256) with osslsigncode.
#
# The certificate comes from TOLLIVAN_WINDOWS_SIGNING_DIR when it is set: a publisher's real one,
# as cert.pem (the certificate and its chain) and key.pem (its private key). Otherwise it is a
# test certificate, made once into ${XDG_CACHE_HOME:-~/.cache}/tollivan/windows-signing,
# outside the clone and never committed: a test CA (ca.pem, whose key is thrown away once it
# has signed) and a code-signing certificate it issued (cert.pem, key.pem; the directory 0700,
# the key 0600). Windows trusts no test certificate; osslsigncode verify -CAfile ca.pem does.
# TOLLIVAN_WINDOWS_TIMESTAMP_URL, when set, adds an RFC 3161 timestamp from that authority,
# which a real release wants: without one the signature counts only while the certificate is
# valid.
#
# Usage: scripts/sign_windows.sh FILE...   signs each file
#        scripts/sign_windows.sh --dir     prints the certificate's directory (made if need be)
set -euo pipefail

dir="${TOLLIVAN_WINDOWS_SIGNING_DIR:-${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}/windows-signing}"

make_test_certificate() {
  local work
  mkdir -p "$(dirname "$dir")"
  work="$(mktemp -d "$(dirname "$dir")/signing.XXXXXX")"
  (
    umask 077
    cd "$work"
    openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -sha256 -keyout ca.key -out ca.pem \
      -subj "/CN=Tollivan test CA (not trusted by Windows)" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey rsa:3072 -nodes -sha256 -keyout key.pem -out cert.csr \
      -subj "/CN=Tollivan test code signing"
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=codeSigning" >ext.cnf
    openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 \
      -extfile ext.cnf -out cert.pem
    rm -f ca.key ca.srl cert.csr ext.cnf
    chmod 0600 key.pem
    chmod 0644 ca.pem cert.pem
  ) >/dev/null 2>&1 || {
    rm -rf "$work"
    echo "sign_windows: making the test certificate failed" >&2
    exit 1
  }
  chmod 0700 "$work"
  # Two builds at once: the first one's certificate stays.
  mv -T "$work" "$dir" 2>/dev/null || rm -rf "$work"
}

if [ -z "${TOLLIVAN_WINDOWS_SIGNING_DIR:-}" ] && [ ! -f "$dir/key.pem" ]; then
  make_test_certificate
fi
for file in cert.pem key.pem; do
  if [ ! -f "$dir/$file" ]; then
    echo "sign_windows: $dir/$file is missing" >&2
    exit 1
  fi
done

if [ "${1-}" = --dir ]; then
  echo "$dir"
  exit 0
fi

timestamp=()
if [ -n "${TOLLIVAN_WINDOWS_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$TOLLIVAN_WINDOWS_TIMESTAMP_URL")
fi
for file in "$@"; do
  osslsigncode sign -certs "$dir/cert.pem" -key "$dir/key.pem" -h sha256 -n "Tollivan" \
    -i "https://tollivan.app" "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
done
