// The module's protocol served from libvips regions: bands from the input region of the calling
// thread, tiles into a strip of rows that the output regions copy from.
#include "host/vips/strip_run.h"

#include <cstring>
#include <new>

#include "host/driver/failure.h"
#include "host/driver/variant.h"
#include "host/files/eight_bit_pixels.h"

namespace shardallize {

namespace {

// Only the all-zero rectangle counts as the module asking for nothing; one with equal edges
// elsewhere does not.
bool is_empty(const ShortRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// libvips has said what went wrong already.
struct LibraryFailed {};

}  // namespace

// One lock for the whole process, held around loading, calling and unloading the module. It is not
// recursive, and it is taken after a run's own mutex_, never before it.
std::mutex& platform_lock() {
  static std::mutex lock;
  return lock;
}

// Answers the module's pixel requests during a step: input comes from the band that load_band
// left, output goes to and from the newest strip.
class StripRun::Port : public PixelPort {
 public:
  explicit Port(StripRun& run) : run_(run) {}

  // Only rows of the current band exist here, so a request above or below it ends the run instead
  // of reading outside band_.
  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override {
    for (int y = request.rect.top; y < request.rect.bottom; ++y) {
      if (y < run_.band_top_ || y >= run_.band_top_ + band_rows())
        throw Failure(ExitCode::filter, "the filter asked for input rows it had not named");
      take_request_row(request, run_.shape_.planes, band_row(y), line(buffer, stride, request, y));
    }
  }
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override {
    for (int y = request.rect.top; y < request.rect.bottom; ++y) {
      if (in_strip(y))
        take_request_row(request, run_.shape_.planes, strip_row(y),
                         line(buffer, stride, request, y));
      else  // the first row while the seeds are sampled: handed over, never written
        std::memset(line(buffer, stride, request, y), 0, request.row_bytes());
    }
  }
  // Rows outside the newest strip are dropped, which covers the steps made before there is a
  // strip.
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override {
    for (int y = request.rect.top; y < request.rect.bottom; ++y)
      if (in_strip(y))
        give_request_row(request, run_.shape_.planes,
                         buffer + static_cast<size_t>(y - request.rect.top) * stride, strip_row(y));
  }

 private:
  size_t row_bytes() const { return static_cast<size_t>(run_.shape_.width) * run_.shape_.planes; }
  // load_band sizes band_ to whole rows, so the division is exact; an empty band_ gives 0 and
  // read_source then refuses every row.
  int band_rows() const { return static_cast<int>(run_.band_.size() / row_bytes()); }
  const uint8_t* band_row(int y) const {
    return run_.band_.data() + static_cast<size_t>(y - run_.band_top_) * row_bytes();
  }
  // The row of tiles being coloured.
  bool in_strip(int y) const {
    return !run_.strips_.empty() && y >= run_.strips_.back().top && y < run_.strips_.back().bottom;
  }
  uint8_t* strip_row(int y) {
    Strip& strip = run_.strips_.back();
    return strip.pixels.data() + static_cast<size_t>(y - strip.top) * row_bytes();
  }
  // The buffer starts at the request's top row, not at row 0 of the image.
  static uint8_t* line(uint8_t* buffer, size_t stride, const PixelRequest& request, int y) {
    return buffer + static_cast<size_t>(y - request.rect.top) * stride;
  }

