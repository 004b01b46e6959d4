# Sourced by the build scripts: how many compile jobs to run. The cores, but no more than the
# free memory holds at about 1.5 GB a job (sanitizer builds of the larger sources need that);
# ZEQ_JOBS overrides.
zeq_jobs() {
  if [ -n "${ZEQ_JOBS:-}" ]; then echo "$ZEQ_JOBS"; return; fi
  local cores mem_kb by_mem
  cores=$(nproc)
  mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  by_mem=$(( mem_kb * 2 / 3 / 1024 / 1024 ))
  [ "$by_mem" -ge 1 ] || by_mem=1
  if [ "$by_mem" -lt "$cores" ]; then echo "$by_mem"; else echo "$cores"; fi
}
