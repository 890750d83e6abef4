#include "Settings.h"

namespace zav {

void applyTokenSettings(const Settings&) {}

} // namespace zav
