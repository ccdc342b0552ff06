# Sound output of the platform layer (tones and WAV files).
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(tev PRIVATE PkgConfig::ALSA)
# Printer lookup (the spooling itself goes through "lp").
find_library(CUPS_LIBRARY cups REQUIRED)
target_link_libraries(tev PRIVATE ${CUPS_LIBRARY})
