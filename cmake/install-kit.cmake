# What the kits hold, by install component (both builds installed into one prefix give the
# Linux kit; cmake/package-archives.cmake packs each archive from the components it needs):
#
#   tool           bin/zobrin-onefile (host build), bin/zobrin-onefile.exe (Windows build)
#   templates      share/zobrin-onefile/templates/  launcher-gui.exe, launcher-console.exe
#                  share/zobrin-onefile/launcher.ico  the default icon        (Windows build)
#   cmake_package  lib/cmake/ZobrinOnefile/  the CMake package               (either build)
#
# `zobrin-onefile build` finds the templates and the icon relative to its own location, and the
# CMake package finds the tool relative to its own: a kit works wherever it lies.
include(CMakePackageConfigHelpers)
install(TARGETS zobrin-onefile RUNTIME DESTINATION bin COMPONENT tool)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/ZobrinOnefileConfig.cmake
              ${CMAKE_BINARY_DIR}/ZobrinOnefileConfigVersion.cmake
        DESTINATION lib/cmake/ZobrinOnefile COMPONENT cmake_package)
if(CMAKE_CROSSCOMPILING)
  install(FILES $<TARGET_FILE:launcher-gui> $<TARGET_FILE:launcher-console>
          DESTINATION share/zobrin-onefile/templates COMPONENT templates)
  install(FILES ${PROJECT_SOURCE_DIR}/launcher/driver/resources/launcher.ico
          DESTINATION share/zobrin-onefile COMPONENT templates)
endif()
