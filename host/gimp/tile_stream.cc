// A layer's tiles to and from GIMP on a thread of their own, the filter served from memory.
#include "host/gimp/tile_stream.h"

#include <algorithm>
#include <cstring>

namespace shardallize {

TileStream::TileStream(gint32 drawable, ShortRect area, bool with_shadow)
    : drawable_(gimp_drawable_get(drawable)), with_shadow_(with_shadow) {
  if (!drawable_) throw Failure(ExitCode::filter, "GIMP could not hand over the layer's pixels.");
  width_ = static_cast<int>(drawable_->width);
  height_ = static_cast<int>(drawable_->height);
  bpp_ = static_cast<int>(drawable_->bpp);
  tile_width_ = static_cast<int>(gimp_tile_width());
  tile_height_ = static_cast<int>(gimp_tile_height());
  across_ = (width_ + tile_width_ - 1) / tile_width_;
  down_ = (height_ + tile_height_ - 1) / tile_height_;
  row_bytes_ = static_cast<size_t>(width_) * bpp_;
  const size_t tiles = static_cast<size_t>(across_) * down_;
  try {
    const size_t bytes = row_bytes_ * height_;
    source_.reset(new uint8_t[bytes]);
    // The output of a smaller area leaves bytes of its edge tiles unwritten; GIMP merges only
    // the area, but nothing unset goes to it.
    const bool whole =
        area.top == 0 && area.left == 0 && area.bottom == height_ && area.right == width_;
    if (with_shadow) output_.reset(whole ? new uint8_t[bytes] : new uint8_t[bytes]());
    read_.assign(tiles, unread);
    dirty_.assign(tiles, 0);
  } catch (const std::bad_alloc&) {
    gimp_drawable_detach(drawable_);
    throw Failure(ExitCode::filter, "Shardallize ran out of memory for the layer's pixels.");
  }
  if (area.bottom > area.top && area.right > area.left) {
    const PixelRequest whole{area, 0, bpp_ - 1};
    const TileRange range = tiles_under(whole);
    for (int row = range.top; row < range.bottom; ++row)
      for (int column = range.left; column < range.right; ++column)
        ahead_.push_back(row * across_ + column);
  }
  // Each tile is fetched once into the copies: libgimp's own cache would only hold it twice.
  gimp_tile_cache_ntiles(0);
  thread_ = std::thread([this] { transfer(); });
}

TileStream::~TileStream() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  gimp_drawable_detach(drawable_);
}

// The filter always asks for every plane; a part of them would need a merge we do not have.
void TileStream::check_planes(const PixelRequest& request) const {
  if (request.lo != 0 || request.planes() != bpp_)
    throw Failure(ExitCode::filter, "the filter asked for only some of the layer's channels");
}

TileStream::TileRange TileStream::tiles_under(const PixelRequest& request) const {
  return {request.rect.top / tile_height_, request.rect.left / tile_width_,
          (request.rect.bottom - 1) / tile_height_ + 1, (request.rect.right - 1) / tile_width_ + 1};
}

void TileStream::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  check_planes(request);
  const TileRange range = tiles_under(request);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    bool asked = false;
    for (int row = range.top; row < range.bottom; ++row)
      for (int column = range.left; column < range.right; ++column) {
        const int tile = row * across_ + column;
        if (read_[tile] != unread) continue;
        read_[tile] = wanted;
        wanted_.push_back(tile);
        asked = true;
      }
    if (asked) wake_.notify_one();
    arrived_.wait(lock, [&] {
      for (int row = range.top; row < range.bottom; ++row)
        for (int column = range.left; column < range.right; ++column)
          if (read_[row * across_ + column] != in_memory) return false;
      return true;
    });
  }
  // Tiles in memory are never written again.
  const size_t row = request.row_bytes();
  const uint8_t* from =
      source_.get() + request.rect.top * row_bytes_ + static_cast<size_t>(request.rect.left) * bpp_;
  for (int y = 0; y < request.rows(); ++y)
    std::memcpy(buffer + y * stride, from + y * row_bytes_, row);
}

// The output starts as the picture: the filter writes every byte of the tiles it colours, and
// the row it is handed while it scatters seeds goes back as it came.
void TileStream::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  read_source(request, buffer, stride);
}

