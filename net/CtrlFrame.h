#pragma once
// Frames of the controller link, without the sockets: a 4-byte big-endian signed length,
// then that many bytes of text. Commands from the controller are JSON objects in the
// Chinese code page (GBK); the state sent back is an ASCII JSON object.
//
// A command is read and checked whole before anything is applied, so a bad frame changes
// nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

constexpr std::uint16_t ControllerPort = 32007;
constexpr int CtrlLengthBytes = 4;
// The longest command text accepted; a longer or negative length closes the connection
// before anything is allocated for it.
constexpr std::int32_t MaxCtrlFrameBytes = 1'048'576;

// Keys and words of the protocol.
constexpr const char* CtrlKeyMode = "mode";
constexpr const char* CtrlKeyScreens = "screens";
constexpr const char* CtrlKeyScene = "scene";
constexpr const char* CtrlWordIdle = "idle";
constexpr const char* CtrlWordTeach = "teach";
constexpr const char* CtrlWordShare = "share";
constexpr const char* CtrlWordContrast = "contrast";
// Trace formats.
constexpr const char* CtrlReceivedTrace = "Ctrl: %s\n";
constexpr const char* CtrlSentTrace = "Send: %s\n";

// A command as read from one frame.
struct TCtrlCommand {
    // The new ScreenMode (smIdle .. smContrast), or 0 for a word that changes nothing.
    std::int32_t Mode = 0;
    // For smShare: the shared team screen (0 = the main screen).
    std::int32_t SyncScreen = 0;
    // For smContrast: the compared teams (empty clears the set).
    std::set<std::int32_t> CompareSet;
};

// The ScreenMode of a controller word, 0 for any other text (compared case-sensitively).
std::int32_t CtrlModeOfWord(const QString& word);
// The controller word of a ScreenMode; "" for a value outside 1..4.
QString CtrlWordOfMode(std::int32_t mode);

// A team number: optional sign, decimal digits, within 32 bits.
bool ParseTeamNumber(const QString& text, std::int32_t& value);
// The items of a "screens" text: separated by commas, blanks and control characters also
// separate, an item in double quotes is taken without them; an empty item between two
// commas or after a trailing comma is kept (and is then no number).
QStringList SplitScreensText(const QString& text);

// Parses and checks one command text (GBK bytes). False, with a reason, when the text is
// not a JSON object, "mode" is missing, or "share"/"contrast" lacks a usable "screens".
bool ParseCtrlCommand(const QByteArray& frameText, TCtrlCommand& command, QString* error = nullptr);

enum class TCtrlReadResult {
    Command,    // a command was read and checked
    Ended,      // the source ended (or failed) before a whole frame arrived
    BadLength,  // negative or above MaxCtrlFrameBytes: nothing allocated
    BadCommand, // the text is no valid command
};
// Reads exactly n bytes into dst; false when the source ends or fails first.
using TCtrlReadExact = std::function<bool(char* dst, std::size_t n)>;
// Reads one frame from readExact and checks its command. text, when given, receives the
// frame's text decoded from the code page once it has arrived whole (for the trace).
TCtrlReadResult ReadCtrlCommand(const TCtrlReadExact& readExact, TCtrlCommand& command,
                                QString* error = nullptr, QString* text = nullptr);

// The state text: {"scene":...,"mode":...,"screens":...}. teams: every team number in
// register order; mode/sync/compare: the screen mode.
QString BuildCtrlStateText(const std::vector<std::int32_t>& teams, std::int32_t mode, std::int32_t syncScreen,
                           const std::set<std::int32_t>& compareSet);
// A frame of ASCII text: its length big-endian, then one byte per character.
QByteArray MakeCtrlFrame(const QString& asciiText);
