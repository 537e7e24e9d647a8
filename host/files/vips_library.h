// The image library: started once, its errors as one line of ours, and its objects owned.
#ifndef HOST_FILES_VIPS_LIBRARY_H
#define HOST_FILES_VIPS_LIBRARY_H

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace shardallize {

// Starts libvips the first time (quietly: its warnings are not ours to print). Throws Failure
// (file) when it cannot start. Its loadable modules (HEIF, JPEG XL, ImageMagick, PDF, slides)
// wait for load_vips_modules(): loading them takes longer than decoding a photo, and a run on
// JPEG, PNG, GIF or WebP needs none of them.
void start_vips();

// The modules, loaded once (as libvips's own start-up would, unless VIPSHOME names them).
// Needed before libvips chooses the loader of a file that a module may claim, and before a saver
// of a module is made.
void load_vips_modules();

// The type of libvips's operation `name`, the modules loaded first when the core has none such;
// 0 when neither has it.
GType find_vips_operation(const char* name);

// Whether a file beginning with these bytes is one that only libvips's core loaders read
// (JPEG, PNG, GIF, WebP), so that the modules cannot change which loader opens it.
bool core_reads(const uint8_t* head, size_t size);

// The library's last error as one line without its operation names, and the error cleared.
std::string vips_error_line();

// An owned reference to a GObject of the library.
template <typename T>
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(T* object) : object_(object) {}
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  VipsRef(VipsRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  VipsRef& operator=(VipsRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~VipsRef() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object = nullptr) {
    if (object_ != nullptr) g_object_unref(object_);
    object_ = object;
  }
  T** out() {  // for the library's output arguments
    reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

using ImageRef = VipsRef<VipsImage>;

}  // namespace shardallize

#endif
