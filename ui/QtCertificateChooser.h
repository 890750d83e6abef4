#pragma once

#include "engine/CertificateChooser.h"

namespace zav {

// The engine's chooser on the Qt main thread: a fresh SelectController per choice, run application-modal.
class QtCertificateChooser final : public CertificateChooser {
public:
    std::int64_t chooseRow(const std::vector<std::string>& columns, const std::vector<Row>& rows) override;
};

} // namespace zav
