# Prints the tool that find_package(ZobrinOnefile) would run, from CMAKE_PREFIX_PATH; run with
# -DCMAKE_HOST_WIN32=1 it answers as on a Windows host.
#
#   cmake [-DCMAKE_HOST_WIN32=1] -DCMAKE_PREFIX_PATH=KIT -P find_kit.cmake
find_package(ZobrinOnefile 0.1 REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${ZOBRIN_ONEFILE_EXECUTABLE}")
