// Opening a picture with libvips (or PAM by hand) and decoding its rows, in order, on a thread.
#include "host/files/input_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "host/driver/failure.h"
#include "host/files/carried_metadata.h"
#include "host/files/eight_bit_pixels.h"
#include "host/files/netpbm_file.h"

namespace shardallize {

namespace {

// Opens a picture in two stages: header and metadata first, as an InputFile, then the pixels
// through a RowReader that opens the same source again. open_input and open_input_bytes sort PAM
// from the rest and end in opened(), which settles pages, shape and layout. A RowReader's thread
// fills bands of 8-bit rows while the caller takes them in order through row(). The band queue,
// spare buffers and end flags are shared between the two under one mutex and one condition
// variable.
[[noreturn]] void fail_read(const std::string& name, const std::string& cause) {
  throw Failure(ExitCode::file, name + ": cannot read image: " + cause);
}

constexpr size_t kBandBytes = size_t{2} << 20;  // decoded at a time, ahead of the filter
// The band being read counts too, since it stays at the front of the queue until passed: one in
// use and one ahead.
constexpr int kBandsAhead = 2;
// A damaged file is refused, not filtered with grey where its data ended.
constexpr VipsFailOn kFailOn = VIPS_FAIL_ON_ERROR;

// libvips's modules, before it chooses the loader of a file that one of them may claim.
void ready_loaders(const InputFile& file) {
  uint8_t head[12] = {};
  size_t size = 0;
  if (file.bytes) {
    size = std::min(sizeof head, file.bytes->size());
    if (size > 0) std::memcpy(head, file.bytes->data(), size);  // no data pointer when empty
  } else if (std::FILE* f = std::fopen(file.path.c_str(), "rb")) {
    size = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  if (!core_reads(head, size)) load_vips_modules();
}

// The pages of a picture that has several (frames of an animation, pages of a TIFF) when they
// share one size; the first page alone otherwise; page `file.page` alone when it is set.
ImageRef open_pages(const InputFile& file) {
  if (!file.decoded) ready_loaders(file);
  ImageRef image;
  // All pages are asked for first, then the loader's default. Decoded pixels and a set page have
  // no second form, so the break below ends them after one try.
  for (int all_pages : {1, 0}) {
    if (file.decoded) {
      const Image& d = *file.decoded;
      // libvips does not copy this array, nor the buffers below, so the InputFile holding them
      // must outlive the image.
      image.reset(vips_image_new_from_memory(d.pixels.data(), d.pixels.size(), d.width, d.height,
                                             d.planes, VIPS_FORMAT_UCHAR));
    } else if (file.page >= 0) {
      image.reset(file.path.empty()
                      ? vips_image_new_from_buffer(file.bytes->data(), file.bytes->size(), "",
                                                   "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                   kFailOn, "page", file.page, nullptr)
                      : vips_image_new_from_file(file.path.c_str(), "access",
                                                 VIPS_ACCESS_SEQUENTIAL, "fail_on", kFailOn, "page",
                                                 file.page, nullptr));
    } else if (file.path.empty()) {
      image.reset(all_pages ? vips_image_new_from_buffer(file.bytes->data(), file.bytes->size(), "",
                                                         "access", VIPS_ACCESS_SEQUENTIAL,
                                                         "fail_on", kFailOn, "n", -1, nullptr)
                            : vips_image_new_from_buffer(file.bytes->data(), file.bytes->size(), "",
                                                         "access", VIPS_ACCESS_SEQUENTIAL,
                                                         "fail_on", kFailOn, nullptr));
    } else {
      image.reset(
          all_pages ? vips_image_new_from_file(file.path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                               "fail_on", kFailOn, "n", -1, nullptr)
                    : vips_image_new_from_file(file.path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                               "fail_on", kFailOn, nullptr));
    }
    if (image || file.decoded || file.page >= 0) break;
    // libvips's error buffer accumulates: left uncleared, the first try's message would be mixed
    // into a failure of the second.
    if (all_pages) vips_error_clear();  // a loader without pages, or pages of several sizes
  }
  if (!image) fail_read(file.name, vips_error_line());
  return image;
}

InputFile opened(InputFile file) {
  start_vips();
  file.image = open_pages(file);
  VipsImage* image = file.image.get();
  if (vips_image_get_coding(image) != VIPS_CODING_NONE)
    fail_read(file.name, "coded pixels (LABQ or RAD) are not supported");
  if (vips_band_format_iscomplex(vips_image_get_format(image)))
    fail_read(file.name, "complex pixels are not supported");
  file.width = vips_image_get_width(image);
  file.height = vips_image_get_height(image);
  file.planes = vips_image_get_bands(image);
  file.page_height = vips_image_get_page_height(image);
  // A page height that does not divide the whole is ignored: 900 rows with pages of 300 make three
  // pages, but 1000 rows make a single page of 1000.
  if (file.page_height <= 0 || file.height % file.page_height != 0) file.page_height = file.height;
  file.pages = file.height / file.page_height;
  // All pages would not open as one: they differ in size, and each is opened on its own.
  file.file_pages = std::max(file.pages, vips_image_get_n_pages(image));
  // With the page recorded, a RowReader opening the file again goes straight to the page measured
  // here, without another try at all pages.
  if (file.file_pages > file.pages && file.page < 0) file.page = 0;
  // The limit is held against one page, not the stack: 100 frames of 1000 rows are checked as 1000
  // rows high.
  check_image_shape(file.width, file.page_height, file.planes, file.name);
  file.layout = eight_bit_layout(image);
  // A decoded PAM carries neither path nor bytes here, so there is nothing to read blocks from and
  // file.bytes is null.
  if (!file.decoded) {
    FileBlocks blocks =
        file.path.empty() ? read_file_blocks(*file.bytes) : read_file_blocks(file.path);
    file.comment = std::move(blocks.comment);
    if (!blocks.tiff_exif.empty() && vips_image_get_typeof(image, VIPS_META_EXIF_NAME) == 0) {
      // The field's block begins with the same six-byte prefix that OutputFile::carry_metadata
      // writes. An Exif block libvips found itself is left as it is.
      blocks.tiff_exif.insert(blocks.tiff_exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
      vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, blocks.tiff_exif.data(),
                               blocks.tiff_exif.size());
    }
  }
  return file;
}

}  // namespace

InputFile open_input(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail_read(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) fail_read(path, std::strerror(EISDIR));  // spelt as everywhere else
  if (!S_ISREG(st.st_mode)) fail_read(path, "not a regular file");  // a FIFO would block
  std::ifstream probe(path, std::ios::binary);
  if (!probe) fail_read(path, std::strerror(errno));
  char magic[3] = {};
  probe.read(magic, sizeof magic);
  if (looks_like_pam(magic, static_cast<size_t>(probe.gcount()))) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(st.st_size));
    probe.seekg(0);
    probe.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(st.st_size));
    // A short read sets the fail and end bits but not the bad bit, so only a real I/O error stops
    // here.
    if (probe.bad()) fail_read(path, std::strerror(errno));
    // The file may have shrunk since stat(): cut to what was read, the vector lets decode_pam see
    // the true size.
    bytes->resize(static_cast<size_t>(probe.gcount()));
    return open_input_bytes(std::move(bytes), path);
  }
  InputFile file;
  file.name = path;
  file.path = path;
  return opened(std::move(file));
}

