#pragma once

#include "engine/CertificateChooser.h"

#include <cstdint>
#include <iostream>

namespace zav {

// Answers every certificate choice with a fixed row (or -1 to decline), and tells on standard error what it
// was asked, so a script sees the candidates.
class ScriptedChooser final : public CertificateChooser {
public:
    explicit ScriptedChooser(std::int64_t row) : row_(row) {}

    std::int64_t chooseRow(const std::vector<std::string>& columns, const std::vector<Row>& rows) override {
        std::cerr << "pelluxzav-cli: choose one of " << rows.size() << ":\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::cerr << "  [" << i << "]";
            for (const auto& column : columns)
                if (const auto it = rows[i].find(column); it != rows[i].end())
                    std::cerr << ' ' << it->second;
            std::cerr << '\n';
        }
        std::cerr << "pelluxzav-cli: answered " << row_ << '\n';
        return row_;
    }

private:
    std::int64_t row_;
};

} // namespace zav
