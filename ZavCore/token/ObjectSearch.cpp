/*
 * Reads certificates and private-key identifiers through the session held in the shared module
 * state. ObjectSearch wraps one FindObjectsInit/FindObjects/FindObjectsFinal cycle and ends it
 * from its destructor. findCerts reads each certificate's value and id in two attribute passes and
 * gives each value to a sink, which either packs values into one caller buffer or stores them
 * separately. Key listing logs in first, then copies each private key's CKA_ID into caller
 * records. Each search makes one C_FindObjects call for at most kMaxFoundHandles handles, so
 * objects beyond that are never seen.
 */
#include "ObjectSearch.h"

#include "P11Module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zav {
namespace {

// Same value as err::LoginFailed.
constexpr std::int32_t kLoginFailed = -10004;

// Each call reads the module state afresh, so a changed function list or session is picked up.
CK_FUNCTION_LIST_PTR functions() {
    return P11ModuleState().functions;
}
CK_SESSION_HANDLE session() {
    return P11ModuleState().session;
}

// One object search on the session; ends it exactly once, at the latest when it leaves scope.
class ObjectSearch {
public:
    explicit ObjectSearch(CK_OBJECT_CLASS objectClass) : class_(objectClass) {}
    // finish() does nothing once the search is inactive, so the destructor never ends a search
    // twice.
    ~ObjectSearch() { finish(); }
    ObjectSearch(const ObjectSearch&) = delete;
    ObjectSearch& operator=(const ObjectSearch&) = delete;

    // The template matches token objects of the given class only; class_ is a member so its
    // address stays valid during the call.
    CK_RV start() {
        CK_BBOOL onToken = CK_TRUE;
        CK_ATTRIBUTE tmpl[] = {
            {CKA_CLASS, &class_, sizeof(class_)},
            {CKA_TOKEN, &onToken, sizeof(onToken)},
        };
        const auto* f = functions();
        if (!f || !f->C_FindObjectsInit)
            return CKR_FUNCTION_NOT_SUPPORTED;
        active_ = true; // ended on every path, as a module may keep a half-started search
        return f->C_FindObjectsInit(session(), tmpl, 2);
    }

    // For a start whose failure is returned as it is.
    void abandon() { active_ = false; }

    // All matching handles in one call.
    CK_RV find(std::vector<CK_OBJECT_HANDLE>& handles) {
        // The buffer is sized to the cap and the reported count is clamped to it. On failure the
        // result is empty.
        handles.assign(kMaxFoundHandles, 0);
        CK_ULONG count = 0;
        const auto* f = functions();
        if (!f || !f->C_FindObjects)
            return CKR_FUNCTION_NOT_SUPPORTED;
        const CK_RV rv = f->C_FindObjects(session(), handles.data(), kMaxFoundHandles, &count);
        handles.resize(rv == CKR_OK ? std::min<CK_ULONG>(count, kMaxFoundHandles) : 0);
        return rv;
    }

