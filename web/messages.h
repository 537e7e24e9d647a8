// The last failure's text for the page, and the filter's result codes in words.
#ifndef WEB_MESSAGES_H
#define WEB_MESSAGES_H

#include <cstdint>
#include <string>

namespace shardallize {

void SetMessage(const std::string& text);
std::string DescribeResult(int16_t result);

}  // namespace shardallize

#endif
