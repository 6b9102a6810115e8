# Compiler settings shared by every target of the project.

add_library(helmsar_options INTERFACE)
target_compile_features(helmsar_options INTERFACE cxx_std_23)
target_compile_options(helmsar_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor>
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wconversion -Wsign-conversion>
  # Floating-point results are specified bit for bit: no fused multiply-add, no reassociation.
  $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off>
  # Thread-local variables in the static TLS block, which the dynamic linker lays out when the
  # module is loaded (or refuses to load it): in the default model a loaded module's block is
  # allocated on each thread's first touch, and a failed allocation there ends the process.
  $<$<CXX_COMPILER_ID:GNU,Clang>:-ftls-model=initial-exec>
  $<$<CONFIG:Release>:-O3>)
if(HELMSAR_WERROR)
  target_compile_options(helmsar_options INTERFACE -Werror)
endif()

foreach(_helmsar_one IN LISTS HELMSAR_SANITIZER)
  if(NOT _helmsar_one MATCHES "^(address|undefined)$")
    message(FATAL_ERROR "HELMSAR_SANITIZER takes address, undefined or both (\"address;undefined\"); got '${HELMSAR_SANITIZER}'")
  endif()
endforeach()
if(HELMSAR_SANITIZER)
  list(JOIN HELMSAR_SANITIZER "," _helmsar_san)
  target_compile_options(helmsar_options INTERFACE -fsanitize=${_helmsar_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(helmsar_options INTERFACE -fsanitize=${_helmsar_san})
  # GCC's flow analysis sees through ASan's instrumentation badly and reports moves out of
  # variants as uninitialised reads; the plain build keeps the warning.
  target_compile_options(helmsar_options INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()
