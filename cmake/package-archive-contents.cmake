# Read by cpack once for each archive it makes (CPACK_PROJECT_CONFIG_FILE of
# cmake/package-archives.cmake): the archive's name and which install components of which build
# go into it.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_ZOBRIN_LINUX_NAME})
  set(tool_build ${CPACK_ZOBRIN_HOST_BUILD})
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_ZOBRIN_WINDOWS_NAME})
  set(tool_build ${CPACK_ZOBRIN_WINDOWS_BUILD})
else()
  message(FATAL_ERROR "zobrin-onefile is packed as TGZ (Linux) or ZIP (Windows), not ${CPACK_GENERATOR}")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${tool_build};zobrin-onefile;tool;/"
    "${CPACK_ZOBRIN_WINDOWS_BUILD};zobrin-onefile;templates;/"
    "${CPACK_ZOBRIN_WINDOWS_BUILD};zobrin-onefile;cmake_package;/")
