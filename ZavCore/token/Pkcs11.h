#pragma once

// The PKCS#11 types and constants the token modules speak, plus the vendor mechanisms of our tokens.
#include <p11-kit/pkcs11.h>

namespace zav {

// SM2 signature over a 32-byte SM3 digest made by the caller.
inline constexpr CK_MECHANISM_TYPE CKM_VENDOR_SM2 = 0x80000001UL;
// SM2 signature with SM3: the module digests the message, with the Z value of the default identifier.
inline constexpr CK_MECHANISM_TYPE CKM_VENDOR_SM2_SM3 = 0x80000002UL;
// SM3 as a digest step inside the service; never passed to a module.
inline constexpr CK_MECHANISM_TYPE CKM_VENDOR_SM3 = 0x80000003UL;

// The SM2 identifier whose Z value the vendor mechanisms hash in.
inline constexpr char kSm2DefaultId[] = "1234567812345678";

} // namespace zav
