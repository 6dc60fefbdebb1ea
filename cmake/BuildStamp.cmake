# The build stamp: the date, time and revision that the banner shows, taken when the programs are
# built (not when the build is configured) and kept in one generated source file, the only one a
# new commit recompiles.
#
# kaplore_revision runs on every build but rewrites stamp/revision.txt only when the revision
# changed; stamp/build_stamp.cpp is remade when that file or any source of the programs changed.
find_package(Git QUIET)
set(KAPLORE_STAMP_DIR ${CMAKE_BINARY_DIR}/stamp)
file(GLOB_RECURSE KAPLORE_PROGRAM_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.hpp
     ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/tools/*.hpp)

add_custom_target(kaplore_revision
  COMMAND ${CMAKE_COMMAND} -DGIT_EXECUTABLE=${GIT_EXECUTABLE} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${KAPLORE_STAMP_DIR}/revision.txt -P ${CMAKE_CURRENT_LIST_DIR}/write_revision.cmake
  BYPRODUCTS ${KAPLORE_STAMP_DIR}/revision.txt
  COMMENT "Checking the revision"
  VERBATIM)

add_custom_command(OUTPUT ${KAPLORE_STAMP_DIR}/build_stamp.cpp
  COMMAND ${CMAKE_COMMAND} -DREVISION_FILE=${KAPLORE_STAMP_DIR}/revision.txt
          -DOUTPUT=${KAPLORE_STAMP_DIR}/build_stamp.cpp -P ${CMAKE_CURRENT_LIST_DIR}/write_build_stamp.cmake
  DEPENDS ${KAPLORE_STAMP_DIR}/revision.txt ${KAPLORE_PROGRAM_SOURCES}
          ${CMAKE_CURRENT_LIST_DIR}/write_build_stamp.cmake
  COMMENT "Stamping the build"
  VERBATIM)

add_library(kaplore_build_stamp STATIC ${KAPLORE_STAMP_DIR}/build_stamp.cpp)
target_include_directories(kaplore_build_stamp PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_dependencies(kaplore_build_stamp kaplore_revision)
