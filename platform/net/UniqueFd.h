#pragma once
// The descriptor guard of the platform layer, under the name the echo service uses.
#include "platform/core/UniqueFd.h"

namespace platform::net {
using platform::UniqueFd;
}
