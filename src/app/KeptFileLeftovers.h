#pragma once

// A write of one of the files the program keeps in its settings folder (the settings,
// "plugins.xml", "plugins-crashed.txt", "scan.log", "audio-device.xml") puts its new content in a
// temporary file beside the file first; when the program is ended part way (killed, the power
// cut) that temporary file stays. Only the running program writes these files, so once this
// copy holds the instance lock any such temporary file is a leftover: they are removed, and
// nothing else of the folder is touched.
void removeLeftoversOfKeptFiles();
