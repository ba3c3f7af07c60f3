// Start-up: reads "hexstat.ini" from the current directory, makes ProgramDir the current
// directory and fills the window through its operations, before the window is shown. A
// missing file is written anew and explained; a setting that stops start-up is named with
// its path; either way the editor opens on the file and the program ends unshown. A program
// directory without its three files is offered the installed example ones.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace hexstat {

class Editor;
class MainWindow;
class Messages;

// The configuration file in the current directory of this moment, as bytes.
std::string ConfigFilePath();

// What failed and what to do when no editor could be opened on `configPath`: which file to
// edit and where it is.
QString EditConfigSummary(const std::string& configPath, bool startingUp);

// The files every run reads from the program directory, in the order a run opens them.
inline constexpr const char* kProgramFiles[] = {"names.dat", "between.dat", "header.htm"};

// The message of a first start, which wrote `config` anew: what happened, then what to set
// in it (`examples` holds the example program files).
QString FirstStartSummary(const std::string& config);
QString FirstStartDetails(const std::string& examples);

// Of kProgramFiles, those that `directory` lacks.
std::vector<std::string> MissingProgramFiles(const std::string& directory);

// Copies each of `names` from `from` into `to` where `to` has no file of that name yet (one
// that is there is never written over). Throws RunFailure naming the file that could not
// be copied; the ones copied before it stay.
void CopyProgramFiles(const std::string& from, const std::string& to,
                      const std::vector<std::string>& names);

// Runs start-up on `window`. True: the window may be shown. False: the failure path has
// been taken (a message saying why, then the editor started on ConfigFilePath() as it was
// then, a new one written first when there was none, or a message that no editor could be
// opened), and the program must end without showing the window.
bool StartUp(MainWindow& window, Editor& editor, Messages& messages);

}  // namespace hexstat
