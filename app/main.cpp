// pelluxzav: the signing service. The main thread runs the Qt loop and every request; a background thread
// runs the network.
#include "AppDelegate.h"
#include "EngineSetup.h"
#include "QtMainQueue.h"
#include "host/Settings.h"

#include <QApplication>
#include <QTimer>
#include <iostream>

int main(int argc, char** argv) {
    std::string error;
    auto settings = zav::loadSettings(zav::settingsPath(), error);
    if (!settings || !zav::checkServiceSettings(*settings, error)) {
        std::cerr << "pelluxzav: " << error << '\n';
        return 1;
    }
    zav::applyTokenSettings(*settings);

    QApplication app(argc, argv);
    // The selection window closing must not end the service.
    QApplication::setQuitOnLastWindowClosed(false);

    zav::QtMainQueue mainQueue;
    zav::HostSetup setup;
    setup.settings = std::move(*settings);
    setup.mainQueue = &mainQueue;
    setup.configureEngine = zav::setUpEngine;
    zav::AppDelegate delegate(std::move(setup));
    QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    return QApplication::exec();
}
