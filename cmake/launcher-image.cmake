# Launcher templates and launcher images inside this build. The templates are linked here
# (launcher/CMakeLists.txt); every image is written from one of them by the host build tool's
# `zobrin-onefile build`, the way users build theirs.

set(ZOBRIN_HOST_TOOL "" CACHE FILEPATH "The host build of zobrin-onefile")
if(NOT EXISTS "${ZOBRIN_HOST_TOOL}")
  message(FATAL_ERROR "Set ZOBRIN_HOST_TOOL to the host build of zobrin-onefile (scripts/test.sh does)")
endif()
# The host build tree that made the tool: the directory above it that holds a CMakeCache.txt.
# Its test programs run among this build's tests, and the Linux archive takes the tool from it.
set(ZOBRIN_HOST_BUILD ${ZOBRIN_HOST_TOOL})
while(NOT EXISTS ${ZOBRIN_HOST_BUILD}/CMakeCache.txt AND NOT ZOBRIN_HOST_BUILD STREQUAL "/")
  get_filename_component(ZOBRIN_HOST_BUILD ${ZOBRIN_HOST_BUILD} DIRECTORY)
endwhile()
# The host build's writer of images that the tool refuses (tests/image/host).
set(ZOBRIN_UNCHECKED_IMAGE_WRITER ${ZOBRIN_HOST_BUILD}/tests/image/host/write_unchecked_image)
set(ZOBRIN_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../launcher/driver/resources)
cmake_path(NORMAL_PATH ZOBRIN_RESOURCE_DIR)
# Where launcher-gui.exe and launcher-console.exe are linked to.
set(ZOBRIN_TEMPLATE_DIR ${CMAKE_BINARY_DIR}/templates)

# Linker settings of every template (subsystem version 5.2, the main thread's stack, address
# space settings, no time stamp, no symbols).
file(STRINGS ${ZOBRIN_RESOURCE_DIR}/image_link_options.txt ZOBRIN_IMAGE_LINK_OPTIONS REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZOBRIN_RESOURCE_DIR}/image_link_options.txt)

