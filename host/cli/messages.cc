// One write(2) a line: a pipe takes a write of up to PIPE_BUF bytes whole. A control character or
// a byte that is not UTF-8 never reaches the terminal raw, whichever part of a line carries it.
#include "host/cli/messages.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace shardallize {

namespace {

bool is_control(gunichar c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

bool plain(const std::string& text) {
  const gchar* end = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) return false;
  for (const gchar* p = text.data(); p < end; p = g_utf8_next_char(p))
    if (is_control(g_utf8_get_char(p))) return false;
  return true;
}

// The body of $'...': controls and stray bytes as escapes, the rest as it is.
std::string escaped(const std::string& text) {
  std::string out;
  const char* p = text.data();
  const char* const end = p + text.size();
  auto escape = [&out](unsigned char byte) {
    switch (byte) {
      case '\n':
        out += "\\n";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\r':
        out += "\\r";
        return;
      case 0x1b:
        out += "\\e";
        return;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
  };
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {  // not UTF-8
      escape(static_cast<unsigned char>(*p++));
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (is_control(c)) {
      while (p < next) escape(static_cast<unsigned char>(*p++));  // a C1 control is two bytes
      continue;
    }
    if (c == '\\' || c == '\'') out += '\\';
    out.append(p, next);
    p = next;
  }
  return out;
}

// What is not plain in a whole line (a name the file layer put in it raw) made harmless.
std::string harmless(const std::string& text) {
  return plain(text) ? text : escaped(text);
}

void write_line(const std::string& line) {
  std::fflush(stderr);  // whatever went through stdio first
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string shown_name(const std::string& name) {
  return plain(name) ? name : "$'" + escaped(name) + "'";
}

void say(const std::string& message) {
  write_line("shardallize: " + harmless(message) + "\n");
}

void say(const std::string& message, const std::string& advice) {
  write_line("shardallize: " + harmless(message) + "\n" + harmless(advice) + "\n");
}

void warn(const std::string& message) {
  write_line("shardallize: warning: " + harmless(message) + "\n");
}

}  // namespace shardallize
