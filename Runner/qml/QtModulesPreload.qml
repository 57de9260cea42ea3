// Never shown: loading it imports the Qt Quick modules the pages use (the Basic style: the
// conversation pages, the settings and the dialogs of either layout).
import QtQuick
import QtQuick.Templates
import QtQuick.Controls.Basic

QtObject {}
