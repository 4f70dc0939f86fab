#pragma once
// The program's few persistent settings, read once at start-up from the settings file in
// the program's folder and never written back.
#include <QString>

class TSysConfig {
public:
    // Reads fileName. No regular file of that name (missing, or a folder, pipe or device in
    // its place) leaves the "no file" defaults. Throws AppException when
    // the file exists but cannot be read, is not well-formed XML (anywhere in the document)
    // or holds a numeric value that is not a 32-bit decimal integer; nothing is constructed then.
    explicit TSysConfig(const QString& fileName);

    // Where the settings live: the program's folder and "Vimbel.bin".
    static QString DefaultFileName();

    // Set by the constructor only; named as the file's attributes.
    bool autoEnter = false;
    int maxWidth = 7680;  // width limit of an exported board page, > 0
    int maxHeight = 6480; // height limit of an exported board page, > 0
    int bkg = 0;          // 0..3
    int penColor = 0;     // 0..5
    int penWidth = 0;     // 0..2
    int penModel = 1;     // 0..1
    int gridType = 0;     // 0..2
    int gridSize = 0;     // 0..2
    int marginRight = 0;  // logical pixels added to the bar's left
    int marginBottom = 0; // logical pixels added to the bar's top
};

// The one instance. Unset (null) until the board's resource set-up assigns
//   SysConfig = new TSysConfig(TSysConfig::DefaultFileName());
// as its last step; a throwing constructor leaves it null. It lives until the process ends.
extern TSysConfig* SysConfig;
