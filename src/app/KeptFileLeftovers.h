#pragma once

// A write of one of the files the program keeps in its settings folder (the settings,
// "plugins.xml", "plugins-crashed.txt", "scan.log", "audio-device.xml") puts its new content in a
// temporary file beside the file first; when the program is ended part way (killed, the power
// cut) that temporary file stays. They are removed at the start: only files of exactly the
// program's temporary form for these names, changed before this run and locked by no process
// (platform::FileReplacement::removeLeftovers); nothing else of the folder is touched.
void removeLeftoversOfKeptFiles();
