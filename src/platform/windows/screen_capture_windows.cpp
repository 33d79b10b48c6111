/*
 * Copies the primary monitor into memory with GDI and writes it as a PNG with the Windows Imaging
 * Component. captureScreenToFile sets the DPI awareness before the screen is measured, fills a
 * Pixels and passes it to encodePng with COM started around that call. Failures are reported on
 * stderr and come back as 1, success as 0.
 */
#include <windows.h>

#include <wincodec.h>

#include <iostream>
#include <string>

#include "platform/screen_capture.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// Releases a COM interface once.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For calls that store a new interface pointer. Use it only while the reference is empty, as an
  // overwritten pointer would not be released.
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// Returns 1 so that a caller can report and leave in one statement.
int failed(const char* what, HRESULT result) {
  std::cerr << "screen capture: " << what << " failed (0x" << std::hex
            << static_cast<unsigned long>(result) << ")\n";
  return 1;
}

// The primary monitor's pixels, top row first, 32 bits each (blue, green, red, unused).
struct Pixels {
  int width = 0;
  int height = 0;
  std::string bytes;
};

bool grabPrimaryMonitor(Pixels& pixels) {
  pixels.width = GetSystemMetrics(SM_CXSCREEN);
  pixels.height = GetSystemMetrics(SM_CYSCREEN);
  if (pixels.width <= 0 || pixels.height <= 0) return false;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = -pixels.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Will point at the bitmap's own memory, which goes away with DeleteObject, so the pixels are
  // copied out before that.
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT takes layered windows (menus, tooltips) along, as the user sees them.
    ok = BitBlt(memory, 0, 0, pixels.width, pixels.height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    // GDI may batch drawing calls; the flush completes the copy before the memory is read
    // directly.
    GdiFlush();
    // A bitmap still selected into a device context can't be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    if (ok) {
      // At 4 bytes a pixel the rows need no padding: 1920 x 1080 gives 8294400 bytes. The cast
      // comes first so that the product is not computed as int.
      pixels.bytes.assign(static_cast<const char*>(bits),
                          static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

int encodePng(const Pixels& pixels, const std::wstring& path) {
  // The references release themselves on each return, which is before the caller shuts COM down.
  ComRef<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(factory.out()));
  if (FAILED(result)) return failed("the imaging component", result);
  ComRef<IWICBitmap> bitmap;
  const UINT stride = static_cast<UINT>(pixels.width) * 4;
  result = factory->CreateBitmapFromMemory(
      static_cast<UINT>(pixels.width), static_cast<UINT>(pixels.height),
      GUID_WICPixelFormat32bppBGR, stride, static_cast<UINT>(pixels.bytes.size()),
      reinterpret_cast<BYTE*>(const_cast<char*>(pixels.bytes.data())), bitmap.out());
  if (FAILED(result)) return failed("the picture", result);
  ComRef<IWICStream> stream;
  result = factory->CreateStream(stream.out());
  if (SUCCEEDED(result)) result = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
  if (FAILED(result)) return failed("opening the file", result);
  ComRef<IWICBitmapEncoder> encoder;
  // From here each step runs only if the one before succeeded, so result keeps the first failure
  // for the single check at the end.
  result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  ComRef<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.out(), nullptr);
  if (SUCCEEDED(result)) result = frame->Initialize(nullptr);
  // The encoder converts the pixels to the format it writes (24-bit colour).
  if (SUCCEEDED(result)) result = frame->WriteSource(bitmap.get(), nullptr);
  // The frame has to be committed before the encoder, whose own commit completes the file.
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (FAILED(result)) return failed("the PNG encoder", result);
  return 0;
}

}  // namespace

int captureScreenToFile(const std::string& path) {
  // The physical pixels, not a scaled-down picture, on a screen with a scale above 100 %.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  Pixels pixels;
  if (!grabPrimaryMonitor(pixels)) {
    std::cerr << "screen capture: the screen could not be read (error " << GetLastError() << ")\n";
    return 1;
  }
  // Success, including "already initialised", must be balanced by CoUninitialize. A failure must
  // not be, for instance when the thread already uses COM in another mode.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int status = encodePng(pixels, windows::widen(path));
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}

}  // namespace tollivan::platform
