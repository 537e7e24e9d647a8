// The filter module as the web build links it in, ready for the platform's loader.
#ifndef WEB_LINKED_MODULE_H
#define WEB_LINKED_MODULE_H

#include "platform/kernel/module_description.h"

namespace shardallize {

win16::LinkedModule LinkedShardModule();

}  // namespace shardallize

#endif
