#pragma once

#include "common_home_page_controller.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// What the desktop's keyboard shortcuts do beyond the buttons and the sidebar: copying the last
// reply; and the list of shortcuts that F1 shows (Ctrl+, opens the settings).
class DesktopShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController WRITE setHomeController NOTIFY homeControllerChanged)
    // {keys, action} for each shortcut, in the texts of the running language.
    Q_PROPERTY(QVariantList list READ list NOTIFY listChanged)
public:
    explicit DesktopShortcuts(QObject* parent = nullptr);

    CommonHomePageController* homeController() const { return home_; }
    void setHomeController(CommonHomePageController* home);
    QVariantList list() const;

    // Copies the selected conversation's last reply with content, as the reply's own Copy does.
    // False when it has none.
    Q_INVOKABLE bool copyLastReply();

signals:
    void homeControllerChanged();
    void listChanged();

private:
    QPointer<CommonHomePageController> home_;
};

}  // namespace velmora::app
