# Sourced by scripts/bench.sh: the readers of the settings, translation and
# theme files on inputs far beyond real ones.
run files_bench "$tmp/files.log" "$bin/files_bench" \
  --benchmark_out="$tmp/files.json" --benchmark_out_format=json
row "14.7 MB settings file of zeros: read" \
  "$(counter "$tmp/files.json" BM_SettingsFileOfZeros first_read_ms)" " ms" "<= 2000 ms" "v <= 2000"
reference "  the same in CPU time" "$(counter "$tmp/files.json" BM_SettingsFileOfZeros first_read_cpu_ms)" " ms"
row "  peak memory of the read vs the file's size" \
  "$(counter "$tmp/files.json" BM_SettingsFileOfZeros peak_extra_vs_file)" "x" "<= 8x" "v <= 8"
row "100,000 themes in 100 files vs 10,000 in 10" "$(counter "$tmp/files.json" BM_ManyThemes many_vs_few)" \
  "x" "<= 12x" "v <= 12"
reference "  the same in CPU time" "$(counter "$tmp/files.json" BM_ManyThemes many_vs_few_cpu)" "x"
reference "  100,000 themes loaded" "$(counter "$tmp/files.json" BM_ManyThemes hundred_thousand_ms)" " ms"
row "351 KB translation file (a 100 KB name over 20,000 members)" \
  "$(counter "$tmp/files.json" BM_TranslationFileOfLongNames load_ms)" " ms" "<= 100 ms" "v <= 100"
row "  its peak memory" "$(counter "$tmp/files.json" BM_TranslationFileOfLongNames peak_extra_MiB)" \
  " MiB" "<= 16 MiB" "v <= 16"
