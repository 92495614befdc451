# `cmake --install` of the Windows build and of the host build into one prefix gives:
#
#   bin/zobrin-onefile                        the build tool (host build)
#   lib/cmake/ZobrinOnefile/                  the CMake package (host build)
#   lib/zobrin-onefile/                       launcher library, zstd decoder, entry object
#   include/zobrin-onefile/driver/            the build configuration's declarations
#   share/zobrin-onefile/                     manifest, icon, templates, link options
#
# `zobrin-onefile build` finds the last three relative to its own location.
set(_zobrin_resources ${PROJECT_SOURCE_DIR}/launcher/driver/resources)
if(CMAKE_CROSSCOMPILING)
  install(FILES $<TARGET_FILE:zobrin_launcher> $<TARGET_FILE:zstd_decoder> DESTINATION lib/zobrin-onefile)
  install(FILES $<TARGET_OBJECTS:zobrin_launcher_entry> DESTINATION lib/zobrin-onefile RENAME launcher_entry.obj)
  install(FILES ${PROJECT_SOURCE_DIR}/launcher/driver/build_config.h DESTINATION include/zobrin-onefile/driver)
  install(FILES
    ${_zobrin_resources}/launcher.manifest ${_zobrin_resources}/launcher.ico ${_zobrin_resources}/launcher.rc.in
    ${_zobrin_resources}/build_config.cpp.in ${_zobrin_resources}/attached_data.S.in
    ${_zobrin_resources}/image_link_options.txt
    DESTINATION share/zobrin-onefile)
else()
  include(CMakePackageConfigHelpers)
  install(TARGETS zobrin-onefile RUNTIME DESTINATION bin)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/ZobrinOnefileConfig.cmake
                ${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
          DESTINATION lib/cmake/ZobrinOnefile)
endif()
