// The filter's bands and tiles against a file read and written in order.
#include "host/files/file_port.h"

#include <malloc.h>

#include <cstring>

#include "host/driver/failure.h"

namespace shardallize {

namespace {

bool covers(const ShortRect& area, int width, int height) {
  return area.top == 0 && area.left == 0 && area.bottom == height && area.right == width;
}

// A row of the whole-page window holds only what the filter has written so far, from its left:
// the rest is zeros, never stored. The filter's tiles go left to right, so each one's output is
// appended, and the zeros it is handed need not be copied out of a row of zeros.
void put_line(std::vector<uint8_t>& row, const PixelRequest& request, int planes,
              const uint8_t* line) {
  const size_t from = static_cast<size_t>(request.rect.left) * planes;
  const size_t to = static_cast<size_t>(request.rect.right) * planes;
  if (request.planes() == planes && from == row.size()) {
    row.insert(row.end(), line, line + (to - from));
    return;
  }
  if (row.size() < to) row.resize(to);
  give_request_row(request, planes, line, row.data());
}

void get_line(std::vector<uint8_t>& row, const PixelRequest& request, int planes, uint8_t* line) {
  const size_t from = static_cast<size_t>(request.rect.left) * planes;
  const size_t to = static_cast<size_t>(request.rect.right) * planes;
  if (from >= row.size()) {
    std::memset(line, 0, request.row_bytes());
    return;
  }
  if (row.size() < to) row.resize(to);
  take_request_row(request, planes, row.data(), line);
}

}  // namespace

FilePort::FilePort(const InputFile& input, int page, ShortRect area, OutputFile& output,
                   std::unique_ptr<RowReader>& source, std::unique_ptr<RowReader>& base)
    : input_(input),
      page_top_(page * input.page_height),
      whole_page_(covers(area, input.width, input.page_height)),
      row_bytes_(static_cast<size_t>(input.width) * input.planes),
      output_(output),
      source_(source),
      base_(base) {}

// Row y of the page from `reader`, which starts again from the top when y was passed already
// (the filter went back up: the file is read once more).
const uint8_t* FilePort::file_row(std::unique_ptr<RowReader>& reader, int y) {
  if (!reader || !reader->can_read(page_top_ + y)) {
    reader.reset();
    reader = std::make_unique<RowReader>(input_);
  }
  return reader->row(page_top_ + y);
}

void FilePort::read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  source_asked_ = true;
  for (int y = request.rect.top; y < request.rect.bottom; ++y)
    take_request_row(request, input_.planes, file_row(source_, y),
                     buffer + static_cast<size_t>(y - request.rect.top) * stride);
}

void FilePort::hold_rows_to(int bottom) {
  while (window_top_ + static_cast<int>(window_.size()) < bottom) {
    const int y = window_top_ + static_cast<int>(window_.size());
    if (whole_page_) {
      window_.emplace_back().reserve(row_bytes_);  // zeros until the filter writes them
    } else {
      const uint8_t* row = file_row(base_, y);
      window_.emplace_back(row, row + row_bytes_);
    }
  }
}

void FilePort::pass_rows_to(int top) {
  while (window_top_ < top) {
    hold_rows_to(window_top_ + 1);
    window_.front().resize(row_bytes_);  // zeros where the filter wrote nothing
    output_.put_row(std::move(window_.front()));
    window_.pop_front();
    ++window_top_;
  }
}

void FilePort::read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) {
  // The filter works down the picture: whatever lies above its next output is final.
  if (request.rect.top < window_top_)
    throw Failure(ExitCode::filter, "the filter came back to rows already written");
  // Output alone: the seeds are all sampled, and the decoder's memory can go (should the
  // filter ask for the source again, it is read once more). Not before the last page: the next
  // one's rows follow in the same reader, where a new one would decode every page before it.
  if (!source_asked_ && source_ && page_top_ + input_.page_height == input_.height) {
    source_.reset();
    // The decoder's bands and libvips's buffers, freed, would otherwise stay with the process
    // through the colouring in the gaps of the C library's heap: some 10 MB at 32767 x 32767.
    malloc_trim(0);
  }
  pass_rows_to(request.rect.top);
  hold_rows_to(request.rect.bottom);
  for (int y = request.rect.top; y < request.rect.bottom; ++y)
    get_line(window_[static_cast<size_t>(y - window_top_)], request, input_.planes,
             buffer + static_cast<size_t>(y - request.rect.top) * stride);
}

void FilePort::write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) {
  source_asked_ = false;
  for (int y = request.rect.top; y < request.rect.bottom; ++y)
    put_line(window_[static_cast<size_t>(y - window_top_)], request, input_.planes,
             buffer + static_cast<size_t>(y - request.rect.top) * stride);
}

void FilePort::finish() {
  pass_rows_to(input_.page_height);
}

}  // namespace shardallize
