# Developer options: sanitizers, warnings as errors, coverage. All off by default.
option(KAPLORE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KAPLORE_WERROR "Treat compiler warnings as errors" OFF)
option(KAPLORE_COVERAGE "Build with gcov coverage instrumentation" OFF)

if(KAPLORE_SANITIZE)
  # Undefined behaviour aborts the program instead of printing and going on, so a test fails.
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitize_flags})
  # Tests that bound a process's memory allow for the sanitizers' own.
  add_compile_definitions(KAPLORE_SANITIZED=1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's instrumentation makes this warning misfire inside the standard library (<regex>).
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# The programs' own code (not the tests, whose assertion macros trip -Wdangling-else) builds
# with the stricter warnings, as errors with KAPLORE_WERROR.
function(kaplore_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow -Wmissing-declarations -Wconversion)
  if(KAPLORE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(KAPLORE_COVERAGE)
  # Atomic counters: the encoder runs threads, whose racing updates leave counts gcovr rejects.
  add_compile_options(--coverage -fprofile-update=atomic)
  add_link_options(--coverage)
endif()
