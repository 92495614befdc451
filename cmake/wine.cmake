# Runs the Windows test programs through Wine, in a private prefix inside the build tree.
set(ZOBRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Label of the Windows tests that start processes of their own (launchers, children, probes):
# scripts/test.sh gives only these a second attempt, since Wine now and then fails a process
# start under load. The processes of death tests do not count.
set(ZOBRIN_STARTS_PROCESSES_LABEL starts_processes)

# GoogleTest for the target, from Debian's sources.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
