/*
 * Decodes a PNG held in memory into a top-down, 32-bit premultiplied DIB section selected into a
 * memory device context, and paints the progress line straight into its pixels.
 * decode_splash_picture builds the Imaging Component factory, a stream, a decoder and the first
 * frame, then hands the factory and frame to convert_into_bitmap, which fills the splash_picture
 * fields one by one. If any step fails, release_splash_picture frees whatever is already set,
 * deciding from which handles are non-null. The com_held holders release every COM object when
 * decoding returns, so only the GDI handles and the pixel pointer outlive it. draw_progress_line
 * therefore needs a picture that decoded and has not yet been released.
 */
#include "splash/splash_picture.h"

#include <wincodec.h>

#include "platform/platform.h"
#include "splash/progress_line.h"

namespace {

// The Imaging Component's factory class and interface, and its premultiplied 32-bit format:
// defined here, so that no import or GUID library comes with them.
constexpr CLSID imaging_factory_class = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr IID imaging_factory_interface = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
constexpr GUID premultiplied_bgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// The line and its track, premultiplied BGRA: an opaque blue, and black at 40 % coverage.
constexpr std::uint32_t line_colour = 0xFF2F80EDu;
constexpr std::uint32_t track_colour = 0x66000000u;

// Releases a COM object when the scope ends.
template <typename Interface>
class com_held {
 public:
  com_held() = default;
  // Copying is deleted so that two holders can never Release the same pointer.
  com_held(const com_held&) = delete;
  com_held& operator=(const com_held&) = delete;
  ~com_held() {
    if (object_ != nullptr) object_->Release();
  }
  // out() does not release an object the holder already has, so each holder here is filled only
  // once.
  Interface** out() { return &object_; }
  Interface* operator->() const { return object_; }
  Interface* get() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

// The picture's pixels in the premultiplied format, written into a fresh DIB section.
bool convert_into_bitmap(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, splash_picture& picture) {
  com_held<IWICFormatConverter> converter;
  // The || short-circuits, so Initialize runs only when the converter was created and is non-null.
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame, premultiplied_bgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = static_cast<LONG>(picture.width);
  format.bmiHeader.biHeight = -static_cast<LONG>(picture.height);  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // Each handle goes into `picture` as soon as it exists, so that release_splash_picture can free
  // it if a later step fails.
  picture.memory = win.CreateCompatibleDC(nullptr);
  if (picture.memory == nullptr) return false;
  void* bits = nullptr;
  picture.bitmap = win.CreateDIBSection(picture.memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture.bitmap == nullptr) return false;
  picture.pixels = static_cast<std::uint32_t*>(bits);
  // The replaced object is kept so that release can select it back before deleting the bitmap,
  // which GDI will not delete while it is selected.
  picture.previous = win.SelectObject(picture.memory, picture.bitmap);
  // Rows of 32-bit pixels are always DWORD-aligned, so the DIB's stride is exactly width * 4: a
  // 640 x 480 picture gives 2560 bytes a row and 1,228,800 in all.
  const UINT stride = picture.width * 4;
  return SUCCEEDED(converter->CopyPixels(nullptr, stride, stride * picture.height, static_cast<BYTE*>(bits)));
}

}  // namespace

bool decode_splash_picture(const unsigned char* png, std::size_t size, splash_picture& picture) {
  com_held<IWICImagingFactory> factory;
  com_held<IWICStream> stream;
  com_held<IWICBitmapDecoder> decoder;
  com_held<IWICBitmapFrameDecode> frame;
  UINT width = 0;
  UINT height = 0;
  // The && chain stops at the first failure. Only frame 0 is used, and a zero width or height is
  // rejected before any bitmap is sized from it.
  const bool decoded =
      SUCCEEDED(win.CoCreateInstance(imaging_factory_class, nullptr, CLSCTX_INPROC_SERVER, imaging_factory_interface,
                                     reinterpret_cast<void**>(factory.out()))) &&
      SUCCEEDED(factory->CreateStream(stream.out())) &&
      SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(png), static_cast<DWORD>(size))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) &&
      SUCCEEDED(decoder->GetFrame(0, frame.out())) && SUCCEEDED(frame->GetSize(&width, &height)) && width > 0 &&
      height > 0;
  if (!decoded) return false;
  picture.width = width;
  picture.height = height;
  if (convert_into_bitmap(factory.get(), frame.get(), picture)) return true;
  // convert_into_bitmap may have set some handles. Release frees them and also resets the width
  // and height set above, so a failure leaves `picture` empty.
  release_splash_picture(picture);
  return false;
}

void release_splash_picture(splash_picture& picture) {
  // On an already empty picture every check fails and only the reset happens, so a second call
  // does nothing more.
  if (picture.memory != nullptr && picture.previous != nullptr) win.SelectObject(picture.memory, picture.previous);
  if (picture.bitmap != nullptr) win.DeleteObject(picture.bitmap);
  if (picture.memory != nullptr) win.DeleteDC(picture.memory);
  picture = splash_picture{};
}

void draw_progress_line(splash_picture& picture, std::uint32_t filled) {
  // The clamp keeps the first row at 0 or above: a picture shorter than progress_line_height is
  // painted over its whole height.
  const std::uint32_t rows = picture.height < progress_line_height ? picture.height : progress_line_height;
  for (std::uint32_t row = picture.height - rows; row < picture.height; ++row) {
    // The cast makes the row offset multiply in size_t rather than in 32 bits.
    std::uint32_t* line = picture.pixels + static_cast<std::size_t>(row) * picture.width;
    // With width 400 and filled 100, columns 0–99 take the line colour and 100–399 the track. Any
    // filled value of at least the width gives a full line.
    for (std::uint32_t x = 0; x < picture.width; ++x) line[x] = x < filled ? line_colour : track_colour;
  }
}
