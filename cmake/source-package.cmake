# Sources this project compiles from Debian source packages, which scripts/setup.sh unpacks into
# a cache outside the repository, shared by every clone on the machine.
#
# zobrin_source_package(LABEL CACHE_VARIABLE DEFAULT_DIRECTORY MARKER VERSION_VARIABLE)
#   Sets the cache path CACHE_VARIABLE (DEFAULT_DIRECTORY unless given), stops the configuration
#   when MARKER (a file relative to it) is missing, and sets VERSION_VARIABLE to the package's
#   VERSION file, which it also prints.
function(zobrin_source_package label cache_variable default_directory marker version_variable)
  set(${cache_variable} "${default_directory}" CACHE PATH "Unpacked ${label} source package")
  set(directory "${${cache_variable}}")
  if(NOT EXISTS "${directory}/${marker}")
    message(FATAL_ERROR "${label} sources not found in ${directory}: run scripts/setup.sh")
  endif()
  file(READ "${directory}/VERSION" version)
  string(STRIP "${version}" version)
  message(STATUS "${label} from Debian source package ${version}")
  set(${version_variable} "${version}" PARENT_SCOPE)
endfunction()
