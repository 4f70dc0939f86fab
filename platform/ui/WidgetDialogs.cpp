#include "platform/ui/WidgetDialogs.h"

#include "platform/Dialogs.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTranslator>

namespace {

// Qt's own texts (buttons, the folder chooser) in the language of every other text of the
// system, whatever the locale says.
constexpr const char* QtTranslationFile = "qtbase_zh_CN";
constexpr const char* QtTranslatorName = "rud_qt_texts";
// A message box may use this share of the display's height for its text; the rest is left
// to its title, buttons and margins. A longer text scrolls in a box of half the display.
constexpr int TextShareOfDisplayPercent = 60;
// Beyond this many characters the text is not measured: it scrolls in any case (measuring a
// very long text as a message box lays it out takes longer than the teacher should wait).
constexpr qsizetype MaxMeasuredTextChars = 20000;

void LoadQtChineseTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QTranslator*>(QLatin1String(QtTranslatorName), Qt::FindDirectChildrenOnly))
        return;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QLatin1String(QtTranslatorName));
    // Without the translation Qt's texts stay in English; nothing else depends on it.
    if (translator->load(QLatin1String(QtTranslationFile),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QMessageBox::Icon BoxIcon(TDialogIcon icon) {
    switch (icon) {
    case TDialogIcon::None:
        return QMessageBox::NoIcon;
    case TDialogIcon::Information:
        return QMessageBox::Information;
    case TDialogIcon::Question:
        return QMessageBox::Question;
    case TDialogIcon::Warning:
        return QMessageBox::Warning;
    case TDialogIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The picture a message box shows for icon, at the style's size.
QPixmap BoxIconPixmap(QMessageBox::Icon icon, const QWidget& dialog) {
    QStyle* style = dialog.style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    switch (icon) {
    case QMessageBox::Information:
        return style->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size);
    case QMessageBox::Question:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size);
    case QMessageBox::Warning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size);
    case QMessageBox::Critical:
        return style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size);
    case QMessageBox::NoIcon:
        break;
    }
    return {};
}

// Where a dialog without a parent appears: the display under the pointer, as Qt places it.
QRect DialogRoom() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Whether text, wrapped about as a message box wraps it (at half the display's width, long
// words broken anywhere), leaves the box room for the rest on the display.
bool FitsInMessageBox(const QString& text, const QRect& room) {
    if (room.isEmpty()) return true;
    if (text.size() > MaxMeasuredTextChars) return false;
    const QFontMetrics metrics(QApplication::font("QLabel"));
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, room.width() / 2, room.height()), Qt::TextWrapAnywhere, text);
    return qint64(bounds.height()) * 100 <= qint64(room.height()) * TextShareOfDisplayPercent;
}

// A message box whose text scrolls: its icon, the text in a read-only view, the buttons.
QMessageBox::StandardButton ScrollingBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton, const QRect& room) {
    QDialog dialog;
    dialog.setWindowTitle(caption);
    auto* layout = new QGridLayout(&dialog);
    if (icon != QMessageBox::NoIcon) {
        auto* picture = new QLabel(&dialog);
        picture->setPixmap(BoxIconPixmap(icon, dialog));
        picture->setAlignment(Qt::AlignTop);
        layout->addWidget(picture, 0, 0);
    }
    auto* view = new QPlainTextEdit(&dialog);
    view->setReadOnly(true);
    view->setPlainText(text);
    layout->addWidget(view, 0, 1);
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), &dialog);
    layout->addWidget(buttonBox, 1, 0, 1, 2);
    // Closed without a button: No where there is one, else OK (as a message box's escape).
    QMessageBox::StandardButton chosen =
        buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    QObject::connect(buttonBox, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) {
        chosen = QMessageBox::StandardButton(int(buttonBox->standardButton(button)));
        dialog.accept();
    });
    if (QPushButton* preset = buttonBox->button(QDialogButtonBox::StandardButton(int(defaultButton)))) {
        preset->setDefault(true);
        preset->setFocus();
    }
    dialog.resize(room.size() / 2);
    dialog.exec();
    return chosen;
}

// A modal message box that fits the display: a text too large for one scrolls.
QMessageBox::StandardButton ShowBox(TDialogIcon icon, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    const QRect room = DialogRoom();
    if (!FitsInMessageBox(text, room))
        return ScrollingBox(BoxIcon(icon), caption, text, buttons, defaultButton, room);
    QMessageBox box(BoxIcon(icon), caption, text, buttons);
    // The system's texts are plain; one that happens to look like markup stays as it is.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

class TWidgetDialogs final : public IDialogService {
public:
    void ShowMessage(const QString& text, const QString& caption, TDialogIcon icon) override {
        OnMain([&] { ShowBox(icon, caption, text, QMessageBox::Ok, QMessageBox::Ok); });
    }
    void ShowError(const QString& text) override {
        const QString caption = QCoreApplication::applicationName();
        OnMain([&] { ShowBox(TDialogIcon::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok); });
    }
    bool AskYesNo(const QString& text, const QString& caption, TDialogIcon icon) override {
        bool yes = false;
        OnMain([&] {
            yes = ShowBox(icon, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
                  QMessageBox::Yes;
        });
        return yes;
    }
    QString ChooseFolder(const QString& caption, const QString& start) override {
        QString folder;
        // Nothing preselected: the chooser opens at the teacher's home folder, not at
        // whatever folder the program happens to run in.
        const QString from = start.isEmpty() ? QDir::homePath() : start;
        OnMain([&] { folder = QFileDialog::getExistingDirectory(nullptr, caption, from); });
        return folder;
    }

private:
    // Widgets exist only on the main thread; a dialog asked for elsewhere is shown there.
    template <class F> static void OnMain(F&& fn) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        RunOnMainThread(fn);
    }
};

} // namespace

void InstallWidgetDialogs() {
    SetDialogPresenter(std::make_shared<TWidgetDialogs>());
    // Now if the application object exists, else as soon as it is made.
    qAddPreRoutine(LoadQtChineseTexts);
}
