# Assembling launcher images inside this build: an application directory is packed into
# attached data by the host build tool, and linked with the launcher library and the build's
# configuration into one executable.

set(ZOBRIN_HOST_TOOL "" CACHE FILEPATH "The host build of zobrin-onefile")
if(NOT EXISTS "${ZOBRIN_HOST_TOOL}")
  message(FATAL_ERROR "Set ZOBRIN_HOST_TOOL to the host build of zobrin-onefile (scripts/test.sh does)")
endif()

# Linker settings of every launcher image: GUI subsystem 5.2, relocatable with a randomised
# 64-bit address space, no-execute compatible, and a 9,863,168-byte main-thread stack (the
# application's run_code runs on that thread in the child).
set(ZOBRIN_IMAGE_LINK_OPTIONS
  -municode -mwindows
  -Wl,--stack,0x968000
  -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,2
  -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)

function(_zobrin_c_wide_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "L\"${text}\"" PARENT_SCOPE)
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

# zobrin_add_launcher_image(target PAYLOAD blob [PATH_SPEC spec] [COMPANY text] [PRODUCT text]
#                           [VERSION a.b.c.d])
# Links a launcher executable carrying the attached data file `blob`.
function(zobrin_add_launcher_image target)
  cmake_parse_arguments(ARG "" "PAYLOAD;PATH_SPEC;COMPANY;PRODUCT;VERSION" "" ${ARGN})
  if(NOT DEFINED ARG_PATH_SPEC)
    set(ARG_PATH_SPEC "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}")
  endif()
  if(NOT DEFINED ARG_COMPANY)
    set(ARG_COMPANY "Zobrin")
  endif()
  if(NOT DEFINED ARG_PRODUCT)
    set(ARG_PRODUCT "${target}")
  endif()
  if(NOT DEFINED ARG_VERSION)
    set(ARG_VERSION "1.0.2.0")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/attached/${target})
  file(MAKE_DIRECTORY ${generated})
  file(WRITE ${generated}/attached_data.S
"/* The application's attached data, in the image's read-only data. */
    .section .rdata,\"dr\"
    .balign 16
    .globl attached_data
attached_data:
    .incbin \"${ARG_PAYLOAD}\"
attached_data_end:
    .balign 8
    .globl attached_data_length
attached_data_length:
    .quad attached_data_end - attached_data
")
  _zobrin_c_wide_literal(spec "${ARG_PATH_SPEC}")
  _zobrin_c_wide_literal(company "${ARG_COMPANY}")
  _zobrin_c_wide_literal(product "${ARG_PRODUCT}")
  _zobrin_c_wide_literal(version "${ARG_VERSION}")
  file(WRITE ${generated}/build_config.cpp.in
"#include \"driver/build_config.h\"
extern \"C\" {
const wchar_t build_target_path_spec[] = ${spec};
const wchar_t build_company[] = ${company};
const wchar_t build_product[] = ${product};
const wchar_t build_version[] = ${version};
const wchar_t build_file_version[] = ${version};
const wchar_t build_product_version[] = ${version};
}
")
  configure_file(${generated}/build_config.cpp.in ${generated}/build_config.cpp COPYONLY)
  add_executable(${target} ${generated}/attached_data.S ${generated}/build_config.cpp)
  set_source_files_properties(${generated}/attached_data.S PROPERTIES OBJECT_DEPENDS ${ARG_PAYLOAD})
  target_link_libraries(${target} PRIVATE zobrin_launcher_entry zobrin_launcher)
  target_link_options(${target} PRIVATE ${ZOBRIN_IMAGE_LINK_OPTIONS})
endfunction()
