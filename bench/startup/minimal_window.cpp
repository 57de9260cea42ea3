// The yardstick of the start-up benchmark: a Qt Quick window with one text and nothing else,
// in a program of its own so it loads no library beyond Qt Quick's.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    Rectangle { anchors.fill: parent; color: "white"; Text { text: "Minimal"; anchors.centerIn: parent } }
})");
    return application.exec();
}
