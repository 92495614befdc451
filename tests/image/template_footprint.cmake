# The launcher templates' footprint: each at most 200 KB, and linked with no member of the C++
# run time, of winpthreads or of the exception unwinder (their link maps name every archive
# member they took in). Every launcher a user ships carries a template, and those libraries
# would bring std::terminate, abort() and their message boxes back with them.
#
#   cmake -DTEMPLATE_DIR=... -DMAP_DIR=... -P template_footprint.cmake
set(limit 204800)
set(failures)
foreach(subsystem IN ITEMS gui console)
  file(SIZE ${TEMPLATE_DIR}/launcher-${subsystem}.exe size)
  message(STATUS "launcher-${subsystem}.exe: ${size} bytes")
  if(size GREATER limit)
    list(APPEND failures "launcher-${subsystem}.exe is ${size} bytes, over ${limit}")
  endif()
  file(STRINGS ${MAP_DIR}/launcher-${subsystem}.map members REGEX "(libstdc\\+\\+|libpthread|libgcc_eh)\\.a\\(")
  if(members)
    list(GET members 0 first)
    list(APPEND failures "launcher-${subsystem}.exe links ${first}")
  endif()
endforeach()
if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
