#!/bin/sh
# snmpd "pass" handler of the tests: a network printer's identification and a
# few values of other types below .1.3.6.1.4.1.367.3.2.1.
# snmpd calls it as "<script> -g <oid>" (GET) or "-n" (GETNEXT, not answered).
[ "$1" = "-g" ] || exit 0
base=.1.3.6.1.4.1.367.3.2.1
case "$2" in
  $base.1.1.11.0) printf '%s\nstring\n%s\n' "$2" "MFG:RICOH;MDL:Aficio MP W2400;" ;;
  $base.9.1) printf '%s\ninteger\n42\n' "$2" ;;
  $base.9.2) printf '%s\ntimeticks\n123456\n' "$2" ;;
  $base.9.3) printf '%s\ncounter\n7\n' "$2" ;;
  $base.9.4) printf '%s\nipaddress\n10.1.2.3\n' "$2" ;;
  # An octet string of 1200 bytes: more than a printer sends, less than a datagram.
  $base.9.5) v=''; i=0; while [ $i -lt 120 ]; do v="${v}ABCDEFGHIJ"; i=$((i+1)); done; printf '%s\nstring\n%s\n' "$2" "$v" ;;
  # Not the three lines snmpd expects.
  $base.9.6) printf 'garbage \001\002 without a type\n' ;;
  $base.9.7) printf '%s\nnosuchtype\n1\n' "$2" ;;
  *) ;;
esac
exit 0
