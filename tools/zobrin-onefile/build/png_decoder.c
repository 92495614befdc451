/* stb_image's PNG decoder alone, from memory only (build/png_decoder.h uses it). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

/* Decodes the PNG at `bytes` into its pixels and frees them: nonzero with its size when the
   whole file decodes, zero with stb_image's reason otherwise. */
int zobrin_decode_png(const unsigned char* bytes, int size, int* width, int* height, const char** reason) {
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes, size, width, height, &channels, 4);
  if (pixels == NULL) {
    *reason = stbi_failure_reason();
    return 0;
  }
  stbi_image_free(pixels);
  return 1;
}
