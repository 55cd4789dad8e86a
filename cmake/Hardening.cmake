# The hardening a distribution builds its programs with: buffer checks of the C library's
# fortified functions where the compiler optimises, a stack protector, position-independent
# programs, and relocations resolved at start and then made read-only (full RELRO, -z now).
# On by default; -DVYR_HARDEN=OFF leaves the compiler's own defaults.
option(VYR_HARDEN "Build hardened programs (fortify, stack protector, PIE, full RELRO)" ON)
if(NOT VYR_HARDEN)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# _FORTIFY_SOURCE needs optimisation (an unoptimised build warns, which -Werror makes fatal),
# and AddressSanitizer checks the same calls itself; a compiler that defines it already is
# overridden so that the level is the same everywhere.
if(NOT VYR_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
