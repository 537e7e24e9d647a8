// The program's lines on standard error: each written whole in one write, so that the lines of
// the batch's workers, which share the stream, never run into each other.
#ifndef HOST_CLI_MESSAGES_H
#define HOST_CLI_MESSAGES_H

#include <string>

namespace shardallize {

void say(const std::string& message);   // "shardallize: message"
void warn(const std::string& message);  // "shardallize: warning: message"

}  // namespace shardallize

#endif
