#pragma once

#include "Pkcs11.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zav {

// The one loaded token module of the process; all zero when none is loaded.
struct P11State {
    void* module = nullptr;                   // dlopen handle
    CK_FUNCTION_LIST_PTR functions = nullptr; // the module's function list
    CK_SESSION_HANDLE session = 0;            // open session on the token's slot (0: none)
};

P11State& P11ModuleState();

// Status of openP11Module besides the module's own CKR_ values.
inline constexpr std::int32_t kP11LoadFailed = 1;
inline constexpr std::int32_t kP11NoFunctionList = 2;
inline constexpr std::int32_t kP11NoToken = 6;
inline constexpr std::int32_t kP11SerialBufferTooSmall = 0x150;

inline constexpr std::size_t kMaxSlots = 16;
inline constexpr std::size_t kSerialNumberLength = 16;

// Loads the module at `modulePath` (or reuses the one already loaded, whatever the path), initialises it,
// opens a session on the first slot holding a token and copies the token's 16-byte serial number to
// serialOut. 0 on success; otherwise the module is closed again, except for a load failure and the
// serialOut check, which leave the state as it was.
std::int32_t openP11Module(const char* modulePath, unsigned char* serialOut, std::size_t serialOutSize);

// Ends the session, finalises and unloads the module. Always 0; harmless when nothing is loaded.
std::int32_t closeP11Module();

// Closes the module when it leaves scope, on every path of an engine operation.
class P11ModuleCloser {
public:
    P11ModuleCloser() = default;
    ~P11ModuleCloser() { closeP11Module(); }
    P11ModuleCloser(const P11ModuleCloser&) = delete;
    P11ModuleCloser& operator=(const P11ModuleCloser&) = delete;
};

// Logs the user in on the state's session. The service holds no PIN: it passes `pin` (always the empty
// text) and the module asks the user itself. 0 when logged in (already or now), else -10004.
std::int32_t loginP11(std::string_view pin);

} // namespace zav
