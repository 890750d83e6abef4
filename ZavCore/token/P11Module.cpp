/*
 * Keeps one process-wide token module and drives it through PKCS#11. openP11Module loads the
 * library, fetches its function list, initialises it, opens a session on the first token slot and
 * reads the token's serial. loginP11 logs the user in on that session, and closeP11Module undoes
 * the steps in reverse. All three share the state from P11ModuleState, so loginP11 needs a
 * successful open first. Any failure after the load goes through failAndClose, which leaves the
 * state all zero.
 */
#include "P11Module.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace zav {
namespace {

// loginP11 reports every failed login as this one value; the module's own CKR_ result is not
// passed on.
constexpr std::int32_t kLoginFailed = -10004;

// A module whose list lacks an entry answers as if it did not support the call, instead of crashing.
template <typename Fn, typename... Args> CK_RV call(Fn fn, Args... args) {
    return fn ? fn(args...) : CKR_FUNCTION_NOT_SUPPORTED;
}

std::int32_t status(CK_RV rv) {
    return static_cast<std::int32_t>(rv);
}

// Closing on failure empties the state, so the next openP11Module starts again from dlopen.
std::int32_t failAndClose(std::int32_t code) {
    closeP11Module();
    return code;
}

} // namespace

P11State& P11ModuleState() {
    // The static is built on first use, so every caller in every file reaches the same state.
    static P11State state;
    return state;
}

std::int32_t openP11Module(const char* modulePath, unsigned char* serialOut, std::size_t serialOutSize) {
    auto& state = P11ModuleState();
    if (!state.module) {
        if (!modulePath)
            return kP11LoadFailed;
        state.module = dlopen(modulePath, RTLD_LAZY);
        if (!state.module)
            return kP11LoadFailed;
    }
    // This check runs after the load, so a module loaded here stays loaded when the buffer is too
    // small.
    if (!serialOut || serialOutSize < kSerialNumberLength)
        return kP11SerialBufferTooSmall;

    // A module still loaded is asked again; it answers CKR_CRYPTOKI_ALREADY_INITIALIZED.
    const auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(state.module, "C_GetFunctionList"));
    if (!getFunctionList)
        return failAndClose(kP11NoFunctionList);
    if (getFunctionList(&state.functions) != CKR_OK || !state.functions) {
        // No list means nothing to finalise.
        state.functions = nullptr;
        return failAndClose(kP11NoToken);
    }
    if (const CK_RV rv = call(state.functions->C_Initialize, nullptr);
        rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return failAndClose(status(rv));
    const auto* f = state.functions;

    CK_ULONG count = 0;
    // The first call passes a null list and only asks how many slots hold a token (CK_TRUE).
    if (const CK_RV rv = call(f->C_GetSlotList, CK_TRUE, nullptr, &count); rv != CKR_OK)
        return failAndClose(status(rv));
    if (count == 0)
        return failAndClose(kP11NoToken);
    // More than 16 slots with a token do not fit: the module answers CKR_BUFFER_TOO_SMALL.
    std::array<CK_SLOT_ID, kMaxSlots> slots{};
    // Capping count tells the module the array's real size. For example, 20 token slots become 16,
    // the second call then fails, and the failure is reported as kP11NoToken.
    count = std::min<CK_ULONG>(count, kMaxSlots);
    if (call(f->C_GetSlotList, CK_TRUE, slots.data(), &count) != CKR_OK || count == 0)
        return failAndClose(kP11NoToken);

    // A session kept from an earlier open is reused. A new one is opened only on slots[0],
    // read-write and serial, with no callback.
    if (state.session == 0) {
        CK_SESSION_HANDLE session = 0;
        const CK_RV rv =
            call(f->C_OpenSession, slots[0], CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        if (rv != CKR_OK)
            return failAndClose(status(rv));
        state.session = session;
    }

    CK_TOKEN_INFO info{};
    if (const CK_RV rv = call(f->C_GetTokenInfo, slots[0], &info); rv != CKR_OK)
        return failAndClose(status(rv));
    static_assert(sizeof(info.serialNumber) == kSerialNumberLength);
    // The serial is copied raw, and no terminator is added.
    std::memcpy(serialOut, info.serialNumber, kSerialNumberLength);
    return 0;
}

std::int32_t closeP11Module() {
    auto& state = P11ModuleState();
    // Ending the session and finalising both need the function list. With only the library loaded,
    // just dlclose runs, and the results of C_CloseSession and C_Finalize are ignored.
    if (state.functions) {
        if (state.session != 0) {
            call(state.functions->C_CloseSession, state.session);
            state.session = 0;
        }
        call(state.functions->C_Finalize, nullptr);
        state.functions = nullptr;
    }
    if (state.module) {
        dlclose(state.module);
        state.module = nullptr;
    }
    return 0;
}

std::int32_t loginP11(std::string_view pin) {
    const auto& state = P11ModuleState();
    if (!state.functions)
        return kLoginFailed;
    // The PIN bytes are never logged; the service passes the empty text and the module prompts.
    std::string copy(pin);
    const CK_RV rv = call(state.functions->C_Login, state.session, CKU_USER,
                          reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), static_cast<CK_ULONG>(copy.size()));
    if (rv == CKR_OK) {
        std::printf("login success!\n");
        std::fflush(stdout);
        return 0;
    }
    // A session already logged in by an earlier call counts as success without printing.
    if (rv == CKR_USER_ALREADY_LOGGED_IN)
        return 0;
    return kLoginFailed;
}

} // namespace zav
