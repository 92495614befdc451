# find_package(ZobrinOnefile): the kit's build tool and one function that turns a main module
# target and a directory of files into a launcher executable. Everything is found relative to
# this file, so the kit works wherever it was unpacked. The function only runs the tool, so any
# generator and compiler that make the main module (a program or a DLL) will do.
#
#   zobrin_onefile_add_launcher(TARGET MAIN_TARGET [DATA_DIR dir] [OUTPUT_NAME name] [CONSOLE]
#                               [CACHE] [PATH_SPEC spec] [COMPANY text] [PRODUCT text]
#                               [DESCRIPTION text] [VERSION a.b.c.d] [ICON file.ico] [LEVEL n]
#                               [SPLASH file.png] [NO_ERROR_DIALOG] [UAC_ADMIN]
#                               [DPI_AWARE unaware|system|per-monitor] [MANIFEST file])
#
# MAIN_TARGET is a 64-bit Windows program (an executable target; OUTPUT_NAME must then differ
# from its name, both being written to the same directory), or a SHARED library built for 64-bit
# Windows that exports run_code. The files
# below DATA_DIR are packed beside it, keeping their relative paths. The custom target TARGET
# (built by default) writes OUTPUT_NAME.exe (default: TARGET.exe) into the current binary
# directory, a console program with CONSOLE, a cached launcher with CACHE (the other options
# are the tool's options of the same names; ICON, SPLASH and MANIFEST relative to the current
# source directory); its property ZOBRIN_ONEFILE_LAUNCHER holds that
# path. ZOBRIN_ONEFILE_EXECUTABLE is the tool that runs on this machine: bin/zobrin-onefile.exe
# of the Windows kit on Windows, bin/zobrin-onefile of the Linux kit elsewhere.
get_filename_component(_zobrin_onefile_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_HOST_WIN32)
  set(ZOBRIN_ONEFILE_EXECUTABLE "${_zobrin_onefile_prefix}/bin/zobrin-onefile.exe")
else()
  set(ZOBRIN_ONEFILE_EXECUTABLE "${_zobrin_onefile_prefix}/bin/zobrin-onefile")
endif()
if(NOT EXISTS "${ZOBRIN_ONEFILE_EXECUTABLE}")
  set(ZobrinOnefile_FOUND FALSE)
  set(ZobrinOnefile_NOT_FOUND_MESSAGE
      "${_zobrin_onefile_prefix} holds no build tool for this machine (${ZOBRIN_ONEFILE_EXECUTABLE}): use the Windows kit (.zip) on Windows, the Linux kit (.tar.gz) on Linux")
  return()
endif()
if(NOT EXISTS "${_zobrin_onefile_prefix}/share/zobrin-onefile/templates/launcher-gui.exe")
  set(ZobrinOnefile_FOUND FALSE)
  set(ZobrinOnefile_NOT_FOUND_MESSAGE
      "${_zobrin_onefile_prefix} holds the build tool but not the launcher templates: unpack the whole kit")
  return()
endif()

function(zobrin_onefile_add_launcher target main_target)
  cmake_parse_arguments(ARG "CONSOLE;CACHE;NO_ERROR_DIALOG;UAC_ADMIN"
                        "DATA_DIR;OUTPUT_NAME;PATH_SPEC;COMPANY;PRODUCT;DESCRIPTION;VERSION;ICON;LEVEL;SPLASH;DPI_AWARE;MANIFEST"
                        "" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  set(app ${CMAKE_CURRENT_BINARY_DIR}/${target}_app)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT_NAME}.exe)
  set(options)
  foreach(name IN ITEMS CONSOLE CACHE NO_ERROR_DIALOG UAC_ADMIN)
    if(ARG_${name})
      string(TOLOWER ${name} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND options --${option})
    endif()
  endforeach()
  set(input_files)
  foreach(name IN ITEMS ICON SPLASH MANIFEST)
    if(DEFINED ARG_${name})
      get_filename_component(ARG_${name} ${ARG_${name}} ABSOLUTE)
      list(APPEND input_files ${ARG_${name}})
    endif()
  endforeach()
  foreach(name IN ITEMS PATH_SPEC COMPANY PRODUCT DESCRIPTION VERSION ICON LEVEL SPLASH DPI_AWARE MANIFEST)
    if(DEFINED ARG_${name})
      string(TOLOWER ${name} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND options --${option} ${ARG_${name}})
    endif()
  endforeach()
  set(stage_data)
  set(data_files)
  if(ARG_DATA_DIR)
    get_filename_component(data_dir ${ARG_DATA_DIR} ABSOLUTE)
    file(GLOB_RECURSE data_files CONFIGURE_DEPENDS ${data_dir}/*)
    set(stage_data COMMAND ${CMAKE_COMMAND} -E copy_directory ${data_dir} ${app})
  endif()
  # The application directory is staged afresh each time, so that no removed file lingers.
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${app}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${app}
    ${stage_data}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${main_target}> ${app}
    COMMAND ${ZOBRIN_ONEFILE_EXECUTABLE} build ${app} --main $<TARGET_FILE_NAME:${main_target}> -o ${output}
            --quiet ${options}
    DEPENDS ${main_target} ${data_files} ${input_files} ${ZOBRIN_ONEFILE_EXECUTABLE}
    COMMENT "Building the launcher ${ARG_OUTPUT_NAME}.exe"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES ZOBRIN_ONEFILE_LAUNCHER ${output})
endfunction()
