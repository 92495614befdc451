#!/usr/bin/env bash
# A launcher image signed with Authenticode (osslsigncode, a throwaway self-signed certificate)
# verifies, stops verifying when a byte changes, and still runs under Wine.
#
#   signing_test.sh WINDOWS_BUILD IMAGE WORK_DIR
set -euo pipefail
windows=$1 image=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zobrin Test Signing" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Image Probe" \
  -in "$image" -out "$work/signed.exe" >/dev/null

osslsigncode verify -CAfile "$work/cert.pem" "$work/signed.exe" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "the signed image does not verify"; }
if osslsigncode verify -CAfile "$work/cert.pem" "$image" >/dev/null 2>&1; then
  fail "the unsigned image verifies"
fi
# A changed byte in the code must break the signature.
cp "$work/signed.exe" "$work/tampered.exe"
printf '\xcc' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc status=none
if osslsigncode verify -CAfile "$work/cert.pem" "$work/tampered.exe" >/dev/null 2>&1; then
  fail "a tampered image verifies"
fi

status=0
out=$("$windows/wine-run" "$work/signed.exe" 1000 </dev/null) || status=$?
echo "$out"
[ "$status" -eq 0 ] || fail "the signed image ended with $status"
grep -q "^reached: " <<<"$out" || fail "the signed image's main module did not run to its end"
echo "PASS"
