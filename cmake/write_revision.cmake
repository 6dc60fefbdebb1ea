# Writes the short revision of the checkout in SOURCE_DIR to OUTPUT ("unknown" without git),
# touching OUTPUT only when the revision changed: the build stamp depends on it, so a commit or
# checkout remakes the stamp and a build with nothing new leaves it alone.
set(revision "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE failed
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    set(revision "")
  endif()
endif()
if(NOT revision)
  set(revision "unknown")
endif()
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL revision)
  file(WRITE "${OUTPUT}" "${revision}")
endif()
