# Runs inside the VM of driver/filter/lsm/vm/run_in_vm.sh: the guard's benchmark on a
# tmpfs, medians of 7, bare and guarded runs interleaved. Emulation distorts times: read the ratios, not the figures.
#   driver/filter/lsm/vm/run_in_vm.sh build/release/vm-bench bench/filter_lsm/vm_bench.sh \
#     build/release/bench/filter_lsm_bench
# then read build/release/vm-bench/console.log.
mount -t tmpfs scratch /scratch
cd /scratch
TMPDIR=/scratch /t/filter_lsm_bench --benchmark_repetitions=7 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_enable_random_interleaving=true --benchmark_color=false
