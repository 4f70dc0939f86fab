#pragma once
// The update check: what the hidden main form does with the replies of the update service.
// A version list is compared with the installed version and, when a newer one exists,
// offered to the teacher with its change notes; on Yes the installer is fetched through the
// same client, so its reply comes back here too. A complete installer is saved as
// "upgrade.exe" in the program's folder, the console and the Room program the shell started
// are stopped, the installer is started and the shell ends.
//
// The rules are plain functions so they can be checked one by one; HandleUpgradeReply ties
// them to a finished network reply. Main thread only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

enum class TUpgradeReplyKind { Ignored, VersionList, Installer };

// The first item of a content type read as a list separated by ";" and blanks (characters up
// to the space), a quoted item without its quotes: "application/json; charset=utf-8" gives
// "application/json".
QString FirstMimeItem(const QString& contentType);
// Only status 200 with one of the two types counts (the type compared case-sensitively).
TUpgradeReplyKind ClassifyUpgradeReply(int status, const QString& contentType);

struct TUpgradeVersion {
    QString V;
    QString Detail;
};
struct TVersionList {
    std::vector<TUpgradeVersion> Versions; // newest first
    QString File;                          // the newest one's installer, relative to the base
};
// A non-empty JSON array of objects, each with string members "v" and "detail", the first
// also with a string "file". Anything else: none (counts as no newer version).
std::optional<TVersionList> ParseVersionList(const QString& text);

struct TUpgradeOffer {
    QString Local;
    QString Latest;
    QString File;
    QStringList Notes; // of every version listed before the installed one, newest first
};
// None when the newest listed version is the installed one.
std::optional<TUpgradeOffer> NewerVersionOffer(const TVersionList& list, const QString& local);
// The dialog's text: versions and notes inserted as they stand ("%1" or "%s" in them stay).
QString UpgradeOfferText(const TUpgradeOffer& offer);

// Writes bytes as folder + "upgrade.exe" (executable) through a temporary file in the same
// folder that replaces it only once it is whole; a failure leaves any earlier file as it was
// and throws AppException. Returns the path.
QString SaveInstaller(const QString& folder, const QByteArray& bytes);

// Where the handler works: the program whose version is compared, the folder the installer
// goes to (ending in '/'), and how the application is asked to end.
struct TUpgradeSite {
    QString ExePath;
    QString Folder;
    std::function<void()> Terminate;
};
// The running program itself; Terminate ends the event loop.
TUpgradeSite OwnUpgradeSite();

// The completion handler's work on a finished reply of http (the client that fetches the
// installer). Acts only on a whole reply: a network error or a body shorter than announced
// is ignored, and so is an installer whose end was not marked (neither a length nor chunks). Throws
// AppException when the installer cannot be written, before anything was stopped.
void HandleUpgradeReply(QNetworkAccessManager& http, QNetworkReply& reply, const TUpgradeSite& site);
