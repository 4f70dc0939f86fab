#include "shell/core/Utils.h"

#include "platform/FileVersion.h"
#include "platform/Guard.h"
#include "platform/ScreenCopy.h"
#include "platform/TempRoot.h"
#include "platform/WindowBus.h"
#include "shell/core/ShellTexts.h"
#include "shell/core/ZoDisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How long the desktop gets to repaint after the browser window was hidden.
constexpr int BrowserHideSettleMs = 500;
// CLOCK_MONOTONIC counts nanoseconds.
constexpr std::int64_t MonotonicTicksPerSecond = 1'000'000'000;

std::int64_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * MonotonicTicksPerSecond + ts.tv_nsec;
}

// Deletes every entry of the open folder dirFd. Sub-folders are opened without following
// links, so a link (to a folder or a file) is removed as an entry and its target stays.
void EmptyDirectoryAt(int dirFd) {
    DIR* dir = fdopendir(dirFd); // takes ownership of dirFd
    if (!dir) {
        close(dirFd);
        return;
    }
    // Collect first: removing entries while reading the folder may skip some.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            // A read-only folder does not protect its content from deletion (as on the
            // system this shell comes from); give ourselves the rights to empty it.
            if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, st.st_mode | S_IRWXU);
            EmptyDirectoryAt(sub);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

// "FMTBtnForm" for a widget of class TBtnForm: the name its window has on the bus.
QString BusClassOf(const QWidget* widget) {
    QString cls = QString::fromLatin1(widget->metaObject()->className());
    if (cls.startsWith(u'T')) cls.remove(0, 1);
    return QStringLiteral("FMT") + cls;
}

// The top-level widget of this process that owns wnd, or null.
QWidget* LocalWidgetOf(const HWND& wnd) {
    static const QRegularExpression pidPattern(QStringLiteral("\\.p(\\d+)n\\d+$"));
    const QRegularExpressionMatch match = pidPattern.match(wnd.Name);
    if (!match.hasMatch() || match.captured(1).toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    const QString cls = WindowClassOf(wnd);
    const QString caption = WindowCaptionOf(wnd);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (BusClassOf(widget) == cls && widget->windowTitle() == caption) return widget;
    return nullptr;
}

} // namespace

bool IsZeroOrBlank(const QString& text) {
    if (text == QLatin1String("0")) return true;
    // Blanks are the characters up to the space, control characters included; other white
    // space (the ideographic space among them) counts as text.
    for (QChar ch : text)
        if (ch.unicode() > u' ') return false;
    return true;
}

QString CollapseDotSegments(QString folder) {
    const QString dotSegment = QStringLiteral("/./");
    qsizetype at;
    while ((at = folder.indexOf(dotSegment)) >= 0)
        folder.remove(at + 1, 2);
    return folder;
}

QString GetAppPath() {
    return CollapseDotSegments(QCoreApplication::applicationDirPath() + u'/');
}

HWND FindWindowRetry(const QString& cls, const QString& caption) {
    for (int attempt = 0; attempt < FindWindowTries; ++attempt) {
        HWND wnd = FindWindow(cls, caption);
        if (wnd) return wnd;
    }
    return HWND();
}

std::int64_t TimeMsFromCounter(std::int64_t counter, std::int64_t frequency, std::int64_t anchorSeconds) {
    if (frequency <= 0) frequency = 1;
    const std::int64_t seconds = counter / frequency;
    const std::int64_t micros = (counter % frequency) * 1'000'000 / frequency;
    return (seconds + anchorSeconds) * 1000 + micros / 1000;
}

std::int64_t GetTimeMs() {
    static std::once_flag anchorTaken;
    static std::int64_t anchorSeconds = 0;
    std::call_once(anchorTaken, [] {
        const std::int64_t counter = MonotonicTicks();
        anchorSeconds = std::int64_t(std::time(nullptr)) - counter / MonotonicTicksPerSecond;
    });
    return TimeMsFromCounter(MonotonicTicks(), MonotonicTicksPerSecond, anchorSeconds);
}

