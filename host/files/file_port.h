// One page of a picture file as the filter's pixels: the bands it samples come from the file as
// it is decoded, and its tiles go into a window of rows that is handed to the output file as
// soon as the filter has moved below them. Memory grows with the width, not the height.
#ifndef HOST_FILES_FILE_PORT_H
#define HOST_FILES_FILE_PORT_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/driver/filter_session.h"
#include "host/files/input_file.h"
#include "host/files/output_file.h"

namespace shardallize {

class FilePort : public PixelPort {
 public:
  // Page `page` of `input`, filtered over `area` (page coordinates), written to `output`.
  // `source` reads the file for the bands; `base` the pixels outside the area, opened when the
  // area does not cover the page. Both go on from page to page.
  FilePort(const InputFile& input, int page, ShortRect area, OutputFile& output,
           std::unique_ptr<RowReader>& source, std::unique_ptr<RowReader>& base);

  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

  // The filter is done: the rest of the page goes to the output file.
  void finish();

 private:
  const uint8_t* file_row(std::unique_ptr<RowReader>& reader, int y);
  void hold_rows_to(int bottom);  // the window reaches row `bottom` - 1
  void pass_rows_to(int top);     // rows above `top` go to the file

  const InputFile& input_;
  const int page_top_;
  const bool whole_page_;
  const size_t row_bytes_;
  OutputFile& output_;
  std::unique_ptr<RowReader>& source_;
  std::unique_ptr<RowReader>& base_;
  // Rows from window_top_ down. Over a whole page a row holds what the filter has written from
  // its left so far; the rest of it is zeros.
  std::deque<std::vector<uint8_t>> window_;
  int window_top_ = 0;
  bool source_asked_ = false;  // in the current call
};

}  // namespace shardallize

#endif
