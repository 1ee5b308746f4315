# Runs inside the VM of run_in_vm.sh (busybox sh, as root, programs in /t): first the
# guard's own tests against the real kernel, then TolvanFilter end to end: with a rule
# that protects /scratch/secret/*, mv, ln, rm, truncate and chmod of a protected file fail
# with EPERM and leave it as it was, the same on an unprotected file succeed, and once the
# filter is killed nothing is refused any more.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "active LSMs: $(cat /sys/kernel/security/lsm)"
if /t/tolvan_filter_lsm_test --gtest_brief=1; then pass "tolvan_filter_lsm_test"; else fail "tolvan_filter_lsm_test"; fi

mount -t tmpfs scratch /scratch
mkdir -p /scratch/secret /scratch/open /scratch/asked /run/tolvan
echo secret >/scratch/secret/doc.txt
echo asked >/scratch/asked/doc.txt
echo plain >/scratch/open/doc.txt
start=$(cut -d' ' -f1 /proc/uptime)
TOLVAN_RUNTIME_DIR=/run/tolvan/ /t/TolvanFilter --foreground --mount /scratch 2>/tmp/filter.log &
filter=$!
wait_log() {  # text, tenths of a second
  i=0
  while ! grep -q "$1" /tmp/filter.log; do
    i=$((i + 1))
    [ $i -gt "$2" ] && return 1
    sleep 0.1
  done
}
if ! wait_log "running: port" 300; then
  fail "TolvanFilter did not start"
  cat /tmp/filter.log
  exit 1
fi
if grep -q "mode: BPF LSM" /tmp/filter.log; then pass "start-up line says BPF LSM"; else fail "no BPF LSM start-up line"; fi
# A block rule on /scratch/secret, an ask rule on /scratch/asked whose service allows.
/t/tolvan_filter_rule_upload /run/tolvan/ "/scratch/secret/*" "ask:/scratch/asked/*" >/tmp/service.log 2>&1 &
service=$!
wait_log "covered in the kernel: 2 files" 300 || fail "the covering walk did not finish"
grep "covered in the kernel" /tmp/filter.log

# Inode, mode, links, size and time; the content is compared once the filter is gone (its
# fanotify half judges reads of the protected file, which this proof is not about).
state() { ls -lin --full-time "$1" 2>&1; }
# expect_refused NAME COMMAND...: fails with EPERM and leaves the protected file as it was
expect_refused() {
  name=$1
  shift
  before=$(state /scratch/secret/doc.txt)
  out=$("$@" 2>&1)
  rc=$?
  after=$(state /scratch/secret/doc.txt)
  case "$out" in *"not permitted"*) eperm=1 ;; *) eperm=0 ;; esac
  if [ $rc -ne 0 ] && [ $eperm -eq 1 ] && [ "$before" = "$after" ]; then
    pass "$name of a protected file is refused with EPERM"
  else
    fail "$name of a protected file: status $rc, output '$out', before '$before', after '$after'"
  fi
}
expect_done() {
  name=$1
  shift
  if out=$("$@" 2>&1); then pass "$name $2"; else fail "$name: $out"; fi
}
S=/scratch/secret/doc.txt
O=/scratch/open/doc.txt
expect_refused "mv" mv $S /scratch/open/moved
expect_refused "ln" ln $S /scratch/open/linked
expect_refused "rm" rm -f $S
expect_refused "truncate" truncate -s 0 $S
expect_refused "chmod" chmod 600 $S
expect_refused "mv onto it" mv $O $S
expect_refused "creation in the protected folder" touch /scratch/secret/new
expect_done "mv" mv $O /scratch/open/moved
expect_done "ln" ln /scratch/open/moved /scratch/open/linked
expect_done "truncate" truncate -s 0 /scratch/open/moved
expect_done "chmod" chmod 600 /scratch/open/moved
expect_done "rm" rm -f /scratch/open/linked
grep "refused in the kernel" /tmp/filter.log | head -n 3
if grep -q "refused in the kernel: rename .* by pid [0-9]* mv" /tmp/filter.log &&
   grep -q "refused in the kernel: link .* by pid [0-9]* ln" /tmp/filter.log; then
  pass "refusals are logged with the program"
else
  fail "no refusal log line naming mv"
fi

# Where the rule asks, the kernel refuses at once and the filter raises the question; once
# the service allowed it, the retry goes through.
out=$(/t/tolvan_lsm_retry /scratch/asked/doc.txt /scratch/open/asked)
case "$out" in "first: EPERM, done after"*)
  pass "a change the rule asks about is refused at once and its retry goes through once allowed ($out)" ;;
  *) fail "retry of an asked rename: '$out'" ;; esac
kill -9 $service 2>/dev/null

kill -9 $filter
wait $filter 2>/dev/null
if [ "$(cat $S)" = "secret" ]; then pass "the protected file kept its content"; else fail "content of $S: $(cat $S)"; fi
expect_done "after the filter is killed, mv" mv $S /scratch/open/freed
expect_done "after the filter is killed, chmod" chmod 600 /scratch/open/freed
expect_done "after the filter is killed, rm" rm /scratch/open/freed
end=$(cut -d' ' -f1 /proc/uptime)
echo "end to end in the VM: $start s to $end s of uptime"
[ $failures -eq 0 ] || { cat /tmp/filter.log; exit 1; }
exit 0
