# The archives that users download, packed by CPack from the installs of this (Windows) build
# and of the host build (scripts/package.sh runs `cpack -G TGZ` for the Linux one and
# `cpack -G ZIP` for the Windows one, here). Each unpacks into one directory,
# zobrin-onefile-VERSION-PLATFORM/, laid out as cmake/install-kit.cmake describes:
#
#   zobrin-onefile-VERSION-linux-ARCH.tar.gz  the host build's tool
#   zobrin-onefile-VERSION-windows-x64.zip    this build's tool (zobrin-onefile.exe)
#
# and in both, this build's templates, icon and CMake package. They are written to
# ZOBRIN_PACKAGE_DIRECTORY, packages/ beside this build (BUILD_ROOT/packages), with a .sha256
# file each. cmake/package-archive-contents.cmake picks each archive's installs.

get_filename_component(ZOBRIN_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/../packages ABSOLUTE)
string(TOLOWER "${CMAKE_HOST_SYSTEM_PROCESSOR}" host_processor)
# Read at packing time by that file: the archives' names, without their extensions.
set(CPACK_ZOBRIN_LINUX_NAME zobrin-onefile-${PROJECT_VERSION}-linux-${host_processor})
set(CPACK_ZOBRIN_WINDOWS_NAME zobrin-onefile-${PROJECT_VERSION}-windows-x64)
set(ZOBRIN_LINUX_ARCHIVE ${ZOBRIN_PACKAGE_DIRECTORY}/${CPACK_ZOBRIN_LINUX_NAME}.tar.gz)
set(ZOBRIN_WINDOWS_ARCHIVE ${ZOBRIN_PACKAGE_DIRECTORY}/${CPACK_ZOBRIN_WINDOWS_NAME}.zip)
# For scripts/package.sh and scripts/install-kit.sh.
set(ZOBRIN_PACKAGE_DIRECTORY ${ZOBRIN_PACKAGE_DIRECTORY} CACHE INTERNAL "Where the archives are written")
set(ZOBRIN_LINUX_ARCHIVE ${ZOBRIN_LINUX_ARCHIVE} CACHE INTERNAL "The Linux archive")
set(ZOBRIN_WINDOWS_ARCHIVE ${ZOBRIN_WINDOWS_ARCHIVE} CACHE INTERNAL "The Windows archive")

set(CPACK_PACKAGE_NAME zobrin-onefile)
set(CPACK_PACKAGE_VENDOR Zobrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${ZOBRIN_PACKAGE_DIRECTORY})
set(CPACK_GENERATOR TGZ ZIP)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-archive-contents.cmake)
# Read at packing time by that file: where the two builds are.
set(CPACK_ZOBRIN_HOST_BUILD ${ZOBRIN_HOST_BUILD})
set(CPACK_ZOBRIN_WINDOWS_BUILD ${CMAKE_BINARY_DIR})
include(CPack)
