// The program's lines on standard error: each written whole in one write, so that the lines of
// the batch's workers, which share the stream, never run into each other; and file names shown
// so that no byte of a name can move the cursor, colour the terminal or start a false line.
#ifndef HOST_CLI_MESSAGES_H
#define HOST_CLI_MESSAGES_H

#include <string>

namespace shardallize {

void say(const std::string& message);   // "shardallize: message"
void warn(const std::string& message);  // "shardallize: warning: message"
// A message and a line of advice under it, in one write.
void say(const std::string& message, const std::string& advice);

// A file name as messages show it: as it is when plain (UTF-8 without control characters),
// otherwise quoted as a shell takes it back: $'a\nb\xff.png'.
std::string shown_name(const std::string& name);

}  // namespace shardallize

#endif
