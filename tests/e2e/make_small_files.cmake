# Stages an application of many small files for the end-to-end tests:
#   cmake -DOUTPUT_DIR=dir -DMAIN_MODULE=file -P make_small_files.cmake
# OUTPUT_DIR gets the main module and 3,000 files of 1 to 8 KB in 300 directories (10 package
# directories, each holding 29 module directories; 10 files in each), their content varying
# with their names. The same bytes on every run.
file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(COPY ${MAIN_MODULE} DESTINATION ${OUTPUT_DIR})
foreach(directory RANGE 299)
  math(EXPR package "${directory} / 30")
  math(EXPR module "${directory} % 30")
  set(path ${OUTPUT_DIR}/pkg${package})
  if(module GREATER 0)
    set(path ${path}/mod${module})
  endif()
  foreach(number RANGE 9)
    math(EXPR size "1024 + (${directory} * 733 + ${number} * 1777) % 7168")
    string(REPEAT "${directory}.${number} pkg${package} mod${module} " 300 content)
    string(SUBSTRING "${content}" 0 ${size} content)
    file(WRITE ${path}/file${number}.txt "${content}")
  endforeach()
endforeach()