InputFile open_input_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                           const std::string& name) {
  InputFile file;
  file.name = name;
  if (looks_like_pam(bytes->data(), bytes->size())) {
    PamPicture pam = decode_pam(bytes->data(), bytes->size(), name);
    file.pam_tuple_type = pam.tuple_type;
    file.decoded = std::make_shared<const Image>(std::move(pam.image));
    InputFile result = opened(std::move(file));
    // This must follow opened(), which sets the layout from bare samples that know nothing of the
    // tuple type. A type such as CMYK_ALPHA, with five planes, matches as well.
    if (result.pam_tuple_type.starts_with("CMYK") && result.planes >= 4)
      result.layout = VIPS_INTERPRETATION_CMYK;
    return result;
  }
  file.bytes = std::move(bytes);
  return opened(std::move(file));
}

// Just the name and the source are copied; shape, layout and comment are found anew, as they
// belong to the page being opened.
InputFile open_page(const InputFile& file, int page) {
  InputFile one;
  one.name = file.name;
  one.path = file.path;
  one.bytes = file.bytes;
  one.page = page;
  return opened(std::move(one));
}

Image read_page(const InputFile& file, int page) {
  Image image;
  image.width = file.width;
  image.height = file.page_height;
  image.planes = file.planes;
  image.pixels.resize(image.row_bytes() * static_cast<size_t>(image.height));
  // A new reader starts at the top of the file, so asking for page 3 decodes and passes the pages
  // before it.
  RowReader reader(file);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.row(y), reader.row(page * file.page_height + y), image.row_bytes());
  return image;
}

