#include "shell/main/UpgradeCheck.h"

#include "core/Files.h"
#include "core/Text.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Process.h"
#include "shell/main/ShellTexts.h"
#include "shell/siblings/Siblings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr QChar MimeListDelimiter = u';';
constexpr QChar MimeListQuote = u'"';
// Whoever runs the installer: the owner may also replace it.
constexpr QFile::Permissions InstallerPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther;

bool IsListBlank(QChar ch) {
    return ch.unicode() >= 1 && ch.unicode() <= u' ';
}

// Replaces each "%s" of format, in order, by the next of args, never looking into what it
// inserted.
QString FormatLiteral(const QString& format, const QStringList& args) {
    QString out;
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        out += QStringView(format).mid(from, at - from);
        out += arg;
        from = at + 2;
    }
    out += QStringView(format).mid(from);
    return out;
}

// The chunked transfer coding marks the body's end with its last chunk; the client reports
// an error when that never came.
bool IsChunked(const QNetworkReply& reply) {
    const QList<QByteArray> codings = reply.rawHeader("Transfer-Encoding").split(',');
    return !codings.isEmpty() && codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
}

[[noreturn]] void CannotCreate(const QString& path, const QString& why) {
    throw AppException(QString::fromUtf8(CannotCreateFileFormat).arg(path, why));
}

} // namespace

QString FirstMimeItem(const QString& contentType) {
    qsizetype p = 0;
    const qsizetype n = contentType.size();
    while (p < n && IsListBlank(contentType[p]))
        ++p;
    if (p < n && contentType[p] == MimeListQuote) {
        // A quoted item runs to the closing quote; a doubled quote stands for one.
        QString item;
        for (++p; p < n; ++p) {
            if (contentType[p] != MimeListQuote) {
                item += contentType[p];
            } else if (p + 1 < n && contentType[p + 1] == MimeListQuote) {
                item += MimeListQuote;
                ++p;
            } else {
                break;
            }
        }
        return item;
    }
    const qsizetype start = p;
    while (p < n && contentType[p].unicode() > u' ' && contentType[p] != MimeListDelimiter)
        ++p;
    return contentType.mid(start, p - start);
}

TUpgradeReplyKind ClassifyUpgradeReply(int status, const QString& contentType) {
    if (status != UpgradeHttpStatusOk) return TUpgradeReplyKind::Ignored;
    const QString type = FirstMimeItem(contentType);
    if (type == QLatin1String(UpgradeListMimeType)) return TUpgradeReplyKind::VersionList;
    if (type == QLatin1String(UpgradeInstallerMimeType)) return TUpgradeReplyKind::Installer;
    return TUpgradeReplyKind::Ignored;
}

std::optional<TVersionList> ParseVersionList(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    const QJsonArray array = doc.array();
    if (array.isEmpty()) return std::nullopt;
    TVersionList list;
    for (const QJsonValue& element : array) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue v = object.value(QLatin1String(UpgradeKeyVersion));
        const QJsonValue detail = object.value(QLatin1String(UpgradeKeyDetail));
        if (!v.isString() || !detail.isString()) return std::nullopt;
        if (list.Versions.empty()) {
            const QJsonValue file = object.value(QLatin1String(UpgradeKeyFile));
            if (!file.isString()) return std::nullopt;
            list.File = file.toString();
        }
        list.Versions.push_back({v.toString(), detail.toString()});
    }
    return list;
}

std::optional<TUpgradeOffer> NewerVersionOffer(const TVersionList& list, const QString& local) {
    if (list.Versions.empty() || list.Versions.front().V == local) return std::nullopt;
    TUpgradeOffer offer{local, list.Versions.front().V, list.File, {}};
    for (const TUpgradeVersion& version : list.Versions) {
        if (version.V == local) break;
        offer.Notes << version.Detail;
    }
    return offer;
}

QString UpgradeOfferText(const TUpgradeOffer& offer) {
    // Each note line ends in a carriage return and a line feed, so only the first one
    // carries the format's indent.
    QString notes;
    for (const QString& line : offer.Notes)
        notes += line + QLatin1String("\r\n");
    return FormatLiteral(QString::fromUtf8(UpgradeOfferFormat), {offer.Local, offer.Latest, notes});
}

QString SaveInstaller(const QString& folder, const QByteArray& bytes) {
    const QString path = folder + QString::fromUtf8(UpgradeInstallerName);
    // Beside the final file, so the rename below stays on one file system and replaces
    // the old installer in one step.
    QTemporaryFile part(path + QLatin1String(".XXXXXX"));
    if (!part.open()) CannotCreate(path, part.errorString());
    if (part.write(bytes) != bytes.size() || !part.flush() || ::fsync(part.handle()) != 0)
        CannotCreate(path, part.errorString());
    if (!part.setPermissions(InstallerPermissions)) CannotCreate(path, part.errorString());
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        CannotCreate(path, QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false);
    return path;
}

TUpgradeSite OwnUpgradeSite() {
    return {QCoreApplication::applicationFilePath(), GetAppPath(), [] { QCoreApplication::exit(0); }};
}

void HandleUpgradeReply(QNetworkAccessManager& http, QNetworkReply& reply, const TUpgradeSite& site) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const TUpgradeReplyKind kind =
        ClassifyUpgradeReply(status, QString::fromLatin1(reply.rawHeader("Content-Type")));
    if (kind == TUpgradeReplyKind::Ignored) return;
    // Only a whole reply is acted on: a transfer that broke off, or one shorter than its
    // server announced, would hand a truncated installer to the teacher's computer.
    if (reply.error() != QNetworkReply::NoError) return;
    const QByteArray body = reply.readAll();
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != body.size()) return;
    // A reply without a length or chunks ends where the connection happened to close, cut
    // off or not; an installer is run only when its end was marked.
    if (kind == TUpgradeReplyKind::Installer && !announced.isValid() && !IsChunked(reply)) return;

    if (kind == TUpgradeReplyKind::VersionList) {
        const std::optional<TVersionList> list = ParseVersionList(DecodeAnsiText(body));
        if (!list) return;
        QString local;
        GetFileVersionText(site.ExePath, local);
        const std::optional<TUpgradeOffer> offer = NewerVersionOffer(*list, local);
        if (!offer) return;
        if (!Dialogs().AskYesNo(UpgradeOfferText(*offer), QCoreApplication::applicationName(),
                                TDialogIcon::Information))
            return;
        // The installer lies on the server that answered the list.
        const QString base =
            reply.url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() +
            QLatin1String(UpgradeBasePath);
        http.get(QNetworkRequest(QUrl(base + offer->File)));
        return;
    }

    // Written first: a failure here leaves everything running.
    const QString installer = SaveInstaller(site.Folder, body);
    // Only the console and the Room program the shell started; the streaming module keeps
    // running, and the Room is not asked to quit.
    if (QuadrixExecInfo) QuadrixExecInfo->Terminate();
    if (RoomExecInfo) RoomExecInfo->Terminate();
    // Whether it started or not, the shell ends.
    TProcess::StartDetached(installer, {});
    if (site.Terminate) site.Terminate();
}