# zobrin_link_as_launcher_template(target): links the executable `target` (which links the
# launcher library) as a launcher template: with the templates' link options and manifest, and
# with the payload section (the library's placeholder) placed by payload_section.ld right before
# the resources, where the build tool can grow it.
function(zobrin_link_as_launcher_template target)
  set(script ${ZOBRIN_RESOURCE_DIR}/payload_section.ld)
  target_link_libraries(${target} PRIVATE zobrin_template_resources)
  target_link_options(${target} PRIVATE ${ZOBRIN_IMAGE_LINK_OPTIONS} "-Wl,-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# zobrin_add_launcher_image(target APP_DIR dir MAIN name [DEPENDS item...]
#                           [OUTPUT_NAME name] [OUTPUT_DIRECTORY dir] [CONSOLE] [TEMPLATE file]
#                           [PATH_SPEC spec] [COMPANY text] [PRODUCT text] [DESCRIPTION text]
#                           [VERSION a.b.c.d] [ICON file.ico] [CACHE] [SPLASH file.png]
#                           [NO_ERROR_DIALOG] [UAC_ADMIN] [DPI_AWARE mode] [MANIFEST file]
#                           [UNCHECKED_PATH_SPEC] [UNCHECKED_ATTACHED_DATA file])
# The custom target `target` (built by default) writes OUTPUT_NAME.exe (default: the target's
# name) into OUTPUT_DIRECTORY (default: the current binary directory) with `zobrin-onefile build`
# from the application directory `dir` whose main module is `name`; DEPENDS names what fills
# that directory. The template is this build's GUI one, the console one with CONSOLE, or
# `file`. The texts are passed on as the tool's options; the icon defaults to the launcher's.
# CACHE makes a cached launcher (--cache); SPLASH, NO_ERROR_DIALOG, UAC_ADMIN, DPI_AWARE and
# MANIFEST pass on the options of the same names.
# The target's property ZOBRIN_LAUNCHER_IMAGE holds the image's path.
#
# Tests only, for images that the tool refuses to write: UNCHECKED_PATH_SPEC writes a path spec
# that the tool would refuse, and UNCHECKED_ATTACHED_DATA writes ready attached data (damaged,
# for example) as it is, in place of an application directory. The host build's test program
# write_unchecked_image writes these images with the tool's own functions, so that they differ
# from what the tool writes only where the tool refuses; for UNCHECKED_PATH_SPEC the tool's
# `pack` makes the attached data. Neither makes a cached launcher.
function(zobrin_add_launcher_image target)
  cmake_parse_arguments(ARG "CONSOLE;CACHE;UNCHECKED_PATH_SPEC;NO_ERROR_DIALOG;UAC_ADMIN"
    "APP_DIR;MAIN;OUTPUT_NAME;OUTPUT_DIRECTORY;TEMPLATE;PATH_SPEC;COMPANY;PRODUCT;DESCRIPTION;VERSION;ICON;UNCHECKED_ATTACHED_DATA;SPLASH;DPI_AWARE;MANIFEST"
    "DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_ICON)
    set(ARG_ICON ${ZOBRIN_RESOURCE_DIR}/launcher.ico)
  endif()
  if(NOT ARG_TEMPLATE)
    set(ARG_TEMPLATE ${ZOBRIN_TEMPLATE_DIR}/launcher-gui.exe)
    set(template_target launcher-gui)
    if(ARG_CONSOLE)
      set(ARG_TEMPLATE ${ZOBRIN_TEMPLATE_DIR}/launcher-console.exe)
      set(template_target launcher-console)
    endif()
  endif()
  set(output ${ARG_OUTPUT_DIRECTORY}/${ARG_OUTPUT_NAME}.exe)

  set(options --template ${ARG_TEMPLATE} --icon ${ARG_ICON})
  foreach(name IN ITEMS PATH_SPEC COMPANY PRODUCT DESCRIPTION VERSION SPLASH DPI_AWARE MANIFEST)
    if(DEFINED ARG_${name})
      string(TOLOWER ${name} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND options --${option} ${ARG_${name}})
    endif()
  endforeach()
  foreach(name IN ITEMS NO_ERROR_DIALOG UAC_ADMIN)
    if(ARG_${name})
      string(TOLOWER ${name} option)
      string(REPLACE "_" "-" option ${option})
      list(APPEND options --${option})
    endif()
  endforeach()
  set(pack_options --main ${ARG_MAIN} --level 3 --quiet)

  if(ARG_UNCHECKED_PATH_SPEC OR ARG_UNCHECKED_ATTACHED_DATA)
    if(ARG_CACHE)
      message(FATAL_ERROR "${target}: an unchecked image cannot be a cached launcher")
    endif()
    set(attached ${ARG_UNCHECKED_ATTACHED_DATA})
    set(pack_command)
    if(NOT attached)
      set(attached ${CMAKE_CURRENT_BINARY_DIR}/${target}.attached.bin)
      set(pack_command COMMAND ${ZOBRIN_HOST_TOOL} pack ${ARG_APP_DIR} -o ${attached} ${pack_options}
                       BYPRODUCTS ${attached})
    endif()
    add_custom_command(OUTPUT ${output}
      ${pack_command}
      COMMAND ${ZOBRIN_UNCHECKED_IMAGE_WRITER} --attached-data ${attached} --main ${ARG_MAIN} -o ${output} ${options}
      DEPENDS ${ARG_DEPENDS} ${ARG_UNCHECKED_ATTACHED_DATA} ${ZOBRIN_HOST_TOOL} ${ZOBRIN_UNCHECKED_IMAGE_WRITER}
              ${ARG_TEMPLATE} ${template_target} ${ARG_ICON}
      COMMENT "Writing the unchecked launcher image ${ARG_OUTPUT_NAME}.exe"
      VERBATIM)
  else()
    if(ARG_CACHE)
      list(APPEND options --cache)
    endif()
    add_custom_command(OUTPUT ${output}
      COMMAND ${ZOBRIN_HOST_TOOL} build ${ARG_APP_DIR} -o ${output} ${options} ${pack_options}
      DEPENDS ${ARG_DEPENDS} ${ZOBRIN_HOST_TOOL} ${ARG_TEMPLATE} ${template_target} ${ARG_ICON} ${ARG_SPLASH}
              ${ARG_MANIFEST}
      COMMENT "Writing the launcher image ${ARG_OUTPUT_NAME}.exe"
      VERBATIM)
  endif()
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES ZOBRIN_LAUNCHER_IMAGE ${output})
endfunction()
