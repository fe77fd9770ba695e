#include "AppInfo.h"

namespace zendpost {

const char* AppVersion() { return "5.1.6"; }

} // namespace zendpost
