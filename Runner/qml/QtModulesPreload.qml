// Never shown: loading it imports the Qt Quick modules the pages use (the Basic style: the
// phone's first page, the desktop's conversation pages and dialogs).
import QtQuick
import QtQuick.Templates
import QtQuick.Controls.Basic

QtObject {}
