// The last failure's text for the page.
#ifndef WEB_MESSAGES_H
#define WEB_MESSAGES_H

#include <string>

namespace shardallize {

void SetMessage(const std::string& text);

}  // namespace shardallize

#endif
