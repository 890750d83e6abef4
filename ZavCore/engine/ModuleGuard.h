#pragma once

#include "token/P11Module.h"

namespace zav {

// Closes the loaded token module when the operation that opened it leaves, on every path.
class ModuleGuard {
public:
    ModuleGuard() = default;
    ~ModuleGuard() { closeP11Module(); }
    ModuleGuard(const ModuleGuard&) = delete;
    ModuleGuard& operator=(const ModuleGuard&) = delete;
};

} // namespace zav
