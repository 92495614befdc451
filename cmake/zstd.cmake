# zstd, compiled from Debian's zstd source package, which the setup script unpacks into a cache
# outside the repository: one pinned version for everything this project builds, on both sides.
#
#   zstd_codec    the compressor and the decoder, with multithreading (zstd's own workers over
#                 POSIX threads or Windows' primitives): the build tool for Linux and for
#                 Windows, and the host's tests. Both tools compress with the same code, so the
#                 same inputs and settings give the same frames on every machine and platform.
#   zstd_decoder  the decoding half alone, for the launcher (built only where something links
#                 it: the Windows side).
zobrin_source_package(zstd ZOBRIN_ZSTD_SOURCE /var/cache/zobrin-onefile/zstd-source lib/zstd.h ZOBRIN_ZSTD_VERSION)
set(zstd_lib "${ZOBRIN_ZSTD_SOURCE}/lib")
find_package(Threads REQUIRED)

# The bundled assembly, a faster Huffman decoder, is for ELF targets only: left out on both
# sides, so that the two tools compile the same code. Legacy formats are never written by our
# builder.
set(zstd_definitions ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)

file(GLOB zstd_codec_sources ${zstd_lib}/common/*.c ${zstd_lib}/compress/*.c ${zstd_lib}/decompress/*.c)
add_library(zstd_codec STATIC ${zstd_codec_sources})
target_compile_definitions(zstd_codec PRIVATE ZSTD_MULTITHREAD ${zstd_definitions})
target_include_directories(zstd_codec PUBLIC ${zstd_lib} PRIVATE ${zstd_lib}/common)
target_compile_options(zstd_codec PRIVATE -O2)
target_link_libraries(zstd_codec PUBLIC Threads::Threads)

add_library(zstd_decoder STATIC EXCLUDE_FROM_ALL
  ${zstd_lib}/common/debug.c
  ${zstd_lib}/common/entropy_common.c
  ${zstd_lib}/common/error_private.c
  ${zstd_lib}/common/fse_decompress.c
  ${zstd_lib}/common/xxhash.c
  ${zstd_lib}/common/zstd_common.c
  ${zstd_lib}/decompress/huf_decompress.c
  ${zstd_lib}/decompress/zstd_ddict.c
  ${zstd_lib}/decompress/zstd_decompress.c
  ${zstd_lib}/decompress/zstd_decompress_block.c)
# One Huffman decoder (single-symbol) instead of two keeps 24 KB of code out of every launcher:
# on the reference-shaped application (level 20) decoding took 89 ms natively either way,
# against 89 to 92 ms with both.
target_compile_definitions(zstd_decoder PRIVATE ${zstd_definitions} HUF_FORCE_DECOMPRESS_X1)
target_include_directories(zstd_decoder PUBLIC ${zstd_lib} PRIVATE ${zstd_lib}/common)
target_compile_options(zstd_decoder PRIVATE -O2)
# The decoder's files that run once a frame or a block rather than once a byte (the frame and
# stream driver, the dictionary, the tables of each block's entropy headers) are compiled for
# size in the launcher's decoder: 10 KB less in every launcher. The byte loops (Huffman
# literals, sequences, the checksum) keep -O2, and the tools' codec compiles these files as it
# does the rest.
set_source_files_properties(${zstd_lib}/common/entropy_common.c ${zstd_lib}/common/fse_decompress.c
                            ${zstd_lib}/common/zstd_common.c ${zstd_lib}/decompress/zstd_ddict.c
                            ${zstd_lib}/decompress/zstd_decompress.c
                            PROPERTIES COMPILE_OPTIONS "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,zstd_decoder>:-Os>")
# The sequences' decoder is compiled once, without its second copy for processors with BMI2,
# in the launcher's decoder: 18 KB less in every launcher. Decoding natively (best of 9, three
# frames: the reference-shaped application at levels 20 and 3, the many small files at 9) took
# 0 to 5 % longer; the decoder runs on a thread of its own beside the writers, whose work is
# many times its own.
set_source_files_properties(${zstd_lib}/decompress/zstd_decompress_block.c
                            PROPERTIES COMPILE_DEFINITIONS "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,zstd_decoder>:DYNAMIC_BMI2=0>")

