#pragma once

#include "common_home_page_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora::app {

// What a conversation row offers besides opening it: renaming it, copying the conversation as
// Markdown, and exporting it as Markdown or as JSON (the form velmora-history imports) to a file
// of the user's.
class ConversationExportActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::app::CommonHomePageController* homeController READ homeController WRITE setHomeController NOTIFY homeControllerChanged)
    // {action, label} for each action, in the texts of the running language.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)
public:
    enum Action { CopyMarkdown = 1, ExportMarkdown, ExportJson, Rename };
    Q_ENUM(Action)

    explicit ConversationExportActions(QObject* parent = nullptr);

    CommonHomePageController* homeController() const { return home_; }
    void setHomeController(CommonHomePageController* home);
    QVariantList actions() const;

    // The desktop row's right-click: the context-menu plug-in offers the actions at (x, y) in the
    // window, and the chosen one runs on the conversation that was at `row`.
    Q_INVOKABLE void showContextMenu(int row, qreal x, qreal y);
    // A copy happens at once; an export asks the view for a file (saveRequested).
    Q_INVOKABLE void run(int row, int action);
    // Writes the conversation's export to `file`; a toast says where it went or why it could not
    // be written, and a failed write leaves any earlier file there as it was. A file already
    // there is not written over: the view is asked first (replaceRequested). A symbolic link is
    // never written through.
    Q_INVOKABLE bool save(const QString& uuid, int action, const QUrl& file);
    // save(), once the user chose to write over the file already there.
    Q_INVOKABLE bool replace(const QString& uuid, int action, const QUrl& file);
    // Gives the conversation the name the user typed; the empty name brings its label back.
    Q_INVOKABLE void rename(const QString& uuid, const QString& name);

    // The conversation in Markdown, its speakers named in the running language.
    static QString markdownOf(const ConversationPageController& conversation);

signals:
    void homeControllerChanged();
    void actionsChanged();
    // The view asks where to write the export: `request` holds the conversation's "uuid", the
    // "action", the dialog's "title", "acceptLabel", "rejectLabel", "nameFilters" and
    // "defaultSuffix", and the suggested "folder" and "file" (URLs).
    void saveRequested(const QVariantMap& request);
    // The view asks whether to write over the file already at `file`: `request` holds the
    // conversation's "uuid", the "action" and the "file" for replace(), and the question's
    // "title", "message", "acceptLabel" and "rejectLabel".
    void replaceRequested(const QVariantMap& request);
    // The view asks for the conversation's new name: `request` holds its "uuid", its "name" so
    // far, and the question's "title", "message", "acceptLabel" and "rejectLabel".
    void renameRequested(const QVariantMap& request);

private:
    QCoro::Task<> offerMenu(QString uuid, int row, qreal x, qreal y);
    void runOn(const ConversationPageController& conversation, int row, int action);
    const ConversationPageController* conversationWithUuid(const QString& uuid) const;
    bool write(const QString& uuid, int action, const QUrl& file, bool replacing);

    QPointer<CommonHomePageController> home_;
};

}  // namespace velmora::app
