# The XML parser of both build tools, which checks and edits application manifests: expat,
# compiled for this build's platform from Debian's expat source package (unpacked by
# scripts/setup.sh into a cache outside the repository) and linked statically, so that neither
# tool depends on anything beyond what it did without it (the Linux tool on nothing, the
# Windows tool on DLLs that ship with Windows).
zobrin_source_package(expat ZOBRIN_EXPAT_SOURCE /var/cache/zobrin-onefile/expat-source expat/lib/expat.h
                      ZOBRIN_EXPAT_VERSION)

# The library alone, static, with namespace processing (a manifest's root is recognised by its
# namespace, whatever prefix it uses), without parameter entities of document type definitions
# (manifests have none; and Debian's patched sources compare XML_DTD with 1, which expat's own
# CMake configuration defines empty) and with nothing installed: the kits carry no part of it.
foreach(option IN ITEMS BUILD_TOOLS BUILD_EXAMPLES BUILD_TESTS SHARED_LIBS BUILD_DOCS BUILD_FUZZERS BUILD_PKGCONFIG
                        ENABLE_INSTALL)
  set(EXPAT_${option} OFF CACHE BOOL "" FORCE)
endforeach()
set(EXPAT_NS ON CACHE BOOL "" FORCE)
set(EXPAT_DTD OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZOBRIN_EXPAT_SOURCE}/expat ${CMAKE_BINARY_DIR}/expat EXCLUDE_FROM_ALL)
set_target_properties(expat PROPERTIES POSITION_INDEPENDENT_CODE ON)
