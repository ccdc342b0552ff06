# Sound output of the platform layer (tones and WAV files).
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(tev PRIVATE PkgConfig::ALSA)