Image read_image(const std::string& path) {
  // The temporary InputFile lives until read_page returns, and the RowReader inside, which keeps a
  // reference to it, is gone by then.
  return read_page(open_input(path));
}

Image decode_image(const void* bytes, size_t size, const std::string& name) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  return read_page(
      open_input_bytes(std::make_shared<const std::vector<uint8_t>>(data, data + size), name));
}

// ---- RowReader ----------------------------------------------------------------------------

RowReader::RowReader(const InputFile& file)
    : file_(file), row_bytes_(static_cast<size_t>(file.width) * file.planes) {
  // The source is opened for sequential access, which gives its rows once from the top, so no two
  // readers can share an image.
  pixels_ = open_pages(file);
  // At 1000 x 3 planes a row is 3000 bytes and a band 699 rows. Very wide rows still get 16 to a
  // band, very narrow ones stop at 4096. The shape check has ruled out a row of 0 bytes.
  band_rows_ = static_cast<int>(std::clamp<size_t>(kBandBytes / row_bytes_, 16, 4096));
  try {
    // The thread comes last because it reads pixels_ and band_rows_ without the lock.
    thread_ = std::thread([this] { decode(); });
  } catch (const std::system_error& e) {  // no thread to be had, as under a memory limit
    fail_read(file.name, std::string("cannot start the decoder: ") + e.code().message());
  }
}

RowReader::~RowReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the decoder cannot miss it between testing its condition and going to
    // sleep. It is tested between bands, so the join may wait for one band to finish.
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool RowReader::can_read(int y) const {
  // No lock is needed while one thread does the reading: oldest_ is written in row() alone, never
  // by the decoder.
  return y >= oldest_;
}

const uint8_t* RowReader::row(int y) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // With bands 0-99 and 100-199 queued, row 150 drops the first; row 120 can then still be read,
    // row 99 no longer.
    while (!bands_.empty() && bands_.front().top + bands_.front().rows <= y) {
      spare_.push_back(std::move(bands_.front().pixels));
      bands_.pop_front();  // passed: the decoder may go on
      oldest_ = bands_.empty() ? y : bands_.front().top;
      changed_.notify_all();
    }
    if (!bands_.empty() && bands_.front().top <= y) {
      const Band& band = bands_.front();
      // The pointer outlives the lock: the decoder only appends to the deque, which leaves its
      // elements in place, and this band is dropped by a later row() call alone.
      return band.pixels.data() + static_cast<size_t>(y - band.top) * row_bytes_;
    }
    // Looked at only when no queued band holds the row, so rows decoded before the damage are
    // still delivered.
    if (failure_) std::rethrow_exception(failure_);
    if (ended_) fail_read(file_.name, "the file ended early");
    changed_.wait(lock);
  }
}

// The decoding thread: bands of rows, one after the other, at most a few ahead of the filter.
void RowReader::decode() {
  VipsImage* image = pixels_.get();
  const VipsBandFormat format = vips_image_get_format(image);
  const size_t samples = row_bytes_;
  try {
    // A libvips region belongs to the thread that makes it, so it is made here and not in the
    // constructor.
    VipsRef<VipsRegion> region(vips_region_new(image));
    for (int top = 0; top < file_.height; top += band_rows_) {
      Band band;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The lock is held to wait for room and take a spare buffer, then released, so the caller
        // can go on reading while this band is decoded.
        changed_.wait(lock, [this] { return stopping_ || bands_.size() < kBandsAhead; });
        if (stopping_) return;
        if (!spare_.empty()) {
          band.pixels = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      band.top = top;
      // The last band may be shorter: 1000 rows in bands of 699 leave 301.
      band.rows = std::min(band_rows_, file_.height - top);
      const VipsRect rect{0, top, file_.width, band.rows};
      if (vips_region_prepare(region.get(), &rect) != 0) fail_read(file_.name, vips_error_line());
      band.pixels.resize(samples * band.rows);
      for (int y = 0; y < band.rows; ++y) {
        narrow_samples(format, VIPS_REGION_ADDR(region.get(), 0, top + y),
                       band.pixels.data() + samples * y, samples);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      bands_.push_back(std::move(band));
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::make_exception_ptr(
        Failure(ExitCode::file, file_.name + ": cannot read image: not enough memory"));
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
  }
  // Wakes a caller waiting in row() for a band that will not come; without it that caller would
  // sleep for good after a failure or the last band.
  changed_.notify_all();
}

}  // namespace shardallize
