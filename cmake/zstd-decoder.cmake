# The launcher's zstd decoder, compiled for the target from Debian's zstd source package, which
# the setup script unpacks into a cache outside the repository. Only the decoding half is built
# for the launcher.
set(ZOBRIN_ZSTD_SOURCE "/var/cache/zobrin-onefile/zstd-source" CACHE PATH "Unpacked zstd source package")
if(NOT EXISTS "${ZOBRIN_ZSTD_SOURCE}/lib/zstd.h")
  message(FATAL_ERROR "zstd sources not found in ${ZOBRIN_ZSTD_SOURCE}: run scripts/setup.sh")
endif()
file(READ "${ZOBRIN_ZSTD_SOURCE}/VERSION" ZOBRIN_ZSTD_VERSION)
string(STRIP "${ZOBRIN_ZSTD_VERSION}" ZOBRIN_ZSTD_VERSION)
message(STATUS "zstd decoder from Debian source package ${ZOBRIN_ZSTD_VERSION}")

set(zstd_lib "${ZOBRIN_ZSTD_SOURCE}/lib")
add_library(zstd_decoder STATIC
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
# The bundled assembly is for ELF targets; legacy formats are never written by our builder. One
# Huffman decoder (single-symbol) instead of two keeps 24 KB of code out of every launcher: on
# the reference-shaped application (level 20) decoding took 89 ms natively either way, against
# 89 to 92 ms with both.
target_compile_definitions(zstd_decoder PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0 HUF_FORCE_DECOMPRESS_X1)
target_include_directories(zstd_decoder PUBLIC ${zstd_lib} PRIVATE ${zstd_lib}/common)
target_compile_options(zstd_decoder PRIVATE -O2)

# The Windows build tool's zstd: the same sources, the compressor and the decoder, with
# multithreading (zstd's own threads over Windows' primitives). Host libzstd-dev and this give
# byte-identical frames for the same input and parameters.
file(GLOB zstd_codec_sources ${zstd_lib}/common/*.c ${zstd_lib}/compress/*.c ${zstd_lib}/decompress/*.c)
add_library(zstd_codec STATIC ${zstd_codec_sources})
target_compile_definitions(zstd_codec PRIVATE ZSTD_MULTITHREAD ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
target_include_directories(zstd_codec PUBLIC ${zstd_lib} PRIVATE ${zstd_lib}/common)
target_compile_options(zstd_codec PRIVATE -O2)
