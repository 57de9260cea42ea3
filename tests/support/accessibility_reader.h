#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::testing {

// Reads this program's windows over the accessibility bus with atspi_reader.py, as a screen
// reader does. The program answers the reader itself, so every wait here runs the event loop.
// Needs scripts/with-accessibility-bus (and a display).
class AccessibilityReader {
public:
    // The program's accessible tree (see atspi_reader.py); an empty object, and a test failure,
    // when it cannot be read.
    static QJsonObject tree();
    // Every node of the tree, depth first.
    static QList<QJsonObject> nodes(const QJsonObject& tree);

    // The events that carry text, from start() until stop().
    class EventRecording {
    public:
        // False, and a test failure, when the reader did not start listening.
        bool start();
        QJsonArray stop();
        ~EventRecording();

    private:
        std::unique_ptr<QProcess> reader_;
    };
};

}  // namespace velmora::testing