  StripRun& run_;
};

// Nothing is loaded yet: the first fill calls begin.
StripRun::StripRun(VipsImage* in, const StripRunSettings& settings)
    : in_(in),
      settings_(settings),
      shape_{vips_image_get_width(in), vips_image_get_height(in), vips_image_get_bands(in)},
      port_(std::make_unique<Port>(*this)) {}

// end expects mutex_ to be held.
StripRun::~StripRun() {
  std::lock_guard<std::mutex> guard(mutex_);
  end();
}

// Leaves the module started, with its first request in the record. The variant is set on the fresh
// load before the session exists, and the record is filled in before the prepare call. A throw
// releases the platform lock on the way out, so fill can then call end, which takes it again.
void StripRun::begin() {
  std::lock_guard<std::mutex> platform(platform_lock());
  module_ = std::make_unique<PrivateModule>(settings_.module_path);
  skip_to_variant(module_->module(), settings_.variant);
  session_ =
      std::make_unique<FilterSession>(module_->module(), static_cast<int16_t>(settings_.cell));
  // Until watch has named an image, the run cannot be stopped this way.
  session_->set_callbacks(FilterCallbacks{
      nullptr, [this] { return watched_ != nullptr && vips_image_iskilled(watched_); }});
  FilterRecord& record = session_->record();
  record.imageSize =
      ShortPoint{static_cast<int16_t>(shape_.height), static_cast<int16_t>(shape_.width)};
  record.planes = static_cast<int16_t>(shape_.planes);
  record.filterRect =
      ShortRect{0, 0, static_cast<int16_t>(shape_.height), static_cast<int16_t>(shape_.width)};
  // Set before the calls so that end sends a finish when the start fails. A failed prepare sets
  // done_ instead, which holds the finish back.
  started_ = true;
  for (int16_t selector : {filterSelectorPrepare, filterSelectorStart})
    if (const int16_t result = session_->call(selector); result != noErr) {
      done_ = selector == filterSelectorPrepare;  // nothing to finish before the start
      throw Failure(ExitCode::filter, "the filter failed: " + describe_module_result(result));
    }
}

// Brings the run back to its state before begin, and may be called twice or after a run that never
// began. The caller holds mutex_ but not the platform lock. The session was made from the module,
// so it goes first.
void StripRun::end() {
  if (session_ || module_) {
    std::lock_guard<std::mutex> platform(platform_lock());
    if (session_ && started_ && !done_) session_->call(filterSelectorFinish);
    session_.reset();
    module_.reset();
  }
  started_ = done_ = false;
  strips_.clear();
  spare_.clear();
  passed_ = 0;
  band_.clear();
}

// The platform lock covers one step only, so other operations in the process can take turns
// between steps. Any result but noErr leaves as an exception.
int16_t StripRun::step() {
  int16_t result;
  {
    std::lock_guard<std::mutex> platform(platform_lock());
    result = session_->step(*port_, shape_);
  }
  if (result == userCanceledErr) throw Failure(ExitCode::interrupted, "the filter was stopped");
  if (result != noErr)
    throw Failure(ExitCode::filter, "the filter failed: " + describe_module_result(result));
  return result;
}

// Fetches the rows the module named, at full width whatever its left and right edges, and narrows
// them to 8 bits. The platform lock must not be held here: preparing the region can run another
// operation of this kind upstream on the same thread, which would wait for that lock for ever.
void StripRun::load_band(VipsRegion* input) {
  const ShortRect want = session_->record().inRect;
  const VipsRect rect{0, want.top, shape_.width, want.bottom - want.top};
  if (rect.height <= 0 || vips_region_prepare(input, &rect) != 0) {
    if (rect.height <= 0) throw Failure(ExitCode::filter, "the filter asked for an empty band");
    throw LibraryFailed{};
  }
  const size_t row_bytes = static_cast<size_t>(shape_.width) * shape_.planes;
  band_top_ = rect.top;
  // 128 rows of 1000 pixels in 3 planes take 384000 bytes; band_rows works the row count out again
  // from this size.
  band_.resize(row_bytes * static_cast<size_t>(rect.height));
  const VipsBandFormat format = vips_image_get_format(in_);
  for (int y = 0; y < rect.height; ++y)
    narrow_samples(format, VIPS_REGION_ADDR(input, 0, rect.top + y),
                   band_.data() + row_bytes * static_cast<size_t>(y), row_bytes);
}

// Adds one finished row of tiles to strips_. The first call also feeds the module its whole input;
// later calls normally find inRect empty and go straight to colouring.
void StripRun::next_strip(VipsRegion* input) {
  if (done_) throw Failure(ExitCode::filter, "the filter ended before the last rows");
  // The seeds first: every band the module names, down the whole picture.
  bool read = false;
  // Each step replaces the record's rectangles with the next request, so they are read anew every
  // time round.
  while (!is_empty(session_->record().inRect)) {
    load_band(input);
    step();
    read = true;
  }
  // The input is read to its end. What libvips keeps of it upstream (the loader's cache of rows,
  // as tall as its threads' buffers, and its open file) can go before the colouring takes the
  // memory for its own rows.
  if (read) vips_image_minimise_all(in_);
  const ShortRect tile = session_->record().outRect;
  if (is_empty(tile)) throw Failure(ExitCode::filter, "the filter ended before the last rows");
  Strip& strip = strips_.emplace_back();
  // A buffer from a strip already dropped is used again, which spares an allocation for each row
  // of tiles.
  if (!spare_.empty()) {
    strip.pixels = std::move(spare_.back());
    spare_.pop_back();
  }
  // The first tile gives the height of the whole strip. It must be set before the next step, as
  // the port finds its rows by it.
  strip.top = tile.top;
  strip.bottom = tile.bottom;
  strip.pixels.assign(
      static_cast<size_t>(shape_.width) * shape_.planes * (strip.bottom - strip.top), 0);
  // Tiles of one row share their top edge; a new top or an empty rectangle ends the strip.
  while (!is_empty(session_->record().outRect) && session_->record().outRect.top == strip.top) {
    if (!is_empty(session_->record().inRect))
      throw Failure(ExitCode::filter, "the filter asked for input while colouring");
    step();
  }
  if (is_empty(session_->record().inRect) && is_empty(session_->record().outRect)) {
    // The last row of tiles: the module's tables and its load go at once.
    std::lock_guard<std::mutex> platform(platform_lock());
    // Called directly, not through step, with the lock already held. done_ then keeps end from
    // finishing a second time.
    session_->call(filterSelectorFinish);
    done_ = true;
    session_.reset();
    module_.reset();
  }
}

// Threads take turns here, each bringing its own input region. Strips are made until they reach
// the bottom of the request, then the request is copied from them. Returns 0, or -1 with the
// message left in libvips.
int StripRun::fill(VipsRegion* out, VipsRegion* input) {
  std::lock_guard<std::mutex> guard(mutex_);
  const VipsRect& r = out->valid;
  const int bottom = r.top + r.height;
  const size_t pixel = static_cast<size_t>(shape_.planes);
  const size_t row_bytes = static_cast<size_t>(shape_.width) * pixel;
  try {
    // Rows above passed_ are no longer kept. With passed_ at 128, a request from row 100 runs the
    // module again from the start.
    if (!started_ || r.top < passed_) {  // from the top again: a fresh load gives the same cells
      end();
      begin();
    }
    while (strips_.empty() || strips_.back().bottom < bottom) next_strip(input);
    for (Strip& strip : strips_) {
      // A request for rows 100 to 299 over strips 128 high takes 28, 128 and 44 rows; a strip that
      // it misses gives an empty range.
      const int from = std::max(strip.top, r.top), to = std::min(strip.bottom, bottom);
      for (int y = from; y < to; ++y)
        std::memcpy(VIPS_REGION_ADDR(out, r.left, y),
                    strip.pixels.data() + static_cast<size_t>(y - strip.top) * row_bytes +
                        static_cast<size_t>(r.left) * pixel,
                    static_cast<size_t>(r.width) * pixel);
      // Counted in pixels, as a request may cover part of the width: a strip of 128 rows, 1000
      // wide, is used up at 128000.
      if (to > from) strip.handed_out += static_cast<size_t>(to - from) * r.width;
    }
    // The last two rows of tiles stay for requests that overlap a little; older ones go once
    // every pixel was handed out.
    while (strips_.size() > 2 &&
           strips_.front().handed_out >=
               static_cast<size_t>(strips_.front().bottom - strips_.front().top) * shape_.width) {
      // The first row still held; its pixels move to spare_ for next_strip.
      passed_ = strips_.front().bottom;
      spare_.push_back(std::move(strips_.front().pixels));
      strips_.pop_front();
    }
    return 0;
  } catch (const Failure& e) {
    vips_error("shardallize", "%s", e.what());
  } catch (const std::bad_alloc&) {
    vips_error("shardallize", "out of memory");
  } catch (const LibraryFailed&) {
  }
  // A failed run is taken down whole, so the next request begins with a fresh load. mutex_ is
  // still held here.
  end();
  return -1;
}

}  // namespace shardallize
