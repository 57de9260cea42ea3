// Never shown: loading it imports the Qt Quick modules the first page uses.
import QtQuick
import QtQuick.Templates
import QtQuick.Controls.Basic

QtObject {}