// The filter writes its output from the top down, so the rows of tiles above a request's top
// are done with, and may go to GIMP while it works on. A tile written again after it went is
// sent again at the end.
void TileStream::write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) {
  check_planes(request);
  if (!with_shadow_) throw Failure(ExitCode::filter, "the layer was opened for reading only");
  const TileRange range = tiles_under(request);
  const size_t row = request.row_bytes();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t* to = output_.get() + request.rect.top * row_bytes_ +
                  static_cast<size_t>(request.rect.left) * bpp_;
    for (int y = 0; y < request.rows(); ++y)
      std::memcpy(to + y * row_bytes_, buffer + y * stride, row);
    for (int tile_row = range.top; tile_row < range.bottom; ++tile_row)
      for (int column = range.left; column < range.right; ++column) {
        const int tile = tile_row * across_ + column;
        if (dirty_[tile]) continue;
        dirty_[tile] = 1;
        if (tile < next_send_) resent_.push_back(tile);
      }
    passed_rows_ = std::max(passed_rows_, request.rect.top / tile_height_);
  }
  wake_.notify_one();
}

void TileStream::show_progress(double fraction) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = fraction;
  }
  wake_.notify_one();
}

void TileStream::finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finishing_ = true;
    wake_.notify_one();
    arrived_.wait(lock, [&] { return sent_all_; });
  }
  thread_.join();
}

// What the thread does next: tiles the filter waits for, the progress, tiles the filter is done
// with, then the tiles it will read.
TileStream::Job TileStream::next_job(int& tile) {
  while (!wanted_.empty()) {
    tile = wanted_.front();
    wanted_.pop_front();
    if (read_[tile] != in_memory) return Job::read;
  }
  if (progress_ != shown_) return Job::progress;
  const int done_with = finishing_ ? across_ * down_ : passed_rows_ * across_;
  while (next_send_ < done_with) {
    tile = next_send_++;
    if (dirty_[tile]) return Job::send;
  }
  if (finishing_) {
    while (!resent_.empty()) {
      tile = resent_.front();
      resent_.pop_front();
      if (dirty_[tile]) return Job::send;
    }
    sent_all_ = true;
    return Job::none;
  }
  while (next_ahead_ < ahead_.size()) {
    tile = ahead_[next_ahead_++];
    if (read_[tile] == unread) return Job::read;
  }
  return Job::none;
}

void TileStream::transfer() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    int tile = 0;
    const Job job = next_job(tile);
    if (sent_all_) {
      arrived_.notify_all();
      return;
    }
    switch (job) {
      case Job::none:
        wake_.wait(lock);
        break;
      case Job::read:
        lock.unlock();
        read_tile(tile);
        lock.lock();
        read_[tile] = in_memory;
        arrived_.notify_all();
        break;
      case Job::progress: {
        shown_ = progress_;
        const double fraction = shown_;
        lock.unlock();
        gimp_progress_update(fraction);  // a bar that cannot be moved does not stop the run
        lock.lock();
        break;
      }
      case Job::send:
        lock.unlock();
        send_tile(tile);  // takes the lock while it copies
        lock.lock();
        break;
    }
  }
}

void TileStream::read_tile(int tile) {
  const int row = tile / across_, column = tile % across_;
  GimpTile* from = gimp_drawable_get_tile(drawable_, FALSE, row, column);
  gimp_tile_ref(from);
  const size_t line = static_cast<size_t>(from->ewidth) * bpp_;
  uint8_t* to = source_.get() + static_cast<size_t>(row) * tile_height_ * row_bytes_ +
                static_cast<size_t>(column) * tile_width_ * bpp_;
  for (guint y = 0; y < from->eheight; ++y)
    std::memcpy(to + y * row_bytes_, from->data + y * line, line);
  gimp_tile_unref(from, FALSE);
}

void TileStream::send_tile(int tile) {
  const int row = tile / across_, column = tile % across_;
  GimpTile* to = gimp_drawable_get_tile(drawable_, TRUE, row, column);
  gimp_tile_ref_zero(to);  // every byte is ours: nothing to fetch first
  const size_t line = static_cast<size_t>(to->ewidth) * bpp_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* from = output_.get() + static_cast<size_t>(row) * tile_height_ * row_bytes_ +
                          static_cast<size_t>(column) * tile_width_ * bpp_;
    for (guint y = 0; y < to->eheight; ++y)
      std::memcpy(to->data + y * line, from + y * row_bytes_, line);
    dirty_[tile] = 0;
  }
  gimp_tile_unref(to, TRUE);  // its last reference: sent
}

}  // namespace shardallize
