#pragma once

#include <QString>

namespace velmora::runner {

// Why Qt could not open a window here, or an empty text when it can. Qt itself would abort.
QString missingDisplayReason(int argc, char** argv);

// Makes the application data folder the working directory, so the history store is the same
// files wherever the program is started from. Returns an error text, or an empty one.
QString enterAppDataDirectory();

}  // namespace velmora::runner
