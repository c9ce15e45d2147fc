#include "platform/AnsiCodePage.h"

namespace tarnwick::platform {

// Linux has no system code page besides UTF-8: the bytes of a file without a byte-order mark are
// its text.
const AnsiCodePage* systemAnsiCodePage() { return nullptr; }

}  // namespace tarnwick::platform
