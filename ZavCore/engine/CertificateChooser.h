#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zav {

// Asks the user to pick one row of a table; the window lives outside the core.
class CertificateChooser {
public:
    using Row = std::map<std::string, std::string>;

    virtual ~CertificateChooser() = default;

    // The chosen row's index, or -1 when the user declines.
    virtual std::int64_t chooseRow(const std::vector<std::string>& columns, const std::vector<Row>& rows) = 0;
};

// Declines every choice: the engine's chooser until a real one is given.
class DecliningChooser final : public CertificateChooser {
public:
    std::int64_t chooseRow(const std::vector<std::string>&, const std::vector<Row>&) override { return -1; }
};

} // namespace zav
