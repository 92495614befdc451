/* stb_image's PNG decoder alone, from memory only (build/png_decoder.h uses it). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

/* Reads the PNG's size from its header, then decodes it into its pixels and frees them. Returns
   0 with `reason` when the header cannot be read, 1 with the size and `reason` when the pixels
   cannot be decoded, 2 with the size when the whole file decodes. */
int zobrin_decode_png(const unsigned char* bytes, int size, int* width, int* height, const char** reason) {
  int channels = 0;
  if (!stbi_info_from_memory(bytes, size, width, height, &channels)) {
    *reason = stbi_failure_reason();
    return 0;
  }
  unsigned char* pixels = stbi_load_from_memory(bytes, size, width, height, &channels, 4);
  if (pixels == NULL) {
    *reason = stbi_failure_reason();
    return 1;
  }
  stbi_image_free(pixels);
  return 2;
}
