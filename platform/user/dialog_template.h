// Dialog templates in their 16-bit binary form: the parsed record, the reader (bounded by the
// resource's size) and a writer for tests and tools.
#ifndef PLATFORM_DIALOG_TEMPLATE_H
#define PLATFORM_DIALOG_TEMPLATE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace win16 {

struct DialogItemTemplate {
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  WORD id = 0;
  DWORD style = 0;
  std::string class_name;  // the predefined classes by name: "BUTTON", "EDIT", "STATIC"...
  std::string text;
  std::vector<uint8_t> data;  // creation data
  bool operator==(const DialogItemTemplate&) const = default;
};

struct DialogTemplate {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, class_name, caption;  // a numbered menu reads as "#n"
  WORD point_size = 0;                    // with DS_SETFONT
  std::string face;
  std::vector<DialogItemTemplate> items;
  bool operator==(const DialogTemplate&) const = default;
};

// Null for a template that ends early.
std::optional<DialogTemplate> ParseDialogTemplate(const uint8_t* bytes, size_t size);
// Predefined item classes are written as their one-byte codes.
std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& t);

}  // namespace win16

#endif
