#pragma once

#include "common_home_page_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// What the desktop's keyboard shortcuts do beyond the buttons and the sidebar: copying the last
// reply. Their keys are in KeyboardShortcuts.
class DesktopShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController WRITE setHomeController NOTIFY homeControllerChanged)
public:
    explicit DesktopShortcuts(QObject* parent = nullptr);

    CommonHomePageController* homeController() const { return home_; }
    void setHomeController(CommonHomePageController* home);

    // Copies the selected conversation's last reply with content, as the reply's own Copy does.
    // False when it has none.
    Q_INVOKABLE bool copyLastReply();

signals:
    void homeControllerChanged();

private:
    QPointer<CommonHomePageController> home_;
};

}  // namespace velmora::app
