// The exported PKCS#11 entry points of the development token. Every export takes the module lock,
// catches everything and answers a CKR_ value.
#include "SoftToken.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <set>

namespace softtoken {
namespace {

// The handles matched when C_FindObjectsInit ran, plus next, the index of the first handle that
// C_FindObjects has not yet returned.
struct FindState {
    std::vector<CK_OBJECT_HANDLE> found;
    std::size_t next = 0;
};

// The mechanism and key accepted by C_SignInit, kept until C_Sign finishes or fails.
struct SignState {
    CK_MECHANISM_TYPE mechanism = 0;
    CK_OBJECT_HANDLE key = 0;
};

// One open session holds its slot, the flags it was opened with, and at most one search and one
// signing in progress.
struct Session {
    CK_SLOT_ID slot = 0;
    CK_FLAGS flags = 0;
    std::optional<FindState> find;
    std::optional<SignState> sign;
};

// Holds all module state behind one mutex that every export takes. config is loaded by
// C_Initialize, and by C_GetFunctionList before that, and is dropped by C_Finalize. Login is held
// per slot, so every session on a slot shares it.
struct Module {
    std::mutex mutex;
    std::optional<Config> config;
    bool initialized = false;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    // Handles only grow, because reset does not rewind this counter, so a handle from before
    // C_Finalize is never given out again.
    CK_SESSION_HANDLE nextSession = 1;
    std::set<CK_SLOT_ID> loggedIn;

