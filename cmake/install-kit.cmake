# `cmake --install` of the Windows build and of the host build into one prefix gives:
#
#   bin/zobrin-onefile                          the build tool (host build)
#   lib/cmake/ZobrinOnefile/                    the CMake package (host build)
#   share/zobrin-onefile/templates/             launcher-gui.exe, launcher-console.exe
#   share/zobrin-onefile/launcher.ico           the default icon
#
# `zobrin-onefile build` finds the templates and the icon relative to its own location.
if(CMAKE_CROSSCOMPILING)
  install(FILES $<TARGET_FILE:launcher-gui> $<TARGET_FILE:launcher-console>
          DESTINATION share/zobrin-onefile/templates)
  install(FILES ${PROJECT_SOURCE_DIR}/launcher/driver/resources/launcher.ico DESTINATION share/zobrin-onefile)
else()
  include(CMakePackageConfigHelpers)
  install(TARGETS zobrin-onefile RUNTIME DESTINATION bin)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/ZobrinOnefileConfig.cmake
                ${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
          DESTINATION lib/cmake/ZobrinOnefile)
endif()
