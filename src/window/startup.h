// Start-up: reads "hexstat.ini" from the current directory, makes ProgramDir the current
// directory and fills the window through its operations, before the window is shown. Any
// failure starts the editor on the configuration file and the program ends unshown.
#pragma once

#include <QString>

namespace hexstat {

class Editor;
class MainWindow;
class Messages;

// The configuration file in the current directory of this moment.
QString ConfigFilePath();

// Runs start-up on `window`. True: the window may be shown. False: the failure path has
// been taken (the editor started on ConfigFilePath() as it was then, or a message that it
// could not be), and the program must end without showing the window.
bool StartUp(MainWindow& window, Editor& editor, Messages& messages);

}  // namespace hexstat