    // Without a config there is no fault.
    std::optional<CK_RV> fault(std::string_view function) const {
        return config ? config->fault(function) : std::nullopt;
    }
    Slot* slot(CK_SLOT_ID id) {
        if (!config)
            return nullptr;
        for (auto& s : config->slots)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    Session* session(CK_SESSION_HANDLE handle) {
        const auto it = sessions.find(handle);
        return it == sessions.end() ? nullptr : &it->second;
    }
    // The AlreadyLoggedIn outcome makes every slot count as logged in without any C_Login.
    bool isLoggedIn(CK_SLOT_ID id) const {
        return (config && config->login == LoginOutcome::AlreadyLoggedIn) || loggedIn.count(id) != 0;
    }
    // Assumes that the session's slot exists and has a token, which C_OpenSession checked.
    Token& tokenOf(const Session& s) { return *slot(s.slot)->token; }
    // Private objects exist for the session only after login.
    Object* visibleObject(const Session& s, CK_OBJECT_HANDLE handle) {
        for (auto& object : tokenOf(s).objects)
            if (object.handle == handle && (!object.isPrivate || isLoggedIn(s.slot)))
                return &object;
        return nullptr;
    }
};

// One static instance serves the whole library and is created on first use.
Module& module() {
    static Module m;
    return m;
}

std::string moduleFile() {
    Dl_info info{};
    // dladdr on a function of this library yields the path of the loaded shared object, so the
    // config file name follows the file the module was loaded from; when that fails, the fixed
    // name is used.
    if (dladdr(reinterpret_cast<void*>(&module), &info) != 0 && info.dli_fname)
        return info.dli_fname;
    return "libsofttoken.so";
}

bool reloadConfig(Module& m) {
    std::string error;
    // A failed load leaves config empty and prints the error on standard error.
    m.config = softtoken::loadConfig(moduleFile(), error);
    if (!m.config)
        std::fprintf(stderr, "softtoken: %s\n", error.c_str());
    return m.config.has_value();
}

// Clears sessions and logins, but keeps config and the session counter.
void reset(Module& m) {
    m.sessions.clear();
    m.loggedIn.clear();
    m.initialized = false;
}

// Runs `body` under the lock for an initialised module, after any fault configured for `function`.
template <typename Body> CK_RV guarded(std::string_view function, Body&& body) noexcept {
    // The steps run in this order: lock, initialised check, configured fault, body, so a fault
    // never fires before C_Initialize. bad_alloc maps to CKR_HOST_MEMORY and any other exception
    // maps to CKR_GENERAL_ERROR.
    try {
        Module& m = module();
        const std::lock_guard lock(m.mutex);
        if (!m.initialized)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        if (const auto rv = m.fault(function))
            return *rv;
        return body(m);
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

// The field is filled with spaces and the text is cut to width, with no terminating NUL.
void fillPadded(unsigned char* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// Each template attribute must exist on the object with the same length and the same bytes; an
// empty template matches every object.
bool matches(const Object& object, const CK_ATTRIBUTE* tmpl, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto it = object.attributes.find(tmpl[i].type);
        if (it == object.attributes.end() || it->second.size() != tmpl[i].ulValueLen)
            return false;
        if (tmpl[i].ulValueLen && std::memcmp(it->second.data(), tmpl[i].pValue, tmpl[i].ulValueLen) != 0)
            return false;
    }
    return true;
}

// C_GetMechanismList hands out this list in this order for every slot.
constexpr CK_MECHANISM_TYPE kMechanisms[] = {CKM_RSA_PKCS,        CKM_MD5_RSA_PKCS,
                                             CKM_SHA1_RSA_PKCS,   CKM_SHA256_RSA_PKCS,
                                             zav::CKM_VENDOR_SM2, zav::CKM_VENDOR_SM2_SM3};

CK_FUNCTION_LIST& functionList();

} // namespace
} // namespace softtoken

using namespace softtoken;

extern "C" {

// This export does not go through guarded, because it must work before C_Initialize.
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    try {
        Module& m = module();
        const std::lock_guard lock(m.mutex);
        if (!ppFunctionList)
            return CKR_ARGUMENTS_BAD;
        // While the module is uninitialised, the config is reloaded on each call so that a
        // C_GetFunctionList fault can take effect.
        if (!m.initialized)
            reloadConfig(m); // for its faults; C_Initialize reports a bad configuration
        if (const auto rv = m.fault("C_GetFunctionList")) {
            if (*rv == CKR_OK) // the fault "answer OK without a list"
                *ppFunctionList = nullptr;
            return *rv;
        }
        *ppFunctionList = &functionList();
        return CKR_OK;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

// Each C_Initialize reads the configuration afresh, so changes to the file take effect at the next
// initialisation.
__attribute__((visibility("default"))) CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
    try {
        Module& m = module();
        const std::lock_guard lock(m.mutex);
        if (m.initialized)
            return CKR_CRYPTOKI_ALREADY_INITIALIZED;
        // Of the initialisation arguments, only pReserved is checked.
        if (pInitArgs && static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs)->pReserved)
            return CKR_ARGUMENTS_BAD;
        if (!reloadConfig(m))
            return CKR_GENERAL_ERROR;
        // A configured CKR_CRYPTOKI_ALREADY_INITIALIZED is treated apart: the module still becomes
        // initialised and then returns that code. Any other configured fault leaves the module
        // uninitialised.
        const auto rv = m.fault("C_Initialize");
        if (rv && *rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
            return *rv;
        reset(m);
        m.initialized = true;
        return rv.value_or(CKR_OK);
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

__attribute__((visibility("default"))) CK_RV C_Finalize(CK_VOID_PTR pReserved) {
    // This runs through guarded, so a configured C_Finalize fault keeps the module initialised.
    return guarded("C_Finalize", [&](Module& m) -> CK_RV {
        if (pReserved)
            return CKR_ARGUMENTS_BAD;
        reset(m);
        // Dropping config makes the next C_GetFunctionList or C_Initialize read the file again.
        m.config.reset();
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
    return guarded("C_GetInfo", [&](Module&) -> CK_RV {
        if (!pInfo)
            return CKR_ARGUMENTS_BAD;
        *pInfo = {};
        pInfo->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
        fillPadded(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), "PelluxZav");
        fillPadded(pInfo->libraryDescription, sizeof(pInfo->libraryDescription),
                   "softtoken development token");
        pInfo->libraryVersion = {1, 0};
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                                           CK_ULONG_PTR pulCount) {
    // A null list asks only for the count. With a list, the count is written even when the list is
    // too small: with two slots and room 1, *pulCount becomes 2 and CKR_BUFFER_TOO_SMALL is
    // returned.
    return guarded("C_GetSlotList", [&](Module& m) -> CK_RV {
        if (!pulCount)
            return CKR_ARGUMENTS_BAD;
        std::vector<CK_SLOT_ID> ids;
        // With tokenPresent set, slots without a token are left out.
        for (const auto& s : m.config->slots)
            if (!tokenPresent || s.token)
                ids.push_back(s.id);
        if (!pSlotList) {
            *pulCount = ids.size();
            return CKR_OK;
        }
        const CK_ULONG room = *pulCount;
        *pulCount = ids.size();
        if (room < ids.size())
            return CKR_BUFFER_TOO_SMALL;
        std::copy(ids.begin(), ids.end(), pSlotList);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    return guarded("C_GetSlotInfo", [&](Module& m) -> CK_RV {
        if (!pInfo)
            return CKR_ARGUMENTS_BAD;
        const Slot* s = m.slot(slotID);
        if (!s)
            return CKR_SLOT_ID_INVALID;
        *pInfo = {};
        fillPadded(pInfo->slotDescription, sizeof(pInfo->slotDescription), "softtoken slot");
        fillPadded(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), "PelluxZav");
        // CKF_TOKEN_PRESENT follows whether the slot holds a token.
        pInfo->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (s->token ? CKF_TOKEN_PRESENT : 0);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    return guarded("C_GetTokenInfo", [&](Module& m) -> CK_RV {
        if (!pInfo)
            return CKR_ARGUMENTS_BAD;
        const Slot* s = m.slot(slotID);
        if (!s)
            return CKR_SLOT_ID_INVALID;
        if (!s->token)
            return CKR_TOKEN_NOT_PRESENT;
        *pInfo = {};
        fillPadded(pInfo->label, sizeof(pInfo->label), s->token->label);
        fillPadded(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), "PelluxZav");
        fillPadded(pInfo->model, sizeof(pInfo->model), "softtoken");
        fillPadded(pInfo->serialNumber, sizeof(pInfo->serialNumber), s->token->serial);
        // The token asks for the PIN itself.
        pInfo->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED |
                       CKF_PROTECTED_AUTHENTICATION_PATH | CKF_WRITE_PROTECTED;
        // Both session counts get the number of sessions open on this slot, whatever their RW
        // flag.
        CK_ULONG open = 0;
        for (const auto& [handle, session] : m.sessions)
            open += session.slot == slotID ? 1 : 0;
        pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        pInfo->ulSessionCount = open;
        pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        pInfo->ulRwSessionCount = open;
        pInfo->ulMaxPinLen = 64;
        pInfo->ulMinPinLen = 4;
        pInfo->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->hardwareVersion = {1, 0};
        pInfo->firmwareVersion = {1, 0};
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV
C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    return guarded("C_GetMechanismList", [&](Module& m) -> CK_RV {
        if (!pulCount)
            return CKR_ARGUMENTS_BAD;
        if (!m.slot(slotID))
            return CKR_SLOT_ID_INVALID;
        // This uses the same count-then-copy pattern as C_GetSlotList.
        constexpr CK_ULONG count = std::size(kMechanisms);
        if (!pMechanismList) {
            *pulCount = count;
            return CKR_OK;
        }
        const CK_ULONG room = *pulCount;
        *pulCount = count;
        if (room < count)
            return CKR_BUFFER_TOO_SMALL;
        std::copy(std::begin(kMechanisms), std::end(kMechanisms), pMechanismList);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                                                CK_MECHANISM_INFO_PTR pInfo) {
    return guarded("C_GetMechanismInfo", [&](Module& m) -> CK_RV {
        if (!pInfo)
            return CKR_ARGUMENTS_BAD;
        if (!m.slot(slotID))
            return CKR_SLOT_ID_INVALID;
        if (!mechanismSupported(type))
            return CKR_MECHANISM_INVALID;
        // Mechanisms that fit an Sm2 key report a fixed 256-bit size; the others report 1024 to
        // 4096.
        const bool sm2 = mechanismFitsKey(type, KeyKind::Sm2);
        pInfo->ulMinKeySize = sm2 ? 256 : 1024;
        pInfo->ulMaxKeySize = sm2 ? 256 : 4096;
        pInfo->flags = CKF_HW | CKF_SIGN;
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR,
                                                           CK_NOTIFY, CK_SESSION_HANDLE_PTR phSession) {
    return guarded("C_OpenSession", [&](Module& m) -> CK_RV {
        if (!phSession)
            return CKR_ARGUMENTS_BAD;
        // A session without CKF_SERIAL_SESSION is refused.
        if (!(flags & CKF_SERIAL_SESSION))
            return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
        const Slot* s = m.slot(slotID);
        if (!s)
            return CKR_SLOT_ID_INVALID;
        if (!s->token)
            return CKR_TOKEN_NOT_PRESENT;
        // Handles come from one counter shared by all slots, starting at 1.
        const CK_SESSION_HANDLE handle = m.nextSession++;
        m.sessions[handle] = Session{slotID, flags, std::nullopt, std::nullopt};
        *phSession = handle;
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
    return guarded("C_CloseSession", [&](Module& m) -> CK_RV {
        const Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        // The slot is copied before the erase, which destroys the session.
        const CK_SLOT_ID slot = s->slot;
        m.sessions.erase(hSession);
        // The login ends with the token's last session.
        if (std::none_of(m.sessions.begin(), m.sessions.end(),
                         [slot](const auto& entry) { return entry.second.slot == slot; }))
            m.loggedIn.erase(slot);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
    return guarded("C_CloseAllSessions", [&](Module& m) -> CK_RV {
        if (!m.slot(slotID))
            return CKR_SLOT_ID_INVALID;
        // This also ends the slot's login, as closing its last session does.
        std::erase_if(m.sessions, [slotID](const auto& entry) { return entry.second.slot == slotID; });
        m.loggedIn.erase(slotID);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession,
                                                              CK_SESSION_INFO_PTR pInfo) {
    return guarded("C_GetSessionInfo", [&](Module& m) -> CK_RV {
        if (!pInfo)
            return CKR_ARGUMENTS_BAD;
        const Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        *pInfo = {};
        pInfo->slotID = s->slot;
        const bool rw = s->flags & CKF_RW_SESSION;
        const bool user = m.isLoggedIn(s->slot);
        // The state comes from the slot's login and the session's RW flag.
        pInfo->state = user ? (rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS)
                            : (rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
        pInfo->flags = s->flags;
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                                     CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    return guarded("C_Login", [&](Module& m) -> CK_RV {
        // The checks run in this order: session, user type (only CKU_USER), already logged in, PIN
        // pointer.
        const Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (userType != CKU_USER)
            return CKR_USER_TYPE_INVALID;
        if (m.isLoggedIn(s->slot))
            return CKR_USER_ALREADY_LOGGED_IN;
        if (!pPin && ulPinLen > 0)
            return CKR_ARGUMENTS_BAD;
        // A PIN given by the caller is compared byte for byte with config pin, whatever login
        // outcome is configured: with pin "1234", a call with ulPinLen 4 and the bytes "1234"
        // succeeds.
        if (ulPinLen > 0) {
            const std::string_view given(reinterpret_cast<const char*>(pPin), ulPinLen);
            if (given != m.config->pin)
                return CKR_PIN_INCORRECT;
        } else {
            // No PIN given: the token's own PIN window answers as configured.
            switch (m.config->login) {
            case LoginOutcome::WrongPin:
                return CKR_PIN_INCORRECT;
            case LoginOutcome::Cancel:
                return CKR_FUNCTION_CANCELED;
            case LoginOutcome::AlreadyLoggedIn:
            case LoginOutcome::Accept:
                break;
            }
        }
        // The login belongs to the slot, so all of its sessions see it.
        m.loggedIn.insert(s->slot);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
    return guarded("C_Logout", [&](Module& m) -> CK_RV {
        const Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        // Only a login recorded by C_Login can be logged out.
        if (!m.loggedIn.erase(s->slot))
            return CKR_USER_NOT_LOGGED_IN;
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession,
                                                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    return guarded("C_FindObjectsInit", [&](Module& m) -> CK_RV {
        Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (s->find)
            return CKR_OPERATION_ACTIVE;
        if (!pTemplate && ulCount > 0)
            return CKR_ARGUMENTS_BAD;
        // Each template entry with a nonzero length must have a value pointer.
        for (CK_ULONG i = 0; i < ulCount; ++i)
            if (!pTemplate[i].pValue && pTemplate[i].ulValueLen > 0)
                return CKR_ARGUMENTS_BAD;
        FindState find;
        // The result is fixed now: private objects are included only if the slot is logged in at
        // this moment, and a later login does not add them to this search.
        for (const auto& object : m.tokenOf(*s).objects)
            if ((!object.isPrivate || m.isLoggedIn(s->slot)) && matches(object, pTemplate, ulCount))
                find.found.push_back(object.handle);
        s->find = std::move(find);
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_FindObjects(CK_SESSION_HANDLE hSession,
                                                           CK_OBJECT_HANDLE_PTR phObject,
                                                           CK_ULONG ulMaxObjectCount,
                                                           CK_ULONG_PTR pulObjectCount) {
    return guarded("C_FindObjects", [&](Module& m) -> CK_RV {
        Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (!s->find)
            return CKR_OPERATION_NOT_INITIALIZED;
        if (!pulObjectCount || (!phObject && ulMaxObjectCount > 0))
            return CKR_ARGUMENTS_BAD;
        auto& find = *s->find;
        // Returns the found handles in pages: with 5 found and ulMaxObjectCount 2, successive
        // calls return 2, 2, 1 and then 0 handles.
        const std::size_t take = std::min<std::size_t>(ulMaxObjectCount, find.found.size() - find.next);
        std::copy_n(find.found.begin() + static_cast<std::ptrdiff_t>(find.next), take, phObject);
        find.next += take;
        *pulObjectCount = take;
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    return guarded("C_FindObjectsFinal", [&](Module& m) -> CK_RV {
        Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (!s->find)
            return CKR_OPERATION_NOT_INITIALIZED;
        // Ends the search so that a new C_FindObjectsInit can start.
        s->find.reset();
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession,
                                                                 CK_OBJECT_HANDLE hObject,
                                                                 CK_ATTRIBUTE_PTR pTemplate,
                                                                 CK_ULONG ulCount) {
    return guarded("C_GetAttributeValue", [&](Module& m) -> CK_RV {
        const Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (!pTemplate && ulCount > 0)
            return CKR_ARGUMENTS_BAD;
        // For a slot that is not logged in, its private objects look like unknown handles.
        const Object* object = m.visibleObject(*s, hObject);
        if (!object)
            return CKR_OBJECT_HANDLE_INVALID;
        CK_RV result = CKR_OK;
        // Every entry is handled even after an error, and the result is the last error met, or
        // CKR_OK.
        for (CK_ULONG i = 0; i < ulCount; ++i) {
            CK_ATTRIBUTE& a = pTemplate[i];
            const auto it = object->attributes.find(a.type);
            if (it == object->attributes.end()) {
                a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                // A missing attribute is reported as sensitive on a private object and as an
                // invalid type otherwise.
                result = object->isPrivate ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
            } else if (!a.pValue) {
                a.ulValueLen = it->second.size();
            } else if (a.ulValueLen < it->second.size()) {
                a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                result = CKR_BUFFER_TOO_SMALL;
            } else {
                std::copy(it->second.begin(), it->second.end(), static_cast<std::uint8_t*>(a.pValue));
                a.ulValueLen = it->second.size();
            }
        }
        return result;
    });
}

__attribute__((visibility("default"))) CK_RV C_SignInit(CK_SESSION_HANDLE hSession,
                                                        CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return guarded("C_SignInit", [&](Module& m) -> CK_RV {
        Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        // A session runs only one signing at a time.
        if (s->sign)
            return CKR_OPERATION_ACTIVE;
        if (!pMechanism)
            return CKR_ARGUMENTS_BAD;
        if (!mechanismSupported(pMechanism->mechanism))
            return CKR_MECHANISM_INVALID;
        // Only mechanisms without parameters are accepted.
        if (pMechanism->pParameter || pMechanism->ulParameterLen)
            return CKR_MECHANISM_PARAM_INVALID;
        // The key is looked up among all objects with key set, without the visibility rule, so an
        // unknown handle is reported as such before the login check.
        const auto& objects = m.tokenOf(*s).objects;
        const auto key = std::find_if(objects.begin(), objects.end(),
                                      [hKey](const Object& o) { return o.handle == hKey && o.key; });
        if (key == objects.end())
            return CKR_KEY_HANDLE_INVALID;
        if (!m.isLoggedIn(s->slot))
            return CKR_USER_NOT_LOGGED_IN;
        // mechanismFitsKey decides whether the mechanism matches the key's kind.
        if (!mechanismFitsKey(pMechanism->mechanism, key->kind))
            return CKR_KEY_TYPE_INCONSISTENT;
        s->sign = SignState{pMechanism->mechanism, hKey};
        return CKR_OK;
    });
}

__attribute__((visibility("default"))) CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData,
                                                    CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                                                    CK_ULONG_PTR pulSignatureLen) {
    // The fault is handled inside: a failing C_Sign ends the operation.
    return guarded("", [&](Module& m) -> CK_RV {
        Session* s = m.session(hSession);
        if (!s)
            return CKR_SESSION_HANDLE_INVALID;
        if (!s->sign)
            return CKR_OPERATION_NOT_INITIALIZED;
        // The state is copied because it is cleared before sign runs.
        const SignState state = *s->sign;
        if (const auto rv = m.fault("C_Sign")) {
            s->sign.reset();
            return *rv;
        }
        // Bad arguments also end the operation.
        if (!pulSignatureLen || (!pData && ulDataLen > 0)) {
            s->sign.reset();
            return CKR_ARGUMENTS_BAD;
        }
        const auto& objects = m.tokenOf(*s).objects;
        const auto key = std::find_if(objects.begin(), objects.end(),
                                      [&](const Object& o) { return o.handle == state.key; });
        // signatureLength gives the size the caller's buffer must have for the key chosen in
        // C_SignInit.
        const std::size_t needed = signatureLength(*key);
        // Asking for the length, or too small a buffer, keeps the operation going.
        if (!pSignature) {
            *pulSignatureLen = needed;
            return CKR_OK;
        }
        // For example, with needed 256 and a 128-byte buffer, *pulSignatureLen becomes 256 and the
        // caller may call again.
        if (*pulSignatureLen < needed) {
            *pulSignatureLen = needed;
            return CKR_BUFFER_TOO_SMALL;
        }
        // From here on, the operation is over whether sign succeeds or not.
        s->sign.reset();
        Bytes signature;
        const CK_RV rv = sign(*key, state.mechanism, Bytes(pData, pData + ulDataLen), signature);
        // When sign fails, pSignature and *pulSignatureLen are left untouched.
        if (rv != CKR_OK)
            return rv;
        std::copy(signature.begin(), signature.end(), pSignature);
        *pulSignatureLen = signature.size();
        return CKR_OK;
    });
}

} // extern "C"

namespace softtoken {
namespace {

// Entries this token does not implement answer CKR_FUNCTION_NOT_SUPPORTED.
template <typename Fn> struct Unsupported;
// The specialisation on a function pointer type deduces the parameter types, so call has exactly
// the signature the list entry expects.
template <typename... Args> struct Unsupported<CK_RV (*)(Args...)> {
    static CK_RV call(Args...) { return CKR_FUNCTION_NOT_SUPPORTED; }
};

// CK_##name is the function pointer type of the entry, for example CK_C_InitToken for C_InitToken.
#define SOFTTOKEN_UNSUPPORTED(name) list.name = &Unsupported<CK_##name>::call

CK_FUNCTION_LIST makeFunctionList() {
    // The list is zero-initialised before its entries are set.
    CK_FUNCTION_LIST list{};
    list.version = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    // Each implemented entry points at the export of the same name.
    list.C_Initialize = &C_Initialize;
    list.C_Finalize = &C_Finalize;
    list.C_GetInfo = &C_GetInfo;
    list.C_GetFunctionList = &C_GetFunctionList;
    list.C_GetSlotList = &C_GetSlotList;
    list.C_GetSlotInfo = &C_GetSlotInfo;
    list.C_GetTokenInfo = &C_GetTokenInfo;
    list.C_GetMechanismList = &C_GetMechanismList;
    list.C_GetMechanismInfo = &C_GetMechanismInfo;
    list.C_OpenSession = &C_OpenSession;
    list.C_CloseSession = &C_CloseSession;
    list.C_CloseAllSessions = &C_CloseAllSessions;
    list.C_GetSessionInfo = &C_GetSessionInfo;
    list.C_Login = &C_Login;
    list.C_Logout = &C_Logout;
    list.C_GetAttributeValue = &C_GetAttributeValue;
    list.C_FindObjectsInit = &C_FindObjectsInit;
    list.C_FindObjects = &C_FindObjects;
    list.C_FindObjectsFinal = &C_FindObjectsFinal;
    list.C_SignInit = &C_SignInit;
    list.C_Sign = &C_Sign;
    // Every entry from here on answers CKR_FUNCTION_NOT_SUPPORTED.
    SOFTTOKEN_UNSUPPORTED(C_InitToken);
    SOFTTOKEN_UNSUPPORTED(C_InitPIN);
    SOFTTOKEN_UNSUPPORTED(C_SetPIN);
    SOFTTOKEN_UNSUPPORTED(C_GetOperationState);
    SOFTTOKEN_UNSUPPORTED(C_SetOperationState);
    SOFTTOKEN_UNSUPPORTED(C_CreateObject);
    SOFTTOKEN_UNSUPPORTED(C_CopyObject);
    SOFTTOKEN_UNSUPPORTED(C_DestroyObject);
    SOFTTOKEN_UNSUPPORTED(C_GetObjectSize);
    SOFTTOKEN_UNSUPPORTED(C_SetAttributeValue);
    SOFTTOKEN_UNSUPPORTED(C_EncryptInit);
    SOFTTOKEN_UNSUPPORTED(C_Encrypt);
    SOFTTOKEN_UNSUPPORTED(C_EncryptUpdate);
    SOFTTOKEN_UNSUPPORTED(C_EncryptFinal);
    SOFTTOKEN_UNSUPPORTED(C_DecryptInit);
    SOFTTOKEN_UNSUPPORTED(C_Decrypt);
    SOFTTOKEN_UNSUPPORTED(C_DecryptUpdate);
    SOFTTOKEN_UNSUPPORTED(C_DecryptFinal);
    SOFTTOKEN_UNSUPPORTED(C_DigestInit);
    SOFTTOKEN_UNSUPPORTED(C_Digest);
    SOFTTOKEN_UNSUPPORTED(C_DigestUpdate);
    SOFTTOKEN_UNSUPPORTED(C_DigestKey);
    SOFTTOKEN_UNSUPPORTED(C_DigestFinal);
    SOFTTOKEN_UNSUPPORTED(C_SignUpdate);
    SOFTTOKEN_UNSUPPORTED(C_SignFinal);
    SOFTTOKEN_UNSUPPORTED(C_SignRecoverInit);
    SOFTTOKEN_UNSUPPORTED(C_SignRecover);
    SOFTTOKEN_UNSUPPORTED(C_VerifyInit);
    SOFTTOKEN_UNSUPPORTED(C_Verify);
    SOFTTOKEN_UNSUPPORTED(C_VerifyUpdate);
    SOFTTOKEN_UNSUPPORTED(C_VerifyFinal);
    SOFTTOKEN_UNSUPPORTED(C_VerifyRecoverInit);
    SOFTTOKEN_UNSUPPORTED(C_VerifyRecover);
    SOFTTOKEN_UNSUPPORTED(C_DigestEncryptUpdate);
    SOFTTOKEN_UNSUPPORTED(C_DecryptDigestUpdate);
    SOFTTOKEN_UNSUPPORTED(C_SignEncryptUpdate);
    SOFTTOKEN_UNSUPPORTED(C_DecryptVerifyUpdate);
    SOFTTOKEN_UNSUPPORTED(C_GenerateKey);
    SOFTTOKEN_UNSUPPORTED(C_GenerateKeyPair);
    SOFTTOKEN_UNSUPPORTED(C_WrapKey);
    SOFTTOKEN_UNSUPPORTED(C_UnwrapKey);
    SOFTTOKEN_UNSUPPORTED(C_DeriveKey);
    SOFTTOKEN_UNSUPPORTED(C_SeedRandom);
    SOFTTOKEN_UNSUPPORTED(C_GenerateRandom);
    SOFTTOKEN_UNSUPPORTED(C_GetFunctionStatus);
    SOFTTOKEN_UNSUPPORTED(C_CancelFunction);
    SOFTTOKEN_UNSUPPORTED(C_WaitForSlotEvent);
    return list;
}

CK_FUNCTION_LIST& functionList() {
    // The list is built once on first use; C_GetFunctionList hands out its address, which stays
    // valid as long as the library is loaded.
    static CK_FUNCTION_LIST list = makeFunctionList();
    return list;
}

} // namespace
} // namespace softtoken
