# Assembling launcher images inside this build: an application directory is packed into
# attached data by the host build tool, and linked with the launcher library, the build's
# configuration and the image resources (manifest, version information, icons) into one
# executable.

set(ZOBRIN_HOST_TOOL "" CACHE FILEPATH "The host build of zobrin-onefile")
if(NOT EXISTS "${ZOBRIN_HOST_TOOL}")
  message(FATAL_ERROR "Set ZOBRIN_HOST_TOOL to the host build of zobrin-onefile (scripts/test.sh does)")
endif()
set(ZOBRIN_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../launcher/driver/resources)
cmake_path(NORMAL_PATH ZOBRIN_RESOURCE_DIR)

# Linker settings of every launcher image (GUI subsystem 5.2, the main thread's stack, address
# space settings, no time stamp), shared with the build tool.
file(STRINGS ${ZOBRIN_RESOURCE_DIR}/image_link_options.txt ZOBRIN_IMAGE_LINK_OPTIONS REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZOBRIN_RESOURCE_DIR}/image_link_options.txt)

function(_zobrin_c_wide_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "L\"${text}\"" PARENT_SCOPE)
endfunction()

# Texts inside a .rc string: backslashes are escapes there, and quotes are doubled.
function(_zobrin_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# zobrin_pack_application(OUTPUT blob APP_DIR dir MAIN name [DEPENDS ...])
# Packs `dir` (with `name` as its main module) into the attached data file `blob`.
function(zobrin_pack_application)
  cmake_parse_arguments(ARG "" "OUTPUT;APP_DIR;MAIN" "DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${ZOBRIN_HOST_TOOL} pack ${ARG_APP_DIR} --main ${ARG_MAIN} -o ${ARG_OUTPUT} --quiet --level 3
    DEPENDS ${ARG_DEPENDS} ${ZOBRIN_HOST_TOOL}
    COMMENT "Packing ${ARG_APP_DIR}"
    VERBATIM)
endfunction()

# zobrin_add_launcher_image(target PAYLOAD blob [OUTPUT_NAME name] [PATH_SPEC spec]
#                           [COMPANY text] [PRODUCT text] [DESCRIPTION text] [VERSION a.b.c.d]
#                           [ICON file.ico])
# Links a launcher executable `name`.exe (default: the target's name) carrying the attached data
# file `blob`. The company, product and version texts go both into the version information and
# into the path-spec keywords {COMPANY}, {PRODUCT} and {VERSION}.
function(zobrin_add_launcher_image target)
  cmake_parse_arguments(ARG "" "PAYLOAD;OUTPUT_NAME;PATH_SPEC;COMPANY;PRODUCT;DESCRIPTION;VERSION;ICON" "" ${ARGN})
  foreach(setting IN ITEMS
      "OUTPUT_NAME=${target}" "PATH_SPEC={TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}" "COMPANY=Zobrin"
      "PRODUCT=${target}" "VERSION=1.0.2.0" "ICON=${ZOBRIN_RESOURCE_DIR}/launcher.ico")
    string(REGEX MATCH "^[^=]+" name "${setting}")
    string(LENGTH "${name}=" skip)
    string(SUBSTRING "${setting}" ${skip} -1 value)
    if(NOT DEFINED ARG_${name})
      set(ARG_${name} "${value}")
    endif()
  endforeach()
  if(NOT DEFINED ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${ARG_PRODUCT}")
  endif()
  if(NOT ARG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${target}: VERSION must be four numbers A.B.C.D, not '${ARG_VERSION}'")
  endif()
  set(ZOBRIN_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/attached/${target})
  set(ZOBRIN_ATTACHED_DATA_FILE ${ARG_PAYLOAD})
  configure_file(${ZOBRIN_RESOURCE_DIR}/attached_data.S.in ${generated}/attached_data.S @ONLY)

  _zobrin_c_wide_literal(ZOBRIN_PATH_SPEC "${ARG_PATH_SPEC}")
  _zobrin_c_wide_literal(ZOBRIN_COMPANY "${ARG_COMPANY}")
  _zobrin_c_wide_literal(ZOBRIN_PRODUCT "${ARG_PRODUCT}")
  _zobrin_c_wide_literal(ZOBRIN_VERSION "${ARG_VERSION}")
  configure_file(${ZOBRIN_RESOURCE_DIR}/build_config.cpp.in ${generated}/build_config.cpp @ONLY)

  set(ZOBRIN_MANIFEST_FILE ${ZOBRIN_RESOURCE_DIR}/launcher.manifest)
  set(ZOBRIN_ICON_FILE ${ARG_ICON})
  set(ZOBRIN_FILE_NAME ${ARG_OUTPUT_NAME})
  foreach(text IN ITEMS COMPANY PRODUCT DESCRIPTION VERSION)
    _zobrin_rc_string(ZOBRIN_${text} "${ARG_${text}}")
  endforeach()
  configure_file(${ZOBRIN_RESOURCE_DIR}/launcher.rc.in ${generated}/launcher.rc @ONLY)
  add_custom_command(OUTPUT ${generated}/launcher_resources.o
    COMMAND ${CMAKE_RC_COMPILER} -O coff ${generated}/launcher.rc ${generated}/launcher_resources.o
    DEPENDS ${generated}/launcher.rc ${ZOBRIN_MANIFEST_FILE} ${ZOBRIN_ICON_FILE}
    VERBATIM)

  add_executable(${target} ${generated}/attached_data.S ${generated}/build_config.cpp
                 ${generated}/launcher_resources.o)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  set_source_files_properties(${generated}/attached_data.S PROPERTIES OBJECT_DEPENDS ${ARG_PAYLOAD})
  target_link_libraries(${target} PRIVATE zobrin_launcher_entry zobrin_launcher)
  target_link_options(${target} PRIVATE ${ZOBRIN_IMAGE_LINK_OPTIONS})
endfunction()
