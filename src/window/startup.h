// Start-up: reads "hexstat.ini" from the current directory, makes ProgramDir the current
// directory and fills the window through its operations, before the window is shown. Any
// failure starts the editor on the configuration file and the program ends unshown.
#pragma once

#include <QString>
#include <string>

namespace hexstat {

class Editor;
class MainWindow;
class Messages;

// The configuration file in the current directory of this moment, as bytes.
std::string ConfigFilePath();

// What failed and what to do when no editor could be opened on `configPath`: which file to
// edit and where it is.
QString EditConfigSummary(const std::string& configPath, bool startingUp);

// Runs start-up on `window`. True: the window may be shown. False: the failure path has
// been taken (the editor started on ConfigFilePath() as it was then, a new one written with
// the defaults when there was none, or a message that no editor could be opened), and the
// program must end without showing the window.
bool StartUp(MainWindow& window, Editor& editor, Messages& messages);

}  // namespace hexstat
