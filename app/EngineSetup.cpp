#include "EngineSetup.h"

#include "QtCertificateChooser.h"
#include "engine/MorvathPellux.h"

#include <memory>

namespace zav {

// When several certificates fit a signing, the user picks one in the selection window.
void setUpEngine(MorvathPellux& engine) {
    engine.setChooser(std::make_shared<QtCertificateChooser>());
}

} // namespace zav
