# Sourced by the scripts that build and run sanitized programs (bash).
# The sanitizers of Debian 12's compilers (GCC 12, clang 14) put their shadow
# memory where a kernel randomising more than 28 bits of the address space
# (vm.mmap_rnd_bits, 32 on some newer hosts) may already have mapped the
# program: ASan then loops on "AddressSanitizer:DEADLYSIGNAL" before main, TSan
# stops. The builds run sanitized tools too, so the whole script goes without
# randomisation then.
#   without_aslr_if_needed SCRIPT [ARGS...]
# re-executes SCRIPT under setarch -R when that is needed and allowed, returns
# when it is not needed, and exits 1 saying what to run where it is refused.
without_aslr_if_needed() {
  local bits personality
  bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)
  personality=$(cat /proc/self/personality 2>/dev/null || echo 0)
  [ "$bits" -gt 28 ] || return 0
  [ "$(cat /proc/sys/kernel/randomize_va_space 2>/dev/null || echo 2)" != 0 ] || return 0
  [ $((0x$personality & 0x40000)) -eq 0 ] || return 0
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "$(basename "$1"): vm.mmap_rnd_bits=$bits is more than the sanitizers allow; running without address randomisation" >&2
    exec setarch "$(uname -m)" -R "$@"
  fi
  echo "$(basename "$1"): vm.mmap_rnd_bits=$bits is more than the sanitizers allow, and this system refuses setarch -R;" \
    "run: sudo sysctl vm.mmap_rnd_bits=28" >&2
  exit 1
}