QString GetTempDir(const QString& name) {
    const QString root = PrivateTempRoot();
    if (root.isEmpty()) throw AppException(QString::fromUtf8(TempDirFailedText));
    const QString folder = root + name + u'/';
    // A failed creation shows up later, when the folder is used.
    if (!QDir(folder).exists()) QDir().mkpath(folder);
    return folder;
}

void EmptyDirectory(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // missing (or not a folder): nothing to empty
    EmptyDirectoryAt(fd);
}

std::int64_t GetFileSize64(const QString& fileName) {
    struct stat st {};
    if (fileName.isEmpty() || stat(QFile::encodeName(fileName).constData(), &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

QString NewGuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void FitSize(TSizePair& size, const TSizePair& bound) {
    const std::int64_t w = size.Width, h = size.Height, bw = bound.Width, bh = bound.Height;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    if (h * bw >= w * bh) { // the height is the limit (ties too)
        size.Width = int(w * bh / h);
        size.Height = bound.Height;
    } else {
        size.Width = bound.Width;
        size.Height = int(h * bw / w);
    }
}

void FitRect(TRectL& rect, const TRectL& bound) {
    const std::int64_t w = std::int64_t(rect.Right) - rect.Left, h = std::int64_t(rect.Bottom) - rect.Top;
    const std::int64_t bw = std::int64_t(bound.Right) - bound.Left,
                       bh = std::int64_t(bound.Bottom) - bound.Top;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    if (h * bw >= w * bh) {
        const std::int64_t nw = w * bh / h;
        rect.Top = bound.Top;
        rect.Bottom = bound.Bottom;
        rect.Left = int(bound.Left + (bw - nw) / 2);
        rect.Right = int(rect.Left + nw);
    } else {
        const std::int64_t nh = h * bw / w;
        rect.Left = bound.Left;
        rect.Right = bound.Right;
        rect.Top = int(bound.Top + (bh - nh) / 2);
        rect.Bottom = int(rect.Top + nh);
    }
}

QImage CaptureScreen(std::uint8_t wholeMonitor) {
    // There is no task bar to hide here; the browser window and our bar are.
    HWND browser, bar;
    if (wholeMonitor == 1) {
        HWND found = FindWindow(QString::fromUtf8(BrowserWindowClass), QString());
        if (found && IsWindowVisible(found)) {
            ShowWindow(found, SW_HIDE);
            browser = found;
        }
        bar = FindWindow(QString::fromUtf8(BarWindowClass), QString::fromUtf8(BarWindowCaption));
        if (bar) ShowWindow(bar, SW_HIDE);
        if (browser) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(BrowserHideSettleMs));
        }
    }
    // Whatever happens to the copy, the hidden windows come back.
    struct Restore {
        const HWND& Browser;
        const HWND& Bar;
        ~Restore() {
            if (Bar) ShowWindow(Bar, SW_SHOW);
            if (Browser) ShowWindow(Browser, SW_SHOW);
        }
    } restore{browser, bar};
    const TDisplayPtr primary = GetPrimaryDisplay();
    return GrabScreenRect(wholeMonitor != 0 ? primary->MonitorRect : primary->WorkRect);
}

QImage LoadResBitmap(const QString& name) {
    QImage image(QStringLiteral(":/img/") + name + QStringLiteral(".png"));
    if (image.isNull()) throw AppException(QString::fromUtf8(ResourceNotFoundText).arg(name));
    return image;
}

void ForceForeground(const HWND& wnd) {
    const HWND console =
        FindWindow(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption));
    if (!console || !wnd) return;
    // Shown through its owner (our own windows run their show handler), then, when it is one
    // of our widgets, put in front with the input focus.
    ShowWindow(wnd, SW_SHOWNORMAL);
    if (QWidget* widget = LocalWidgetOf(wnd)) {
        widget->raise();
        widget->activateWindow();
    }
}

bool GetFileVersionText(const QString& fileName, QString& text) {
    text.clear();
    TFixedFileInfo info;
    if (!ReadFixedFileInfo(fileName, &info)) return false;
    text = QStringLiteral("%1.%2.%3.%4")
               .arg(info.FileVersionMS >> 16)
               .arg(info.FileVersionMS & 0xFFFF)
               .arg(info.FileVersionLS >> 16)
               .arg(info.FileVersionLS & 0xFFFF);
    return true;
}