    // active_ is cleared before Final is called, so a second finish() or the destructor cannot
    // repeat it.
    CK_RV finish() {
        if (!active_)
            return CKR_OK;
        active_ = false;
        const auto* f = functions();
        return f && f->C_FindObjectsFinal ? f->C_FindObjectsFinal(session()) : CKR_FUNCTION_NOT_SUPPORTED;
    }

private:
    CK_OBJECT_CLASS class_;
    bool active_ = false;
};

CK_RV getAttributes(CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count) {
    const auto* f = functions();
    if (!f || !f->C_GetAttributeValue)
        return CKR_FUNCTION_NOT_SUPPORTED;
    return f->C_GetAttributeValue(session(), object, attributes, count);
}

// One certificate object's DER value and identifier, read in two passes (lengths, then values).
struct CertObject {
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> id;
};

enum class ReadResult { Ok, Failed, TooLarge };

// The first pass, with null pointers, reads only the lengths; the second fills buffers of exactly
// those sizes. Example: a 1200-byte certificate with a 20-byte id gets 1200- and 20-byte buffers.
ReadResult readCertObject(CK_OBJECT_HANDLE object, CertObject& out) {
    CK_ATTRIBUTE attributes[] = {{CKA_VALUE, nullptr, 0}, {CKA_ID, nullptr, 0}};
    if (getAttributes(object, attributes, 2) != CKR_OK)
        return ReadResult::Failed;
    // The records and working areas hold no more; this also catches CK_UNAVAILABLE_INFORMATION.
    if (attributes[0].ulValueLen > kMaxCertificateValue || attributes[1].ulValueLen > kMaxIdentifier)
        return ReadResult::TooLarge;
    out.value.assign(attributes[0].ulValueLen, 0);
    out.id.assign(attributes[1].ulValueLen, 0);
    attributes[0].pValue = out.value.data();
    attributes[1].pValue = out.id.data();
    if (getAttributes(object, attributes, 2) != CKR_OK)
        return ReadResult::Failed;
    // A module may report less the second time; never more than the buffers hold.
    out.value.resize(std::min<CK_ULONG>(attributes[0].ulValueLen, out.value.size()));
    out.id.resize(std::min<CK_ULONG>(attributes[1].ulValueLen, out.id.size()));
    return ReadResult::Ok;
}

// Precondition: id fits in record.id. Both callers cap it at kMaxIdentifier first.
void storeId(private_key& record, const std::vector<std::uint8_t>& id) {
    std::copy(id.begin(), id.end(), record.id);
    record.idLen = id.size();
}

// Where a certificate search puts each value.
class CertSink {
public:
    virtual ~CertSink() = default;
    virtual bool store(std::size_t index, const std::vector<std::uint8_t>& value) = 0;
};

// Appends values back to back and fails a value larger than the space left. Example: in 3000
// bytes, certificates of 1200 and 1900 bytes make the second store fail. The lengths array lets
// the caller split the buffer again.
class PackedSink final : public CertSink {
public:
    PackedSink(unsigned char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
    bool store(std::size_t, const std::vector<std::uint8_t>& value) override {
        if (value.size() > size_ - used_)
            return false;
        std::copy(value.begin(), value.end(), buffer_ + used_);
        used_ += value.size();
        return true;
    }

private:
    unsigned char* buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
};

class SeparateSink final : public CertSink {
public:
    explicit SeparateSink(CertBuffers& buffers) : buffers_(buffers) {}
    bool store(std::size_t index, const std::vector<std::uint8_t>& value) override {
        buffers_[index] = value;
        return true;
    }

private:
    CertBuffers& buffers_;
};

// Returns the certificate count. With any of sink, lengths or records null, it only counts. No
// certificates, more than kMaxCertificates, or a failed find gives 0 with a log line. A read or
// store failure also returns 0, after earlier entries were already written, and the destructor
// ends the search.
std::int32_t findCerts(CertSink* sink, std::uint64_t* lengths, private_key* records) {
    ObjectSearch search(CKO_CERTIFICATE);
    search.start(); // its result is not examined: a failed start shows in C_FindObjects
    std::vector<CK_OBJECT_HANDLE> handles;
    if (const CK_RV rv = search.find(handles); rv != CKR_OK) {
        search.finish();
        std::printf("call C_FindObjects failed,error code:%.8lx", static_cast<unsigned long>(rv));
        std::fflush(stdout);
        return 0;
    }
    if (handles.empty() || handles.size() > kMaxCertificates) {
        search.finish();
        std::printf("C_FindObjects,1 != ulRetCount,ulRetCount = %ld", static_cast<long>(handles.size()));
        std::fflush(stdout);
        return 0;
    }
    if (!sink || !lengths || !records)
        return static_cast<std::int32_t>(handles.size());

    for (std::size_t i = 0; i < handles.size(); ++i) {
        CertObject object;
        if (readCertObject(handles[i], object) != ReadResult::Ok)
            return 0;
        if (!sink->store(i, object.value))
            return 0;
        lengths[i] = object.value.size();
        storeId(records[i], object.id);
    }
    search.finish();
    return static_cast<std::int32_t>(handles.size());
}

// Lists the private keys after login into at most `capacity` records.
std::int32_t listPrivateKeys(std::int32_t* keyCount, private_key* records, std::size_t capacity) {
    ObjectSearch search(CKO_PRIVATE_KEY);
    if (const CK_RV rv = search.start(); rv != CKR_OK) {
        search.abandon();
        return static_cast<std::int32_t>(rv);
    }
    std::vector<CK_OBJECT_HANDLE> handles;
    const CK_RV found = search.find(handles);
    if (found != CKR_OK || handles.empty()) {
        const CK_RV finished = search.finish();
        // A failing search is reported as such, never as an empty success.
        return static_cast<std::int32_t>(found != CKR_OK ? found : finished);
    }
    // With null records total is 0, so *keyCount becomes 0 and nothing is read; the count has to
    // come from countPrivateKeys.
    const std::size_t total = std::min(handles.size(), records ? capacity : 0);
    if (keyCount)
        *keyCount = static_cast<std::int32_t>(total);
    for (std::size_t i = 0; i < total; ++i) {
        CK_ATTRIBUTE id{CKA_ID, nullptr, 0};
        CK_RV rv = getAttributes(handles[i], &id, 1);
        std::vector<std::uint8_t> value;
        if (rv == CKR_OK && id.ulValueLen > kMaxIdentifier)
            rv = CKR_BUFFER_TOO_SMALL; // the record holds 128 bytes
        if (rv == CKR_OK) {
            value.assign(id.ulValueLen, 0);
            id.pValue = value.data();
            rv = getAttributes(handles[i], &id, 1);
        }
        // *keyCount becomes the number of records fully filled before the failing key.
        if (rv != CKR_OK) {
            if (keyCount)
                *keyCount = static_cast<std::int32_t>(i);
            return static_cast<std::int32_t>(rv);
        }
        value.resize(std::min<CK_ULONG>(id.ulValueLen, value.size()));
        records[i].handle = handles[i];
        storeId(records[i], value);
    }
    search.finish();
    return 0;
}

} // namespace

// A null buffer selects count-only mode.
std::int32_t findCertsPacked(unsigned char* certBuffer, std::size_t certBufferSize, std::uint64_t* lengths,
                             private_key* records) {
    if (!certBuffer)
        return findCerts(nullptr, lengths, records);
    PackedSink sink(certBuffer, certBufferSize);
    return findCerts(&sink, lengths, records);
}

std::int32_t findCertsSeparate(CertBuffers* certs, std::uint64_t* lengths, private_key* records) {
    if (!certs)
        return findCerts(nullptr, lengths, records);
    SeparateSink sink(*certs);
    return findCerts(&sink, lengths, records);
}

std::int32_t loginAndFindKeys(std::string_view pin, std::int32_t* keyCount, private_key* records,
                              std::size_t capacity) {
    // A failed login returns -10004 without starting any search.
    if (loginP11(pin) != 0)
        return kLoginFailed;
    return listPrivateKeys(keyCount, records, capacity);
}

// Uses two searches: countPrivateKeys sizes the vector, then listPrivateKeys fills up to that
// many. The vector is shrunk to the filled count even when an error is returned.
std::int32_t loginAndFindKeys(std::string_view pin, std::vector<private_key>& keys) {
    keys.clear();
    if (loginP11(pin) != 0)
        return kLoginFailed;
    keys.resize(static_cast<std::size_t>(countPrivateKeys()));
    std::int32_t count = 0;
    const std::int32_t rv = listPrivateKeys(&count, keys.data(), keys.size());
    keys.resize(static_cast<std::size_t>(count));
    return rv;
}

// Returns 0 when the search cannot start or find fails, the same result as having no keys; the
// destructor ends the search either way.
std::int32_t countPrivateKeys() {
    ObjectSearch search(CKO_PRIVATE_KEY);
    if (search.start() != CKR_OK)
        return 0;
    std::vector<CK_OBJECT_HANDLE> handles;
    if (search.find(handles) != CKR_OK)
        return 0;
    return static_cast<std::int32_t>(handles.size());
}

} // namespace zav
